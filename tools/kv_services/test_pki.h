// The test PKI kv-services serves HTTPS with: a CA, a server certificate it signed, and a
// separate self-signed "untrusted" server certificate. Both server certificates name 127.0.0.1,
// ::1 and localhost. Keys are EC P-256; every file is 0600.
#ifndef TOOLS_KV_SERVICES_TEST_PKI_H_
#define TOOLS_KV_SERVICES_TEST_PKI_H_

#include <string>

namespace kv_services {

struct PkiFiles {
  std::string ca_cert;         // ca.pem: the CA certificate clients trust
  std::string server_cert;     // server.pem
  std::string server_key;      // server-key.pem
  std::string untrusted_cert;  // untrusted.pem
  std::string untrusted_key;   // untrusted-key.pem
};

// Reuses the files in `dir` when they are all there, belong together and are still valid;
// otherwise makes them afresh (the folder too, 0700). The CA's key is never written: a PKI that
// needs renewing is made again from scratch. On failure returns false and says why in `error`.
bool ensureTestPki(const std::string& dir, PkiFiles& files, std::string& error);

}  // namespace kv_services

#endif  // TOOLS_KV_SERVICES_TEST_PKI_H_

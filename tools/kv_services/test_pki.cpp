/*
 * Makes or reuses the files of a test PKI in one folder: a CA, a server certificate signed by that
 * CA, and a self-signed "untrusted" server certificate, each with its own P-256 key.
 * ensureTestPki() creates and locks the folder, names the five files, and keeps them when usable()
 * finds them all loadable, currently valid, key-matched and CA-signed. Otherwise makePki() builds
 * fresh keys and certificates through makeCert() and writes each file with writePem().
 */
#include "test_pki.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "system/openssl_ptr.h"
#include "unique_fd.h"

namespace kv_services {
namespace {

// Validity in days: 3650 for the CA, 825 for the two server certificates.
constexpr long kCaDays = 3650;
constexpr long kServerDays = 825;
// The subject alternative names cover "localhost", IPv4 loopback and IPv6 loopback.
constexpr char kServerNames[] = "DNS:localhost,IP:127.0.0.1,IP:::1";

struct FileClose {
  void operator()(FILE* f) const { fclose(f); }
};
using Pkey = utility::EvpPkeyPtr;
using Cert = utility::X509Ptr;
using File = std::unique_ptr<FILE, FileClose>;

// Returns null when key generation fails; every caller checks for it.
Pkey makeKey() {
  return Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // The issuer certificate in the context is what keyid:always and the subject key hash read from.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  utility::X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

enum class Role { kCa, kServer };

// A certificate for `key` named `common_name`, signed by issuer/issuer_key, or self-signed when
// `issuer` is null.
Cert makeCert(Role role,
              const char* common_name,
              EVP_PKEY* key,
              X509* issuer,
              EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  utility::BnPtr serial(BN_new());
  // Version value 2 means X.509 v3 (the count starts at 0). The serial is 127 random bits, so it
  // is positive and fits the 20-byte limit.
  if (!cert || !serial || X509_set_version(cert.get(), 2) != 1 ||
      BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
      !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_time_adj_ex(X509_getm_notAfter(cert.get()), role == Role::kCa ? kCaDays : kServerDays,
                        0, nullptr) ||
      X509_set_pubkey(cert.get(), key) != 1)
    return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("kv-services test"), -1, -1,
                                 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) != 1)
    return nullptr;

  // For a self-signed certificate the extension context points at the certificate itself.
  X509* signer = issuer ? issuer : cert.get();
  bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (role == Role::kCa) {
    ok = ok &&
         addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
         addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // A server certificate is a leaf limited to TLS server use and carries the loopback names
    // checked by hostname verification.
    ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
         addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         addExtension(cert.get(), signer, NID_subject_alt_name, kServerNames);
  }
  // Only a certificate with a separate issuer gets an authority key identifier.
  if (issuer)
    ok = ok && addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  // The certificate is signed with SHA-256 by the issuer's key, or by its own key when issuer_key
  // is null.
  if (!ok || X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0)
    return nullptr;
  return cert;
}

// Writes through a 0600 temporary file renamed into place, so a reader never sees half a file.
bool writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  const std::string temp = path + ".tmp";
  // A stale temporary file from an earlier failed run is removed first; otherwise O_EXCL would
  // fail.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = false;
  {
    File file(fdopen(fd, "w"));
    if (!file) {
      // fdopen() failed, so nothing owns the descriptor yet and it is closed by hand.
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    // With no certificate, the key is written as unencrypted PEM.
    ok = cert ? PEM_write_X509(file.get(), cert) == 1
              : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Flushed and synced to disk before the rename, so the final name never points at unsynced
    // data.
    ok = ok && fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
  }
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

Cert readCert(const std::string& path) {
  File file(fopen(path.c_str(), "re"));
  return Cert(file ? PEM_read_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

Pkey readKey(const std::string& path) {
  File file(fopen(path.c_str(), "re"));
  return Pkey(file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Valid means notBefore lies in the past and notAfter in the future.
bool stillValid(X509* cert) {
  return X509_cmp_current_time(X509_get0_notBefore(cert)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(cert)) > 0;
}

// The untrusted certificate is checked for validity and key match, but not against the CA.
bool usable(const PkiFiles& files) {
  Cert ca = readCert(files.ca_cert);
  Cert server = readCert(files.server_cert);
  Cert untrusted = readCert(files.untrusted_cert);
  Pkey server_key = readKey(files.server_key);
  Pkey untrusted_key = readKey(files.untrusted_key);
  return ca && server && untrusted && server_key && untrusted_key && stillValid(ca.get()) &&
         stillValid(server.get()) && stillValid(untrusted.get()) &&
         X509_check_private_key(server.get(), server_key.get()) == 1 &&
         X509_check_private_key(untrusted.get(), untrusted_key.get()) == 1 &&
         X509_verify(server.get(), X509_get0_pubkey(ca.get())) == 1;
}

// Three independent keys. The untrusted certificate uses the same "localhost" name, so its
// hostname matches while its chain does not.
bool makePki(const PkiFiles& files) {
  Pkey ca_key = makeKey();
  Pkey server_key = makeKey();
  Pkey untrusted_key = makeKey();
  if (!ca_key || !server_key || !untrusted_key)
    return false;
  Cert ca = makeCert(Role::kCa, "kv-services test CA", ca_key.get(), nullptr, nullptr);
  if (!ca)
    return false;
  Cert server = makeCert(Role::kServer, "localhost", server_key.get(), ca.get(), ca_key.get());
  Cert untrusted = makeCert(Role::kServer, "localhost", untrusted_key.get(), nullptr, nullptr);
  return server && untrusted && writePem(files.server_key, nullptr, server_key.get()) &&
         writePem(files.server_cert, server.get(), nullptr) &&
         writePem(files.untrusted_key, nullptr, untrusted_key.get()) &&
         writePem(files.untrusted_cert, untrusted.get(), nullptr) &&
         writePem(files.ca_cert, ca.get(), nullptr);
}

}  // namespace

bool ensureTestPki(const std::string& dir, PkiFiles& files, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    // A newly made folder is restricted to its owner with mode 0700.
    if (!std::filesystem::create_directories(dir, ec) || chmod(dir.c_str(), 0700) != 0) {
      error = "cannot make the PKI folder " + dir + ": " + ec.message();
      return false;
    }
  }
  // Two instances given the same folder must not interleave their files.
  const UniqueFd lock(open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The lock lasts until `lock` closes its descriptor on return, so the whole check-then-make step
  // runs for only one process at a time.
  if (!lock.valid() || flock(lock.get(), LOCK_EX) != 0) {
    error = "cannot lock the PKI folder " + dir;
    return false;
  }
  files.ca_cert = dir + "/ca.pem";
  files.server_cert = dir + "/server.pem";
  files.server_key = dir + "/server-key.pem";
  files.untrusted_cert = dir + "/untrusted.pem";
  files.untrusted_key = dir + "/untrusted-key.pem";
  // Usable files are kept as they are. Otherwise all five are made again, never just the stale
  // ones.
  if (usable(files))
    return true;
  if (!makePki(files)) {
    error = "cannot make the test PKI in " + dir + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

}  // namespace kv_services

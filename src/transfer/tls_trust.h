// Which certificate authorities the transfers trust: the system store always, plus the PEM
// bundle named by the settings ([tls] extra_ca_file) or set for the process (the download
// command's --ca, tests). Verification is never switched off.
//
// Threads: setExtraCaFile before transfers start; extraCaFile from any thread.
#ifndef TRANSFER_TLS_TRUST_H_
#define TRANSFER_TLS_TRUST_H_

#include <string>

namespace transfer {

// The PEM bundle trusted in addition to the system store; empty for none.
std::string extraCaFile();

// Replaces the settings' bundle for this process; an empty path falls back to the settings.
void setExtraCaFile(const std::string& path);

}  // namespace transfer

#endif  // TRANSFER_TLS_TRUST_H_

// Which certificate authorities the transfers trust: the system store always, plus the PEM
// bundle named by the settings ([tls] extra_ca_file) or set for the process (the download
// command's --ca, tests). Verification is never switched off.
//
// The bundle must be a regular file of at most utility::kMaxNamedFileBytes. Each path is read
// once, on first use (a FIFO is never waited on, /dev/zero never read); one that cannot be used
// is reported once, naming the setting, and then counts as no bundle: the system store alone
// verifies.
//
// Threads: setExtraCaFile before transfers start; extraCaFile from any thread.
#ifndef TRANSFER_TLS_TRUST_H_
#define TRANSFER_TLS_TRUST_H_

#include <string>

namespace transfer {

// The PEM bundle trusted in addition to the system store; empty for none or an unusable one.
std::string extraCaFile();

// The content of that bundle as it was read; empty for none. Transfers that can take the
// authorities as text use this instead of reading the file again.
std::string extraCaPem();

// Replaces the settings' bundle for this process; an empty path falls back to the settings.
void setExtraCaFile(const std::string& path);

}  // namespace transfer

#endif  // TRANSFER_TLS_TRUST_H_

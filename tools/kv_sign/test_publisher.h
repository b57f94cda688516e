// Test publishers for signed packages: a self-signed publisher CA and leaf certificates issued
// by it, each written as a PEM certificate and a PEM private key (EC P-256, unencrypted, mode
// 0600). Made at build or test time; never for real signing.
//
// Reentrant; blocks on file I/O. Failures return false with a reason on stderr.
#ifndef KV_SIGN_TEST_PUBLISHER_H_
#define KV_SIGN_TEST_PUBLISHER_H_

#include <string>

namespace kv_sign {

// A self-signed CA certificate (basic constraints CA:TRUE, key usage certificate signing),
// valid from an hour ago for ten years.
bool makePublisherCa(const std::string& certPath,
                     const std::string& keyPath,
                     const std::string& commonName);

// A code-signing leaf (CA:FALSE, digital signature, extended key usage code signing) issued by
// the CA at caCertPath/caKeyPath, with a fresh random serial number.
bool makePublisherLeaf(const std::string& caCertPath,
                       const std::string& caKeyPath,
                       const std::string& certPath,
                       const std::string& keyPath,
                       const std::string& commonName);

}  // namespace kv_sign

#endif  // KV_SIGN_TEST_PUBLISHER_H_

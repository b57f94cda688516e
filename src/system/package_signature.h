// The installer package's signature: a detached CMS SignedData (DER) appended to the package
// together with a fixed 16-byte trailer. docs/package_signature.md gives the byte layout.
//
// A package is accepted only when
//   - the trailer and the signature block are well formed,
//   - the signature holds exactly one signer, identified by issuer and serial number, whose
//     certificate is among the signature's own certificates,
//   - that signer's signature verifies over every byte before the signature block, and
//   - the signer certificate chains (through the signature's other certificates) to one of the
//     trusted publisher certificates.
//
// Thread safety: every function here is reentrant and may run on any thread; they block on
// file I/O (a verification reads the whole package once). No exceptions; failures are logged.
#ifndef SYSTEM_PACKAGE_SIGNATURE_H_
#define SYSTEM_PACKAGE_SIGNATURE_H_

#include <cstdint>
#include <string>

namespace utility {

// Why a package was accepted or refused; logged by verifyPackageSignature.
enum class PackageSignatureStatus {
  kValid = 0,
  kUnreadable,           // the file cannot be opened or read
  kNoTrailer,            // too short, or the trailer's magic is missing: an unsigned file
  kBadTrailer,           // the trailer's length does not fit the file or exceeds the limit
  kBadSignatureBlock,    // the block is not a detached CMS SignedData with exactly one signer
  kSignerNotFound,       // no certificate of the signature matches the signer's issuer and serial
  kNoTrustedPublishers,  // the trusted-publisher file is missing, unreadable, not a regular
                         // file, larger than kMaxNamedFileBytes or holds no certificate
  kBadSignature,         // the signature does not verify over the content
  kUntrustedSigner,      // the signer does not chain to a trusted publisher
};

// A short English word group for logs and tests ("valid", "untrusted signer", ...).
const char* packageSignatureStatusText(PackageSignatureStatus status);

// The full check with its reason. `trustedPublishersPemPath` is a PEM file holding one or more
// publisher (CA) certificates; the installer passes settings [package] trusted_publishers.
PackageSignatureStatus checkPackageSignature(const std::string& path,
                                             const std::string& trustedPublishersPemPath);

// True exactly when checkPackageSignature returns kValid. Logs the outcome.
bool verifyPackageSignature(const std::string& path, const std::string& trustedPublishersPemPath);

// Whether the trusted-publisher file the settings name can verify anything: a regular file of at
// most kMaxNamedFileBytes holding at least one PEM certificate. Installers call it before any
// download, since no package could pass without it. When it cannot, one line naming the setting
// [package] trusted_publishers and the reason goes to stderr and the log (Settings::reportProblem).
bool checkTrustedPublishersSetting(const std::string& trustedPublishersPemPath);

// The signing side, for the package signer tool and tests. Writes `outPath` as the bytes of
// `contentPath` followed by a signature made with the publisher's PEM certificate and PEM key;
// `chainPemPath` (may be empty) adds intermediate certificates to the signature. Signing a
// file that already carries a signature signs it again over all of its bytes. Returns false
// (and logs why) on any failure; `outPath` is then not left half written under its name.
bool signPackage(const std::string& contentPath,
                 const std::string& outPath,
                 const std::string& signerCertPemPath,
                 const std::string& signerKeyPemPath,
                 const std::string& chainPemPath);

// Layout constants shared by the signer and the verifier.
inline constexpr char kPackageSignatureMagic[8] = {'K', 'V', 'P', 'K', 'S', 'I', 'G', '1'};
inline constexpr uint64_t kPackageSignatureTrailerSize = 16;
// A signature block larger than this is refused without being read.
inline constexpr uint64_t kPackageSignatureMaxBlockSize = 1024 * 1024;

}  // namespace utility

#endif  // SYSTEM_PACKAGE_SIGNATURE_H_

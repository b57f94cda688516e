/*
 * Generates EC P-256 publisher certificates with OpenSSL and writes them as PEM files.
 * newCertificate() fills in the fields common to both kinds: serial, validity and subject.
 * makePublisherCa() makes the result self-signed with CA extensions. makePublisherLeaf() reads an
 * existing CA back from disk, names it as issuer, adds code-signing extensions and signs with the
 * CA's key. Every failure goes through fail(), which prints the first queued OpenSSL error and
 * returns false.
 */
#include "kv_sign/test_publisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "system/openssl_ptr.h"

namespace kv_sign {

namespace {

using utility::BioPtr;
using utility::BnPtr;
using utility::EvpPkeyPtr;
using utility::X509ExtensionPtr;
using utility::X509Ptr;

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

// Leap days are ignored: 10 × 365 × 86400 = 315,360,000 seconds.
constexpr long kTenYears = 10L * 365 * 24 * 3600;

// Reports only the oldest queued OpenSSL error and then empties the queue, so a later failure does
// not print this stale one. It prints an empty reason when the failing step queued nothing, e.g.
// open() in writeKey.
bool fail(const char* what) {
  unsigned long code = ERR_get_error();
  std::fprintf(stderr, "kv-sign: %s: %s\n", what, code ? ERR_error_string(code, nullptr) : "");
  ERR_clear_error();
  return false;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is set so that the authority key identifier can be taken from it. With no config
  // database, values must be literal.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  const X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for `key` named `commonName`, with a random positive 63-bit serial, not yet
// signed and without extensions.
X509Ptr newCertificate(EVP_PKEY* key, const std::string& commonName) {
  X509Ptr cert(X509_new());
  unsigned char serialBytes[8];
  if (!cert || RAND_bytes(serialBytes, sizeof(serialBytes)) != 1)
    return nullptr;
  // The first byte ends up in 0x01..0x7f (0xff becomes 0x7f, 0x80 becomes 0x01), so the 8-byte
  // value is positive and keeps its full length.
  serialBytes[0] &= 0x7f;
  serialBytes[0] |= 0x01;  // never zero, never negative
  BnPtr serial(BN_bin2bn(serialBytes, sizeof(serialBytes), nullptr));
  // Version value 2 means X.509 v3, which extensions require. notBefore is an hour in the past, so
  // a verifier whose clock is up to an hour behind already accepts the certificate.
  if (!serial || X509_set_version(cert.get(), 2) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr ||
      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), kTenYears) == nullptr ||
      X509_set_pubkey(cert.get(), key) != 1) {
    return nullptr;
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>("Korvane test publisher"),
                                 -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                 0) != 1) {
    return nullptr;
  }
  return cert;
}

bool writeCertificate(X509* cert, const std::string& path) {
  // Created with the process's default permissions, unlike the key file.
  BioPtr out(BIO_new_file(path.c_str(), "w"));
  return out && PEM_write_bio_X509(out.get(), cert) == 1;
}

bool writeKey(EVP_PKEY* key, const std::string& path) {
  // Mode 0600 applies only when the file is created; an existing file keeps its mode but is
  // truncated.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  FilePtr out(fdopen(fd, "w"));
  if (!out) {
    // fdopen failed, so the descriptor is still ours to close. On success, fclose in FilePtr
    // closes it.
    close(fd);
    return false;
  }
  return PEM_write_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

X509Ptr readCertificate(const std::string& path) {
  BioPtr in(BIO_new_file(path.c_str(), "r"));
  // Yields null when the file cannot be opened or holds no PEM certificate.
  return X509Ptr(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

EvpPkeyPtr readKey(const std::string& path) {
  BioPtr in(BIO_new_file(path.c_str(), "r"));
  return EvpPkeyPtr(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

}  // namespace

bool makePublisherCa(const std::string& certPath,
                     const std::string& keyPath,
                     const std::string& commonName) {
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  if (!key)
    return fail("cannot make a key");
  X509Ptr cert = newCertificate(key.get(), commonName);
  // The issuer equals the subject, so the certificate is self-signed. Passing the certificate as
  // its own issuer lets the key identifier come from its own key. Extensions must be added before
  // X509_sign, since the signature covers them.
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
      !addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
    return fail("cannot make the CA certificate");
  }
  // The certificate is written first, so a failed key write can leave a certificate file without
  // its key.
  if (!writeCertificate(cert.get(), certPath) || !writeKey(key.get(), keyPath)) {
    return fail("cannot write the CA");
  }
  return true;
}

bool makePublisherLeaf(const std::string& caCertPath,
                       const std::string& caKeyPath,
                       const std::string& certPath,
                       const std::string& keyPath,
                       const std::string& commonName) {
  X509Ptr caCert = readCertificate(caCertPath);
  EvpPkeyPtr caKey = readKey(caKeyPath);
  if (!caCert || !caKey)
    return fail("cannot read the CA");
  EvpPkeyPtr key(EVP_EC_gen("P-256"));
  if (!key)
    return fail("cannot make a key");
  X509Ptr cert = newCertificate(key.get(), commonName);
  // With "keyid:always", the authority key identifier step fails unless the CA certificate carries
  // a subject key identifier, as the CAs from makePublisherCa do.
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get())) != 1 ||
      !addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature") ||
      !addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "codeSigning") ||
      !addExtension(cert.get(), caCert.get(), NID_subject_key_identifier, "hash") ||
      !addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always") ||
      X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0) {
    return fail("cannot make the publisher certificate");
  }
  if (!writeCertificate(cert.get(), certPath) || !writeKey(key.get(), keyPath)) {
    return fail("cannot write the publisher");
  }
  return true;
}

}  // namespace kv_sign

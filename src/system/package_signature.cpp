/*
 * Verifies and produces signed packages laid out as the content bytes, then a detached DER CMS
 * SignedData block, then a trailer whose first 8 bytes hold the block length (least significant
 * byte first) followed by kPackageSignatureMagic. check reads the trailer and the block, finds the
 * single signer's certificate among the block's own certificates, verifies its chain against the
 * trusted publishers' PEM file, and only then streams the content through a custom BIO into
 * CMS_verify. signPackage writes the same layout to a temporary file and renames it into place.
 * The public entry points clear the thread's OpenSSL error queue before returning.
 */
#include "system/package_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "log/log.h"
#include "system/file_handle.h"
#include "system/locked_file.h"
#include "system/openssl_ptr.h"
#include "system/settings.h"
#include "system/text_marker.h"

namespace utility {

namespace {

// The first queued OpenSSL error as text (the queue is cleared), for log lines.
std::string takeOpenSslError() {
  // ERR_get_error takes the earliest error; clearing the rest keeps stale entries out of later log
  // lines.
  unsigned long code = ERR_get_error();
  char text[256] = "no detail";
  if (code != 0)
    ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  return text;
}

// Returns true only when exactly `size` bytes were read; an error or an end of file before that
// (pread returning 0) gives false, so a truncated file is never taken as a full buffer.
bool readAt(int fd, void* buffer, size_t size, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    out += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// A read-only source BIO over bytes [0, end) of a descriptor it does not own, so the content
// before the signature block streams through the digest without a copy of the package.
struct ContentRange {
  int fd = -1;
  // The next byte to deliver; check compares it with `end` after CMS_verify to confirm the whole
  // content went through the digest.
  uint64_t offset = 0;
  uint64_t end = 0;
};

// Delivers at most end - offset bytes: with end 10, offset 8 and size 4096 it reads 2 bytes, and
// the next call returns 0 to mark the end. Retry flags are cleared because a read never asks
// OpenSSL to try again.
int contentRead(BIO* bio, char* buffer, int size) {
  auto* range = static_cast<ContentRange*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (size <= 0 || range->offset >= range->end)
    return 0;
  uint64_t left = range->end - range->offset;
  size_t want = left < static_cast<uint64_t>(size) ? static_cast<size_t>(left) : size;
  ssize_t got;
  do {
    got = pread(range->fd, buffer, want, static_cast<off_t>(range->offset));
  } while (got < 0 && errno == EINTR);
  // A file that shrank under us ends the stream early; the digest then fails to match.
  if (got <= 0)
    return got == 0 ? 0 : -1;
  range->offset += static_cast<uint64_t>(got);
  return static_cast<int>(got);
}

// Only the end-of-data query and flush are answered; every other command returns 0 as unsupported.
long contentCtrl(BIO* bio, int cmd, long, void*) {
  auto* range = static_cast<ContentRange*>(BIO_get_data(bio));
  switch (cmd) {
    case BIO_CTRL_EOF:
      return range->offset >= range->end ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

// No create or destroy callback is set, so the BIO never frees its ContentRange; the caller
// attaches the range and marks the BIO initialised.
BioMethodPtr makeContentMethod() {
  BioMethodPtr method(
      BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "kv package content"));
  if (!method)
    return nullptr;
  BIO_meth_set_read(method.get(), contentRead);
  BIO_meth_set_ctrl(method.get(), contentCtrl);
  return method;
}

// The trusted publishers of PEM text, or null when it holds none.
X509StorePtr parseTrustedPublishers(const std::string& pem) {
  // The memory BIO reads pem's bytes in place, so pem must outlive it, which holds within this
  // function.
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!in)
    return nullptr;
  X509StorePtr store(X509_STORE_new());
  if (!store)
    return nullptr;
  int count = 0;
  // X509_STORE_add_cert keeps its own reference, so each parsed certificate is freed at the end of
  // its iteration.
  while (X509Ptr cert{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)}) {
    if (X509_STORE_add_cert(store.get(), cert.get()) != 1)
      return nullptr;
    ++count;
  }
  ERR_clear_error();  // the loop ends on "no start line"
  // A text without any certificate yields null, which callers treat as having no trusted
  // publishers.
  return count > 0 ? std::move(store) : nullptr;
}

// The trusted publishers of the file, or null when it names none. A FIFO, a device or an
// oversized file is refused without being waited on or read whole.
X509StorePtr loadTrustedPublishers(const std::string& pemPath) {
  const FileContent file = readFileBounded(pemPath, kMaxNamedFileBytes);
  return file.error == 0 ? parseTrustedPublishers(file.content) : nullptr;
}

// The certificate of the signature's own set that carries the signer's issuer and serial.
// Returns an owned reference, or null.
X509Ptr findSignerCertificate(CMS_SignerInfo* signer, STACK_OF(X509) * certs) {
  ASN1_OCTET_STRING* keyId = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  // issuer and serial are borrowed from the signer info and must not be freed.
  if (CMS_SignerInfo_get0_signer_id(signer, &keyId, &issuer, &serial) != 1)
    return nullptr;
  if (issuer == nullptr || serial == nullptr)
    return nullptr;  // key-id signers are not used
  for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
    X509* cert = sk_X509_value(certs, i);
    if (X509_NAME_cmp(X509_get_issuer_name(cert), issuer) == 0 &&
        ASN1_INTEGER_cmp(X509_get0_serialNumber(cert), serial) == 0) {
      // The stack passed in frees its own reference, so the returned pointer takes an extra one.
      X509_up_ref(cert);
      return X509Ptr(cert);
    }
  }
  return nullptr;
}

// Only certificates in `trusted` can anchor the chain; the block's own certificates serve as
// untrusted intermediates. A failure logs the verifier's reason.
bool chainsToTrustedPublisher(X509_STORE* trusted, X509* signerCert, STACK_OF(X509) * untrusted) {
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), trusted, signerCert, untrusted) != 1)
    return false;
  if (X509_verify_cert(ctx.get()) == 1)
    return true;
  KV_LOG("signer chain: %s", X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
  return false;
}

// Steps run in order of cost: trailer, signature block, signer certificate, publisher chain, and
// last the digest of the whole content.
PackageSignatureStatus check(const std::string& path, const std::string& trustedPath) {
  FileHandle file;
  if (!file.openForRead(path))
    return PackageSignatureStatus::kUnreadable;
  const uint64_t size = file.size();
  if (size < kPackageSignatureTrailerSize)
    return PackageSignatureStatus::kNoTrailer;

  unsigned char trailer[kPackageSignatureTrailerSize];
  if (!readAt(file.fd(), trailer, sizeof(trailer), size - sizeof(trailer))) {
    return PackageSignatureStatus::kUnreadable;
  }
  // The magic sits at offset 8 of the trailer, right after the length bytes.
  if (std::memcmp(trailer + 8, kPackageSignatureMagic, sizeof(kPackageSignatureMagic)) != 0) {
    return PackageSignatureStatus::kNoTrailer;
  }
  // The length is read with trailer[7] as the most significant byte: bytes 00 04 followed by six
  // zero bytes give 0x0400, a 1024-byte block.
  uint64_t blockSize = 0;
  for (int i = 7; i >= 0; --i)
    blockSize = (blockSize << 8) | trailer[i];
  // The subtraction cannot wrap because size was checked against the trailer size above; the
  // maximum also bounds the allocation below.
  if (blockSize == 0 || blockSize > kPackageSignatureMaxBlockSize ||
      blockSize > size - kPackageSignatureTrailerSize) {
    return PackageSignatureStatus::kBadTrailer;
  }
  // For example, a 5000-byte file with a 1000-byte block leaves 4000 bytes minus the trailer size
  // as signed content.
  const uint64_t contentSize = size - kPackageSignatureTrailerSize - blockSize;

  std::vector<unsigned char> block(static_cast<size_t>(blockSize));
  if (!readAt(file.fd(), block.data(), block.size(), contentSize)) {
    return PackageSignatureStatus::kUnreadable;
  }
  // d2i advances cursor past the parsed object, so comparing it with the block's end rejects
  // trailing bytes.
  const unsigned char* cursor = block.data();
  CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(block.size())));
  // The block must be one DER object filling its slot exactly.
  if (!cms || cursor != block.data() + block.size() ||
      OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
      CMS_is_detached(cms.get()) != 1) {
    ERR_clear_error();
    return PackageSignatureStatus::kBadSignatureBlock;
  }
  // Exactly one signer is accepted, the one whose certificate is checked below.
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
  if (signers == nullptr || sk_CMS_SignerInfo_num(signers) != 1) {
    return PackageSignatureStatus::kBadSignatureBlock;
  }

  // The stack may be null when the block carries no certificates; both findSignerCertificate and
  // the chain check accept that.
  X509StackPtr ownCerts(CMS_get1_certs(cms.get()));
  X509Ptr signerCert = findSignerCertificate(sk_CMS_SignerInfo_value(signers, 0), ownCerts.get());
  if (!signerCert)
    return PackageSignatureStatus::kSignerNotFound;

  // The publisher file is read only once the package itself is well formed, so malformed packages
  // report their own status first.
  X509StorePtr trusted = loadTrustedPublishers(trustedPath);
  if (!trusted)
    return PackageSignatureStatus::kNoTrustedPublishers;
  // The chain is checked before the content is hashed: a package from an unknown publisher is
  // refused without reading all of it.
  if (!chainsToTrustedPublisher(trusted.get(), signerCert.get(), ownCerts.get())) {
    return PackageSignatureStatus::kUntrustedSigner;
  }

  BioMethodPtr method = makeContentMethod();
  if (!method)
    return PackageSignatureStatus::kUnreadable;
  // range is declared before content and is destroyed after it, so the BIO never points to a dead
  // range; method likewise outlives the BIO made from it.
  ContentRange range{file.fd(), 0, contentSize};
  BioPtr content(BIO_new(method.get()));
  if (!content)
    return PackageSignatureStatus::kUnreadable;
  BIO_set_data(content.get(), &range);
  BIO_set_init(content.get(), 1);

  // Only the certificate found above may serve as the signer (no lookup of our own), and its
  // chain was verified already.
  X509StackPtr signerOnly(sk_X509_new_null());
  if (!signerOnly || sk_X509_push(signerOnly.get(), signerCert.get()) <= 0) {
    return PackageSignatureStatus::kUnreadable;
  }
  // signerOnly frees every certificate it holds, so it needs a reference of its own beside
  // signerCert's.
  X509_up_ref(signerCert.get());
  // CMS_BINARY hashes the bytes untranslated, CMS_NOINTERN limits the signer to signerOnly, and
  // CMS_NO_SIGNER_CERT_VERIFY skips the chain check already done above.
  const unsigned flags = CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY;
  // CMS_verify reads the content BIO to its end and compares the digest with the signed
  // attributes.
  if (CMS_verify(cms.get(), signerOnly.get(), nullptr, content.get(), nullptr, flags) != 1) {
    KV_LOG("signature: %s", takeOpenSslError().c_str());
    return PackageSignatureStatus::kBadSignature;
  }
  // The stream must have delivered every content byte; a shorter read means the file changed.
  if (range.offset != range.end)
    return PackageSignatureStatus::kUnreadable;
  return PackageSignatureStatus::kValid;
}

// A write that returns 0 counts as failure, so the loop cannot spin without progress.
bool appendAll(int fd, const void* data, size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t put = ::write(fd, in, size);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    in += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// Copies the source in 64 KiB chunks until end of file; outFd is not closed here.
bool copyFileInto(const std::string& source, int outFd) {
  FileHandle in;
  if (!in.openForRead(source))
    return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = ::read(in.fd(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    if (!appendAll(outFd, buffer.data(), static_cast<size_t>(got)))
      return false;
  }
}

// An empty path gives an empty stack (no chain); null means the file could not be opened or a push
// failed.
X509StackPtr readCertificates(const std::string& pemPath) {
  X509StackPtr certs(sk_X509_new_null());
  if (!certs)
    return nullptr;
  if (pemPath.empty())
    return certs;
  BioPtr in(BIO_new_file(pemPath.c_str(), "r"));
  if (!in)
    return nullptr;
  while (X509Ptr cert{PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)}) {
    if (sk_X509_push(certs.get(), cert.get()) <= 0)
      return nullptr;
    // Once pushed, the stack frees the certificate, so the local owner gives it up.
    cert.release();  // the stack owns it now
  }
  ERR_clear_error();
  return certs;
}

}  // namespace

const char* packageSignatureStatusText(PackageSignatureStatus status) {
  switch (status) {
    case PackageSignatureStatus::kValid:
      return "valid";
    case PackageSignatureStatus::kUnreadable:
      return "unreadable";
    case PackageSignatureStatus::kNoTrailer:
      return "not signed";
    case PackageSignatureStatus::kBadTrailer:
      return "bad trailer";
    case PackageSignatureStatus::kBadSignatureBlock:
      return "bad signature block";
    case PackageSignatureStatus::kSignerNotFound:
      return "signer certificate not found";
    case PackageSignatureStatus::kNoTrustedPublishers:
      return "no trusted publishers";
    case PackageSignatureStatus::kBadSignature:
      return "signature does not match the content";
    case PackageSignatureStatus::kUntrustedSigner:
      return "untrusted signer";
  }
  // Reached only for a value outside the enum.
  return "unknown";
}

PackageSignatureStatus checkPackageSignature(const std::string& path,
                                             const std::string& trustedPublishersPemPath) {
  PackageSignatureStatus status = check(path, trustedPublishersPemPath);
  // Every return path of check runs through here, so no caller sees queued OpenSSL errors.
  ERR_clear_error();  // leave no queued errors behind on this thread
  return status;
}

bool verifyPackageSignature(const std::string& path, const std::string& trustedPublishersPemPath) {
  PackageSignatureStatus status = checkPackageSignature(path, trustedPublishersPemPath);
  KV_LOG("%s: %s", path.c_str(), packageSignatureStatusText(status));
  return status == PackageSignatureStatus::kValid;
}

// Reports an unset path or a file without certificates as a settings problem; a read failure
// returns false with whatever Settings::readNamedFile reported.
bool checkTrustedPublishersSetting(const std::string& trustedPublishersPemPath) {
  constexpr char kSection[] = "package";
  constexpr char kKey[] = "trusted_publishers";
  if (trustedPublishersPemPath.empty()) {
    Settings::reportProblem(kSection, kKey, N_("not set, so no package can be verified"));
    return false;
  }
  const FileContent file = Settings::readNamedFile(kSection, kKey, trustedPublishersPemPath);
  if (file.error != 0)
    return false;
  const bool usable = parseTrustedPublishers(file.content) != nullptr;
  // parseTrustedPublishers can return without clearing the queue on its failure paths.
  ERR_clear_error();
  if (!usable) {
    Settings::reportProblem(kSection, kKey, N_("%s: holds no PEM certificate, not used"),
                            trustedPublishersPemPath.c_str());
  }
  return usable;
}

// Signs the content detached with the publisher's key, then writes content, DER block and trailer
// so that check can read them back.
bool signPackage(const std::string& contentPath,
                 const std::string& outPath,
                 const std::string& signerCertPemPath,
                 const std::string& signerKeyPemPath,
                 const std::string& chainPemPath) {
  BioPtr certIn(BIO_new_file(signerCertPemPath.c_str(), "r"));
  X509Ptr cert(certIn ? PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr) : nullptr);
  BioPtr keyIn(BIO_new_file(signerKeyPemPath.c_str(), "r"));
  EvpPkeyPtr key(keyIn ? PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr) : nullptr);
  X509StackPtr chain = readCertificates(chainPemPath);
  // One log line covers all three inputs, with the first queued OpenSSL error.
  if (!cert || !key || !chain) {
    KV_LOG("cannot read the publisher's certificate, key or chain: %s", takeOpenSslError().c_str());
    return false;
  }

  BioPtr content(BIO_new_file(contentPath.c_str(), "rb"));
  if (!content) {
    KV_LOG("cannot read %s: %s", contentPath.c_str(), takeOpenSslError().c_str());
    return false;
  }
  // CMS_DETACHED leaves the content out of the block, which check requires; CMS_NOSMIMECAP omits
  // the S/MIME capabilities attribute.
  CmsPtr cms(CMS_sign(cert.get(), key.get(), chain.get(), content.get(),
                      CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
  unsigned char* der = nullptr;
  int derSize = cms ? i2d_CMS_ContentInfo(cms.get(), &der) : -1;
  if (derSize <= 0) {
    KV_LOG("signing failed: %s", takeOpenSslError().c_str());
    return false;
  }
  OpenSslBytesPtr derOwner(der);
  // A block above the maximum would be refused by check as a bad trailer, so none is written.
  if (static_cast<uint64_t>(derSize) > kPackageSignatureMaxBlockSize) {
    KV_LOG("signature block too large: %d", derSize);
    return false;
  }

  unsigned char trailer[kPackageSignatureTrailerSize];
  uint64_t length = static_cast<uint64_t>(derSize);
  // Mirror of check's decoding: a 1024-byte block gives trailer[0] = 0x00, trailer[1] = 0x04 and
  // zeros after.
  for (int i = 0; i < 8; ++i)
    trailer[i] = static_cast<unsigned char>(length >> (8 * i));
  std::memcpy(trailer + 8, kPackageSignatureMagic, sizeof(kPackageSignatureMagic));

  // Written beside the destination and renamed into place, so a failure never leaves a
  // half-signed package under the final name (and signing in place works).
  std::string temp = outPath + ".signing-XXXXXX";
  // mkstemp creates the file with mode 0600; fchmod below widens it to 0644.
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    KV_LOG("cannot create %s: %s", temp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = copyFileInto(contentPath, fd) && appendAll(fd, der, static_cast<size_t>(derSize)) &&
            appendAll(fd, trailer, sizeof(trailer)) && fchmod(fd, 0644) == 0;
  // close runs before ok is tested so the descriptor is closed even after a failed write.
  ok = (::close(fd) == 0) && ok;
  // The content was fully copied before the rename, so outPath may equal contentPath.
  if (ok && std::rename(temp.c_str(), outPath.c_str()) != 0)
    ok = false;
  if (!ok) {
    KV_LOG("cannot write %s: %s", outPath.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
  }
  return ok;
}

}  // namespace utility

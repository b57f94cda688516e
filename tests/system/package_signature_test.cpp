/*
 * Checks the package format: the content, then a DER CMS block signing it, then a 16-byte trailer
 * made of the block length in little-endian order and an 8-byte magic. Packages come both from
 * signPackage and from OpenSSL directly. SetUp makes two CAs, a trusted leaf and a stranger leaf,
 * and check verifies against ca.pem alone. Damaged trailers and blocks, wrong signers, two signers
 * and a file cut mid-check each map to their own PackageSignatureStatus. The pread defined at the
 * end lets a test act between two of the verifier's reads.
 */
#include "system/package_signature.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include "kv_sign/test_publisher.h"
#include "support/file_util.h"
#include "support/temp_dir.h"
#include "system/openssl_ptr.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;
using utility::checkPackageSignature;
using utility::PackageSignatureStatus;

// Runs after each pread of this test binary (the pread at the end of this file stands in front of
// the C library's, the verifier's reads included): a test changes the file there between two reads
// of the verifier, as another process could.
std::function<void(off_t offset)> afterPread;

// Content with every byte value, long enough to span several reads of the verifier.
std::string makeContent() {
  // 300 KiB is 307200 bytes.
  std::string content(300 * 1024, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>((i * 131 + 7) & 0xff);
  return content;
}

std::string trailerFor(uint64_t blockSize) {
  std::string trailer;
  // Little-endian: a size of 0x0102 becomes the bytes 02 01 followed by six zeros.
  for (int i = 0; i < 8; ++i)
    trailer.push_back(static_cast<char>(blockSize >> (8 * i)));
  // The length argument takes exactly 8 bytes of the magic, not stopping at a zero byte.
  return trailer + std::string(utility::kPackageSignatureMagic, 8);
}

struct Publisher {
  std::string cert;
  std::string key;
};

class PackageSignatureTest : public ::testing::Test {
 protected:
  // Two independent CAs, so a leaf of the second one is a properly signed but untrusted publisher.
  void SetUp() override {
    ASSERT_TRUE(kv_sign::makePublisherCa(dir_.file("ca.pem"), dir_.file("ca.key"), "Trusted CA"));
    ASSERT_TRUE(
        kv_sign::makePublisherCa(dir_.file("other_ca.pem"), dir_.file("other_ca.key"), "Other CA"));
    trusted_ = makeLeaf("ca", "publisher");
    stranger_ = makeLeaf("other_ca", "stranger");
    content_ = makeContent();
    writeFile(dir_.file("content.bin"), content_);
  }

  Publisher makeLeaf(const std::string& ca, const std::string& name) {
    Publisher leaf{dir_.file(name + ".pem"), dir_.file(name + ".key")};
    EXPECT_TRUE(kv_sign::makePublisherLeaf(dir_.file(ca + ".pem"), dir_.file(ca + ".key"),
                                           leaf.cert, leaf.key, name));
    return leaf;
  }

  std::string sign(const Publisher& publisher) {
    std::string out = dir_.file("package.exe");
    EXPECT_TRUE(
        utility::signPackage(dir_.file("content.bin"), out, publisher.cert, publisher.key, ""));
    return out;
  }

  PackageSignatureStatus check(const std::string& path) {
    return checkPackageSignature(path, dir_.file("ca.pem"));
  }

  // A detached signature over the content made directly with OpenSSL, for layouts the signer
  // never produces: `flags` adds to CMS_DETACHED | CMS_BINARY, `extraCert` joins the
  // signature's certificates.
  std::string signRaw(const Publisher& publisher, unsigned flags, const std::string& extraCert) {
    // Loads a PEM certificate; the BIO holder releases the file at the end of the lambda.
    auto pemCert = [](const std::string& path) {
      utility::BioPtr in(BIO_new_file(path.c_str(), "r"));
      return utility::X509Ptr(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    };
    auto cert = pemCert(publisher.cert);
    utility::BioPtr keyIn(BIO_new_file(publisher.key.c_str(), "r"));
    utility::EvpPkeyPtr key(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
    // BIO_new_mem_buf takes an int length; 307200 fits.
    utility::BioPtr data(BIO_new_mem_buf(content_.data(), static_cast<int>(content_.size())));
    utility::CmsPtr cms(
        CMS_sign(cert.get(), key.get(), nullptr, data.get(), CMS_DETACHED | CMS_BINARY | flags));
    EXPECT_TRUE(cms);
    if (!extraCert.empty()) {
      // CMS_add1_cert adds its own reference, so the temporary certificate may be released at the
      // end of the statement.
      EXPECT_EQ(1, CMS_add1_cert(cms.get(), pemCert(extraCert).get()));
    }
    unsigned char* der = nullptr;
    int size = i2d_CMS_ContentInfo(cms.get(), &der);
    EXPECT_GT(size, 0);
    utility::OpenSslBytesPtr derOwner(der);
    std::string block(reinterpret_cast<char*>(der), static_cast<size_t>(size));
    std::string out = dir_.file("raw.exe");
    // Same layout as signPackage's output, but written to raw.exe so it never overwrites
    // package.exe.
    writeFile(out, content_ + block + trailerFor(block.size()));
    return out;
  }

  TempDir dir_;
  Publisher trusted_;
  Publisher stranger_;
  std::string content_;
};

TEST_F(PackageSignatureTest, SignedPackageVerifiesAndKeepsItsContentInFront) {
  std::string package = sign(trusted_);
  EXPECT_EQ(PackageSignatureStatus::kValid, check(package));
  EXPECT_TRUE(utility::verifyPackageSignature(package, dir_.file("ca.pem")));

  std::string bytes = readFile(package);
  // The file must be larger than content plus trailer, so the block between them is not empty.
  ASSERT_GT(bytes.size(), content_.size() + utility::kPackageSignatureTrailerSize);
  EXPECT_EQ(content_, bytes.substr(0, content_.size()));
  // The block size is whatever lies between the content and the trailer, and the trailer must
  // record exactly that number.
  uint64_t blockSize = bytes.size() - content_.size() - utility::kPackageSignatureTrailerSize;
  EXPECT_EQ(trailerFor(blockSize), bytes.substr(bytes.size() - 16));
}

TEST_F(PackageSignatureTest, AnyPublisherInTheTrustedFileIsAccepted) {
  std::string package = sign(stranger_);
  // A trusted file may hold several PEM certificates one after another, and any of them can vouch
  // for the signer.
  writeFile(dir_.file("both.pem"),
            readFile(dir_.file("ca.pem")) + readFile(dir_.file("other_ca.pem")));
  EXPECT_EQ(PackageSignatureStatus::kValid, checkPackageSignature(package, dir_.file("both.pem")));
}

TEST_F(PackageSignatureTest, OneChangedContentByteAnywhereFails) {
  std::string signedBytes = readFile(sign(trusted_));
  // Flipping the low bit of the first, middle and last content byte shows that the whole content
  // is covered, not just its ends.
  for (size_t at : {size_t{0}, content_.size() / 2, content_.size() - 1}) {
    SCOPED_TRACE(at);
    std::string bytes = signedBytes;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    writeFile(dir_.file("tampered.exe"), bytes);
    EXPECT_EQ(PackageSignatureStatus::kBadSignature, check(dir_.file("tampered.exe")));
    EXPECT_FALSE(utility::verifyPackageSignature(dir_.file("tampered.exe"), dir_.file("ca.pem")));
  }
}

// A file without the magic at its end reports kNoTrailer, even when empty; a missing path or a
// folder reports kUnreadable.
TEST_F(PackageSignatureTest, UnsignedOrUnreadableFilesFail) {
  writeFile(dir_.file("empty.exe"), "");
  EXPECT_EQ(PackageSignatureStatus::kNoTrailer, check(dir_.file("content.bin")));
  EXPECT_EQ(PackageSignatureStatus::kNoTrailer, check(dir_.file("empty.exe")));
  EXPECT_EQ(PackageSignatureStatus::kUnreadable, check(dir_.file("missing.exe")));
  EXPECT_EQ(PackageSignatureStatus::kUnreadable, check(dir_.path()));
}

TEST_F(PackageSignatureTest, SignerOutsideTheTrustedPublishersFails) {
  std::string package = sign(stranger_);
  EXPECT_EQ(PackageSignatureStatus::kUntrustedSigner, check(package));
  // A self-signed CA signing on its own is no trusted publisher either.
  Publisher rogueCa{dir_.file("other_ca.pem"), dir_.file("other_ca.key")};
  EXPECT_EQ(PackageSignatureStatus::kUntrustedSigner, check(sign(rogueCa)));
}

// With no usable trusted certificate, even a correctly signed package is refused, and the status
// says why.
TEST_F(PackageSignatureTest, NoTrustedPublishersRefusesEverything) {
  std::string package = sign(trusted_);
  writeFile(dir_.file("empty.pem"), "");
  EXPECT_EQ(PackageSignatureStatus::kNoTrustedPublishers,
            checkPackageSignature(package, dir_.file("empty.pem")));
  EXPECT_EQ(PackageSignatureStatus::kNoTrustedPublishers,
            checkPackageSignature(package, dir_.file("absent.pem")));
}

TEST_F(PackageSignatureTest, DamagedTrailerOrSignatureBlockFails) {
  const std::string signedBytes = readFile(sign(trusted_));
  // 16 is the trailer's size: 8 length bytes plus 8 magic bytes.
  const uint64_t blockSize = signedBytes.size() - content_.size() - 16;
  const std::string body = signedBytes.substr(0, signedBytes.size() - 16);
  const std::string block = body.substr(content_.size());
  struct Case {
    const char* name;
    std::string bytes;
    PackageSignatureStatus expected;
  };
  // Ordered from the trailer inward. A missing last byte breaks the magic. A length of zero, past
  // the file's start or over the limit is refused before any parse. A wrong length or garbage
  // gives a block that does not parse. In "a byte after the block", the length matches the bytes
  // present, but a zero byte follows the DER, and that too is refused.
  const Case cases[] = {
      {"last byte cut", signedBytes.substr(0, signedBytes.size() - 1),
       PackageSignatureStatus::kNoTrailer},
      {"trailer alone", trailerFor(0), PackageSignatureStatus::kBadTrailer},
      {"length zero", body + trailerFor(0), PackageSignatureStatus::kBadTrailer},
      {"length past the start", body + trailerFor(body.size() + 1),
       PackageSignatureStatus::kBadTrailer},
      {"length over the limit", body + trailerFor(utility::kPackageSignatureMaxBlockSize + 1),
       PackageSignatureStatus::kBadTrailer},
      {"length one short", body + trailerFor(blockSize - 1),
       PackageSignatureStatus::kBadSignatureBlock},
      {"length one long", body + trailerFor(blockSize + 1),
       PackageSignatureStatus::kBadSignatureBlock},
      {"a byte after the block", body + std::string(1, '\0') + trailerFor(blockSize + 1),
       PackageSignatureStatus::kBadSignatureBlock},
      {"garbage block", content_ + std::string(block.size(), '\x5a') + trailerFor(blockSize),
       PackageSignatureStatus::kBadSignatureBlock},
      {"block cut short", content_ + block.substr(0, block.size() / 2) + trailerFor(blockSize / 2),
       PackageSignatureStatus::kBadSignatureBlock},
  };
  // Every case reuses damaged.exe, overwriting the previous one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("damaged.exe"), c.bytes);
    EXPECT_EQ(c.expected, check(dir_.file("damaged.exe")));
  }
}

TEST_F(PackageSignatureTest, SignerCertificateIsFoundOnlyByIssuerAndSerial) {
  // Sanity: the raw path yields a valid package when nothing is odd.
  EXPECT_EQ(PackageSignatureStatus::kValid, check(signRaw(trusted_, 0, "")));

  // The signature carries a sibling certificate of the same issuer but not the signer's own.
  Publisher sibling = makeLeaf("ca", "sibling");
  // CMS_NOCERTS leaves the signer's certificate out, and the sibling shares its issuer but not its
  // serial, so matching by issuer alone would wrongly succeed here.
  EXPECT_EQ(PackageSignatureStatus::kSignerNotFound,
            check(signRaw(trusted_, CMS_NOCERTS, sibling.cert)));
  // A signer named by key identifier instead of issuer and serial is not looked up.
  EXPECT_EQ(PackageSignatureStatus::kSignerNotFound, check(signRaw(trusted_, CMS_USE_KEYID, "")));
}

TEST_F(PackageSignatureTest, TwoSignersAreRefusedEvenWhenBothAreTrusted) {
  // Built with OpenSSL directly: the signer only ever makes one signer entry.
  auto load = [](const Publisher& publisher, utility::X509Ptr& cert, utility::EvpPkeyPtr& key) {
    utility::BioPtr certIn(BIO_new_file(publisher.cert.c_str(), "r"));
    cert.reset(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
    utility::BioPtr keyIn(BIO_new_file(publisher.key.c_str(), "r"));
    key.reset(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
    return cert && key;
  };
  const unsigned flags = CMS_DETACHED | CMS_BINARY;
  utility::X509Ptr firstCert, secondCert;
  utility::EvpPkeyPtr firstKey, secondKey;
  ASSERT_TRUE(load(trusted_, firstCert, firstKey));
  ASSERT_TRUE(load(makeLeaf("ca", "second"), secondCert, secondKey));
  // CMS_PARTIAL leaves the structure open, so a second signer can be added before CMS_final
  // computes both signatures over the content.
  utility::CmsPtr cms(
      CMS_sign(firstCert.get(), firstKey.get(), nullptr, nullptr, flags | CMS_PARTIAL));
  ASSERT_TRUE(cms);
  ASSERT_NE(CMS_add1_signer(cms.get(), secondCert.get(), secondKey.get(), nullptr, flags), nullptr);
  utility::BioPtr data(BIO_new_mem_buf(content_.data(), static_cast<int>(content_.size())));
  ASSERT_EQ(1, CMS_final(cms.get(), data.get(), nullptr, flags));
  // Confirms the block really carries two signer entries, so the refusal below is caused by that
  // count.
  ASSERT_EQ(2, sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())));

  unsigned char* der = nullptr;
  const int size = i2d_CMS_ContentInfo(cms.get(), &der);
  ASSERT_GT(size, 0);
  utility::OpenSslBytesPtr derOwner(der);
  const std::string block(reinterpret_cast<char*>(der), static_cast<size_t>(size));
  writeFile(dir_.file("two.exe"), content_ + block + trailerFor(block.size()));
  // Both leaves come from the trusted CA, so only the signer count can cause the refusal.
  EXPECT_EQ(PackageSignatureStatus::kBadSignatureBlock, check(dir_.file("two.exe")));
}

TEST_F(PackageSignatureTest, AFileCutToTheSignedBytesWhileBeingCheckedIsRefused) {
  // Signed over the content alone, with a tail between the content and the block. Once the
  // verifier has read the block, the file is cut to the signed bytes: the content it then reads
  // ends early and matches the signature, and only that short read tells the file changed.
  const std::string raw = readFile(signRaw(trusted_, 0, ""));
  // The block of the raw package lies between its content and its 16-byte trailer.
  const std::string block = raw.substr(content_.size(), raw.size() - content_.size() - 16);
  const std::string tail = "tail";
  const std::string package = dir_.file("cut.exe");
  writeFile(package, content_ + tail + block + trailerFor(block.size()));
  // The block now starts after the content and the four-byte tail, at offset 307204.
  const off_t blockAt = static_cast<off_t>(content_.size() + tail.size());
  bool cut = false;
  afterPread = [&](off_t offset) {
    // Truncates once, on the first read at the block's offset; later reads at that offset leave
    // the file alone.
    if (offset == blockAt && !cut)
      cut = ::truncate(package.c_str(), static_cast<off_t>(content_.size())) == 0;
  };
  const PackageSignatureStatus status = check(package);
  // Cleared before the ASSERT below, which could return early and leave the hook active for later
  // tests.
  afterPread = nullptr;
  ASSERT_TRUE(cut);
  // The content read stops early because the file was cut, and that alone must make the check
  // fail, even though the bytes read match the signature.
  EXPECT_EQ(PackageSignatureStatus::kUnreadable, status);
}

TEST_F(PackageSignatureTest, ResigningASignedFileInPlaceCoversTheOldSignature) {
  std::string package = sign(stranger_);
  // Input and output are the same file: the old block and trailer become part of the new content,
  // and the new signature covers them.
  ASSERT_TRUE(utility::signPackage(package, package, trusted_.cert, trusted_.key, ""));
  EXPECT_EQ(PackageSignatureStatus::kValid, check(package));
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  // Looked up once; RTLD_NEXT finds the next pread in library order, the C library's.
  static const auto next = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread"));
  const ssize_t got = next(fd, buffer, size, offset);
  // errno is saved because the hook may call truncate, which can overwrite it before the caller
  // sees the result of the real read.
  const int error = errno;
  if (afterPread)
    afterPread(offset);
  errno = error;
  return got;
}

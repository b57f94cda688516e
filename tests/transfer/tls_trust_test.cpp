#include "transfer/tls_trust.h"

#include <gtest/gtest.h>

#include <string>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

// An unusable bundle is reported once and trusted never; a usable one is read once and its text
// is what the transfers get.
TEST(TlsTrustTest, ExtraBundleIsCheckedOncePerPath) {
  testing_support::TempDir dir;
  const std::string bundle = dir.file("extra.pem");
  testing_support::writeFile(bundle,
                             "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");

  ::testing::internal::CaptureStderr();
  transfer::setExtraCaFile("/dev/zero");
  EXPECT_EQ(transfer::extraCaFile(), "");
  EXPECT_EQ(transfer::extraCaPem(), "");
  EXPECT_EQ(transfer::extraCaFile(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "settings: [tls] extra_ca_file: /dev/zero: not a regular file, not used\n");

  transfer::setExtraCaFile(bundle);
  EXPECT_EQ(transfer::extraCaFile(), bundle);
  const std::string pem = transfer::extraCaPem();
  testing_support::writeFile(bundle, "changed");
  EXPECT_EQ(transfer::extraCaPem(), pem);
  EXPECT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos);

  transfer::setExtraCaFile("");
  EXPECT_EQ(transfer::extraCaFile(), "");  // the compiled default names none
}

}  // namespace

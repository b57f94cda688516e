// The resume state beside the parts, the cancellation object and the failure texts.
#include "transfer/resume_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/file_util.h"
#include "support/temp_dir.h"
#include "transfer/cancellation.h"
#include "transfer/failure_cause.h"

namespace transfer {
namespace {

TEST(ResumeStateTest, WrittenStateReadsBackAndBrokenOnesCountAsAbsent) {
  testing_support::TempDir dir;
  const std::string path = resumeStatePath(dir.file("pkg.exe"));
  EXPECT_EQ(path, dir.file("pkg.exe.resume"));
  ResumeState state;
  EXPECT_FALSE(readResumeState(path, state));
  const ResumeState written{
      "http://h/p.exe?a=b", 73400320, {"\"1a-2b\"", "Tue, 01 Jul 2025 10:00:00 GMT"}};
  ASSERT_TRUE(writeResumeState(path, written));
  ASSERT_TRUE(readResumeState(path, state));
  EXPECT_EQ(state.url, written.url);
  EXPECT_EQ(state.size, written.size);
  EXPECT_EQ(state.validators, written.validators);

  const std::string oversized = "kv-resume 1\nurl=x\nsize=1\netag=" + std::string(20000, 'a');
  for (const std::string& broken : std::vector<std::string>{
           "", "kv-resume 1\nurl=x\n", "kv-resume 1\nurl=x\nsize=12a\n", "other\nurl=x\nsize=1\n",
           "kv-resume 1\nurl=x\nsize=1\nnoequals\n", oversized}) {
    testing_support::writeFile(path, broken);
    EXPECT_FALSE(readResumeState(path, state)) << broken.substr(0, 40);
  }
  // A value that would break the file is refused.
  EXPECT_FALSE(writeResumeState(path, ResumeState{"http://h/\nsize=1", 1, {}}));
}

TEST(ResumeStateTest, PartsAreKeptOnlyForTheSameFile) {
  const std::string url = "http://h/p.exe";
  const Validators tagged{"\"v1\"", "Mon, 30 Jun 2025 10:00:00 GMT"};
  const Validators dated{"", "Mon, 30 Jun 2025 10:00:00 GMT"};
  const ResumeState withTag{url, 100, tagged};
  const ResumeState withDate{url, 100, dated};
  const ResumeState withNothing{url, 100, {}};
  const ResumeState otherUrl{"http://h/spare.exe", 5, {"\"x\"", ""}};
  const struct {
    const ResumeState* stored;
    uint64_t size;
    Validators probed;
    StoredParts expected;
  } cases[] = {
      {nullptr, 100, tagged, StoredParts::kUnknown},
      {&otherUrl, 100, tagged, StoredParts::kUnknown},
      {&withTag, 100, tagged, StoredParts::kSameFile},
      {&withTag, 101, tagged, StoredParts::kChanged},
      {&withTag, 100, {"\"v2\"", tagged.lastModified}, StoredParts::kChanged},
      {&withTag, 100, dated, StoredParts::kChanged},  // the stored tag is no longer sent
      {&withDate, 100, dated, StoredParts::kSameFile},
      {&withDate, 100, {"", "Tue, 01 Jul 2025 10:00:00 GMT"}, StoredParts::kChanged},
      {&withDate, 100, {}, StoredParts::kChanged},
      {&withNothing, 100, tagged, StoredParts::kSameFile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareResumeState(c.stored, url, c.size, c.probed), c.expected)
        << (c.stored ? c.stored->url : "none") << " " << c.size << " " << c.probed.etag << " "
        << c.probed.lastModified;
  }
  // If-Range takes the strong tag, else the date.
  EXPECT_EQ(tagged.ifRange(), "\"v1\"");
  EXPECT_EQ((Validators{"W/\"v1\"", dated.lastModified}).ifRange(), dated.lastModified);
  EXPECT_EQ(Validators{}.ifRange(), "");
}

TEST(CancellationTest, HooksRunOnceAndRegistrationsEnd) {
  auto cancel = std::make_shared<Cancellation>();
  int first = 0;
  int released = 0;
  Cancellation::Registration kept = cancel->onCancel([&] { ++first; });
  {
    Cancellation::Registration gone = cancel->onCancel([&] { ++released; });
  }
  EXPECT_FALSE(cancel->isCancelled());
  cancel->cancel();
  cancel->cancel();
  EXPECT_TRUE(cancel->isCancelled());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(released, 0);
  // Registered after the fact: runs at once.
  int late = 0;
  Cancellation::Registration afterwards = cancel->onCancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(FailureCauseTest, EveryKindHasItsOwnNameAndSentence) {
  std::set<std::string> names;
  std::set<std::string> sentences;
  const int last = static_cast<int>(FailureKind::kOther);
  for (int kind = 0; kind <= last; ++kind) {
    const FailureCause cause{static_cast<FailureKind>(kind), 404, 0, 0};
    names.insert(failureKindName(cause.kind));
    sentences.insert(describeFailure(cause));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(last + 1));
  EXPECT_EQ(sentences.size(), static_cast<size_t>(last + 1));
  EXPECT_NE(describeFailure({FailureKind::kHttpStatus, 404, 0, 0}).find("404"), std::string::npos);
  EXPECT_EQ(failureFields({FailureKind::kTlsExpired, 0, 60, 0}),
            "kind tls_expired status 0 library 60 errno 0");
  EXPECT_EQ(fileFailure(ENOSPC).kind, FailureKind::kDiskFull);
  EXPECT_EQ(fileFailure(EACCES).kind, FailureKind::kFolderNotWritable);
}

}  // namespace
}  // namespace transfer

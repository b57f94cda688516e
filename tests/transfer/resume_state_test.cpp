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
  // A cut that moved: part 2 took the upper bytes of part 0.
  const ResumeState written{"http://h/p.exe?a=b",
                            73400320,
                            {"\"1a-2b\"", "Tue, 01 Jul 2025 10:00:00 GMT"},
                            {{0, 0, 20971519}, {2, 20971520, 36699999}, {1, 36700000, 73400319}}};
  ASSERT_TRUE(writeResumeState(path, written));
  ASSERT_TRUE(readResumeState(path, state));
  EXPECT_EQ(state.url, written.url);
  EXPECT_EQ(state.size, written.size);
  EXPECT_EQ(state.validators, written.validators);
  EXPECT_EQ(state.parts, written.parts);

  const std::string head = "kv-resume 2\nurl=x\nsize=100\n";
  const std::string oversized = head + "etag=" + std::string(70000, 'a') + "\npart=0 0 99\n";
  for (const std::string& broken : std::vector<std::string>{
           "", "kv-resume 2\nurl=x\npart=0 0 99\n", "kv-resume 2\nurl=x\nsize=12a\n",
           "other\nurl=x\nsize=100\npart=0 0 99\n", head + "noequals\npart=0 0 99\n", oversized,
           // The state of an older build names no parts: its parts are of no known range.
           "kv-resume 1\nurl=x\nsize=100\n", head,
           // Parts that leave a gap, stop short of the end, overlap, reach past the end, share an
           // index or do not parse.
           head + "part=0 0 49\npart=1 51 99\n", head + "part=0 0 49\n",
           head + "part=0 0 49\npart=1 50 98\n", head + "part=0 0 50\npart=1 50 99\n",
           head + "part=0 0 100\n", head + "part=0 0 49\npart=0 50 99\n", head + "part=0 0\n",
           head + "part=256 0 99\n"}) {
    testing_support::writeFile(path, broken);
    EXPECT_FALSE(readResumeState(path, state)) << broken.substr(0, 60);
  }
  // Parts in any order tile the file once sorted.
  testing_support::writeFile(path, head + "part=1 50 99\npart=0 0 49\n");
  ASSERT_TRUE(readResumeState(path, state));
  EXPECT_EQ(state.parts, (std::vector<segment_plan::Segment>{{0, 0, 49}, {1, 50, 99}}));
  // A value that would break the file is refused.
  EXPECT_FALSE(writeResumeState(path, ResumeState{"http://h/\nsize=1", 1, {}, {{0, 0, 0}}}));
}

TEST(ResumeStateTest, PartsAreKeptOnlyForTheSameFile) {
  const std::string url = "http://h/p.exe";
  const Validators tagged{"\"v1\"", "Mon, 30 Jun 2025 10:00:00 GMT"};
  const Validators dated{"", "Mon, 30 Jun 2025 10:00:00 GMT"};
  const ResumeState withTag{url, 100, tagged, {}};
  const ResumeState withDate{url, 100, dated, {}};
  const ResumeState withNothing{url, 100, {}, {}};
  const ResumeState otherUrl{"http://h/spare.exe", 5, {"\"x\"", ""}, {}};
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
      // Nothing stored to compare: the parts must read the same again.
      {&withNothing, 100, {}, StoredParts::kUnverified},
      {&withNothing, 100, tagged, StoredParts::kUnverified},
      {&withNothing, 101, {}, StoredParts::kChanged},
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
  const int last = static_cast<int>(FailureKind::kNoHttpLibrary);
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
  // The makers leave what they are not given at 0 (the result line shows every field); of the
  // statuses only 407 is the proxy's.
  const struct {
    FailureCause made;
    FailureCause expected;
  } makers[] = {
      {statusFailure(407), {FailureKind::kProxy, 407, 0, 0}},
      {statusFailure(408), {FailureKind::kHttpStatus, 408, 0, 0}},
      {libraryFailure(FailureKind::kTimeout, 28), {FailureKind::kTimeout, 0, 28, 0}},
  };
  for (const auto& m : makers)
    EXPECT_EQ(failureFields(m.made), failureFields(m.expected));
}

}  // namespace
}  // namespace transfer

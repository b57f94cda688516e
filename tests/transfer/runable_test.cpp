/*
 * Tests the Runable wrappers. A member wrapper's run calls the bound member, and its abort calls
 * the optional abort member, passing both the same copied argument. A function wrapper's run calls
 * its callable, and its abort does nothing. Worker logs each call, so the order of entries shows
 * which target each run or abort reached.
 */
#include "transfer/member_func_runable.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "transfer/function_runable.h"

namespace {

class Worker {
 public:
  void loop() { calls.push_back("loop"); }
  void stopLoop() { calls.push_back("stopLoop"); }
  void segment(const std::string& name) { calls.push_back("segment " + name); }
  void abortSegment(const std::string& name) { calls.push_back("abort " + name); }

  // Appended in call order by every member, for the ElementsAre check.
  std::vector<std::string> calls;
};

TEST(RunableTest, WrappersCallTheirTargetsAndAbortHooks) {
  Worker worker;
  std::unique_ptr<Runable> loop = makeMemberRunable(&worker, &Worker::loop, &Worker::stopLoop);
  std::unique_ptr<Runable> plain = makeMemberRunable(&worker, &Worker::loop);
  std::unique_ptr<Runable> segment;
  {
    // The argument is copied into the task, not referenced.
    std::string name = "part1";
    // The same bound name reaches both segment and abortSegment.
    segment = makeMemberRunable(&worker, &Worker::segment, name, &Worker::abortSegment);
    name = "changed";
  }
  int lambdaRuns = 0;
  std::unique_ptr<Runable> lambda = makeFunctionRunable([&lambdaRuns] { ++lambdaRuns; });

  loop->run();
  loop->abort();
  plain->abort();  // no abort member: nothing happens
  segment->run();
  segment->abort();
  lambda->run();
  // Leaves lambdaRuns unchanged.
  lambda->abort();

  // Four entries show that plain->abort and lambda->abort added nothing.
  EXPECT_THAT(worker.calls,
              testing::ElementsAre("loop", "stopLoop", "segment part1", "abort part1"));
  EXPECT_EQ(lambdaRuns, 1);
}

}  // namespace

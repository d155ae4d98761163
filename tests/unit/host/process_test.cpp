// The helper-program runner: exit status, both outputs, input, start
// failures, and time limits that hold whatever the child does with its
// streams; the background runner's stop. The children here are small sh
// scripts (sh is the program run, its script one argument).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/host/platform.h"
#include "support/temp_dir.h"

namespace {

using cv::platform::Background;
using cv::platform::run;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TEST(Run, ExitStatusOutputsAndInput) {
  auto r = run({"sh", "-c", "echo out; echo err >&2; exit 3"}, 10);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.failure(), "err");

  // More input than a pipe holds, passed through whole.
  const std::string input(300000, 'x');
  r = run({"cat"}, 10, input);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out.size(), input.size());

  // A child that reads nothing still ends; the input is dropped, not fatal.
  r = run({"true"}, 10, input);
  EXPECT_TRUE(r.ok());

  r = run({"sh", "-c", "exit 1"}, 10);
  EXPECT_EQ(r.failure(), "exit status 1");
  r = run({"sh", "-c", "printf 'line one\\nline two\\n' >&2; exit 1"}, 10);
  EXPECT_EQ(r.failure(), "line one line two");
}

TEST(Run, StartFailuresSayWhy) {
  auto r = run({"celvano-no-such-program-xyz"}, 5);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, "No such file or directory");
  EXPECT_EQ(r.failure(), "No such file or directory");

  const cvtest::TempDir dir;
  std::ofstream(dir / "plain") << "#!/bin/sh\n";
  r = run({dir / "plain"}, 5);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, "Permission denied");
}

TEST(Run, TimeLimitHoldsWhateverTheChildDoes) {
  struct Case {
    const char* what;
    const char* script;
  };
  const Case cases[] = {
      {"keeps its output open", "sleep 30"},
      {"closes its output and goes on", "exec >&- 2>&-; sleep 30"},
      {"leaves a grandchild holding the output", "sleep 30 & wait"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    const auto r = run({"sh", "-c", c.script}, 0.5);
    const double took = seconds_since(start);
    EXPECT_TRUE(r.timed_out) << c.what;
    EXPECT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.failure(), "no answer in time") << c.what;
    EXPECT_LT(took, 2.0) << c.what;
  }
  // A grandchild that keeps the output open does not hold up a child that
  // ended: the answer comes when the child ends.
  const auto start = Clock::now();
  const auto r = run({"sh", "-c", "echo done; sleep 30 >/dev/null 2>&1 <&- & exit 0"}, 10);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "done\n");
  EXPECT_LT(seconds_since(start), 3.0);
}

TEST(Background, StopEndsTheGroupWithinTheGrace) {
  const cvtest::TempDir dir;
  // Ignores the polite request to end and leaves a child of its own behind.
  const std::string script = "trap '' TERM; sleep 60 & echo $! > '" + dir / "child" + "'; while :; do sleep 1; done";
  Background b({"sh", "-c", script});
  ASSERT_TRUE(b.started());
  EXPECT_FALSE(b.finished());
  for (int i = 0; i < 100 && !std::ifstream(dir / "child").good(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pid_t child = 0;
  std::ifstream(dir / "child") >> child;
  ASSERT_GT(child, 0);
  const auto start = Clock::now();
  b.stop(1);
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_TRUE(b.finished());
  // The grandchild went with the group (give the kernel a moment to reap it
  // through init).
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(child, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);

  Background missing({"celvano-no-such-program-xyz"});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace

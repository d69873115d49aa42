/*
 * Drives the DFU polling helpers and EnterDfuIdle against FakeStdfu. Each request to the fake is
 * logged as a short string, a sleep is logged as "sleep <ms>" and moves the fake clock `now`. The
 * tests then compare whole logs or count entries in them. statusScript supplies the answers to
 * successive status polls, and a one-entry script keeps answering the same state. For EnterDfuIdle
 * the fake starts in `state`, and `stuck` holds it there.
 */
#include "dfu/dfu_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dfu/fake_stdfu.h"

namespace kestrune {
namespace {

using testing::FakeStdfu;
using Strings = std::vector<std::string>;
using Wait = std::function<int(DfuSession&, DfuHandle, std::uint32_t, int)>;

// Put in a status script, this value makes that poll fail instead of answering a state.
constexpr int F = FakeStdfu::kFail;

struct RequestFixture {
  FakeStdfu fake;
  DfuSession session{fake, fake, nullptr, {}};
  DfuHandle handle = FakeStdfu::Handle();
};

long Count(const Strings& log, const std::string& entry) {
  return std::count(log.begin(), log.end(), entry);
}

// In every case exactly one status poll settles the wait: a first answer that fits is returned at
// once, and a failed first request returns -1 without a retry.
TEST(DfuPolling, AnswersAtOnceOrGivesUpAtOnce) {
  struct Case {
    const char* name;
    Wait wait;
    int state;
    std::deque<int> script;
    int expected;
  };
  const Case cases[] = {
      {"wanted state first", WaitForDfuState, dfuIDLE, {dfuIDLE}, dfuIDLE},
      {"any state first", WaitForDfuState, kAnyDfuState, {dfuDNLOAD_IDLE}, dfuDNLOAD_IDLE},
      {"no clear, wanted first",
       WaitForDfuStateNoClear,
       dfuDNLOAD_IDLE,
       {dfuDNLOAD_IDLE},
       dfuDNLOAD_IDLE},
      {"already left", WaitWhileDfuState, dfuDNBUSY, {dfuUPLOAD_IDLE}, dfuUPLOAD_IDLE},
      {"first request fails", WaitForDfuState, kAnyDfuState, {F, dfuIDLE}, -1},
      {"first request fails, no clear", WaitForDfuStateNoClear, dfuIDLE, {F, dfuIDLE}, -1},
      {"first request fails, while", WaitWhileDfuState, dfuDNBUSY, {F, dfuIDLE}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFixture f;
    f.fake.statusScript = c.script;
    EXPECT_EQ(c.wait(f.session, f.handle, 250, c.state), c.expected);
    EXPECT_EQ(f.fake.log, Strings{"getstatus"});
  }
}

// A specific state that never comes: nothing is asked on passes 1-3, one 1 ms pause on pass 3,
// then a poll on every pass, pauses from pass 5, and the time-out is looked at from pass 11.
TEST(DfuPolling, SpecificStateThatNeverComesTimesOutWithoutReturningTheOtherState) {
  for (bool clears : {true, false}) {
    SCOPED_TRACE(clears ? "WaitForDfuState" : "WaitForDfuStateNoClear");
    RequestFixture f;
    f.fake.statusScript = {dfuDNLOAD_IDLE};
    const Wait wait = clears ? Wait(WaitForDfuState) : Wait(WaitForDfuStateNoClear);
    // The only state ever seen is dfuDNLOAD_IDLE, yet the result is -1 and never that state.
    EXPECT_EQ(wait(f.session, f.handle, 20, dfuIDLE), -1);

    Strings expected{"getstatus", "sleep 1"};
    // Pass p (>= 5) sleeps after its poll; elapsed = p - 3 > 20 first at p = 24.
    for (int pass = 4; pass <= 24; ++pass) {
      // The clearing variant sends clear-status before every later poll, even though no error was
      // reported.
      if (clears) expected.push_back("clrstatus");
      expected.push_back("getstatus");
      if (pass > 4) expected.push_back("sleep 1");
    }
    EXPECT_EQ(f.fake.log, expected);
  }
}

// A zero time-out ends at the first time-out check on pass 11, after the first poll plus the polls
// of passes 4 to 11, which makes 9 status requests in all.
TEST(DfuPolling, ZeroTimeOutStillMakesEightRepeatedPolls) {
  RequestFixture f;
  f.fake.statusScript = {dfuDNBUSY};
  EXPECT_EQ(WaitWhileDfuState(f.session, f.handle, 0, dfuDNBUSY), -1);
  EXPECT_EQ(Count(f.fake.log, "getstatus"), 1 + 8);
  EXPECT_EQ(Count(f.fake.log, "clrstatus"), 0);
}

TEST(DfuPolling, StuckInErrorClearsOnEveryPass) {
  {
    RequestFixture f;
    // After each dfuERROR answer a clear-status goes out before the next poll, and the first state
    // other than an error is returned.
    f.fake.statusScript = {dfuERROR, dfuERROR, dfuERROR, dfuDNLOAD_IDLE};
    EXPECT_EQ(WaitForDfuState(f.session, f.handle, 20, kAnyDfuState), dfuDNLOAD_IDLE);
    EXPECT_EQ(f.fake.log, (Strings{"getstatus", "clrstatus", "getstatus", "clrstatus", "getstatus",
                                   "clrstatus", "getstatus"}));
  }
  {
    RequestFixture f;
    f.fake.statusScript = {dfuERROR};
    EXPECT_EQ(WaitForDfuState(f.session, f.handle, 20, kAnyDfuState), -1);
    const long passes = Count(f.fake.log, "clrstatus");
    // An endless error is cleared on every pass until the clock passes 20. The first poll has no
    // clear before it, so there is one more poll than clears.
    EXPECT_GE(passes, 12);
    EXPECT_EQ(Count(f.fake.log, "getstatus"), passes + 1);
    EXPECT_GT(f.fake.now, 20u);
  }
}

// Error states are never handed back, even for kAnyDfuState, and a wait-while only returns once a
// state other than the one it waits to leave arrives.
TEST(DfuPolling, NeverReturnsErrorOrTheStateToLeave) {
  struct Case {
    const char* name;
    Wait wait;
    int state;
    std::deque<int> script;
    int expected;
  };
  const Case cases[] = {
      {"while busy, then error", WaitWhileDfuState, dfuDNBUSY, {dfuDNBUSY, dfuERROR}, -1},
      {"while any, error", WaitWhileDfuState, kAnyDfuState, {dfuERROR}, -1},
      {"no clear, error", WaitForDfuStateNoClear, kAnyDfuState, {dfuERROR}, -1},
      {"while busy, then idle",
       WaitWhileDfuState,
       dfuDNBUSY,
       {dfuDNBUSY, dfuERROR, dfuDNLOAD_IDLE},
       dfuDNLOAD_IDLE},
      // A failed poll keeps the last record received; the loop goes on.
      {"failed polls in between",
       WaitForDfuStateNoClear,
       dfuIDLE,
       {dfuDNBUSY, F, F, dfuIDLE},
       dfuIDLE},
      {"failed polls to the end", WaitWhileDfuState, dfuDNBUSY, {dfuDNBUSY, F}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFixture f;
    f.fake.statusScript = c.script;
    EXPECT_EQ(c.wait(f.session, f.handle, 20, c.state), c.expected);
  }
}

TEST(DfuPolling, TimeOutSurvivesTickWrap) {
  Strings reference;
  // A start 16 ticks before the wrap, or 1 tick before it, must give the same log as a start at 0,
  // so the elapsed time is measured across the wrap.
  for (std::uint32_t start : {0u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(start);
    RequestFixture f;
    f.fake.now = start;
    f.fake.statusScript = {dfuDNBUSY};
    EXPECT_EQ(WaitWhileDfuState(f.session, f.handle, 20, dfuDNBUSY), -1);
    if (reference.empty()) {
      reference = f.fake.log;
    }
    EXPECT_EQ(f.fake.log, reference);
  }
}

TEST(EnterDfuIdle, FromEachState) {
  struct Case {
    const char* name;
    std::uint8_t state;
    bool stuck;
    bool expected;
    Strings log;
  };
  // An idle device takes two state reads. A device in a download or upload idle state gets one
  // abort and a confirming read. When it stays there, a second abort ends the attempt and the
  // result is false.
  const Case cases[] = {
      {"idle", dfuIDLE, false, true, {"getstate", "getstate"}},
      {"download idle: one abort",
       dfuDNLOAD_IDLE,
       false,
       true,
       {"getstate", "getstate", "abort", "getstate"}},
      {"upload idle: one abort",
       dfuUPLOAD_IDLE,
       false,
       true,
       {"getstate", "getstate", "abort", "getstate"}},
      {"error: cleared", dfuERROR, false, true, {"getstate", "clrstatus", "getstate", "getstate"}},
      // Abort stalls in dfuDNBUSY; the clear-status that follows leaves the error.
      {"busy: abort refused, cleared",
       dfuDNBUSY,
       false,
       true,
       {"getstate", "getstate", "abort", "clrstatus", "getstate"}},
      {"stays out of idle",
       dfuDNLOAD_IDLE,
       true,
       false,
       {"getstate", "getstate", "abort", "getstate", "abort"}},
      {"stays in error",
       dfuERROR,
       true,
       false,
       {"getstate", "clrstatus", "getstate", "getstate", "abort", "clrstatus", "getstate",
        "clrstatus", "getstate", "abort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFixture f;
    f.fake.state = c.state;
    f.fake.stuck = c.stuck;
    EXPECT_EQ(EnterDfuIdle(f.session, f.handle), c.expected);
    EXPECT_EQ(f.fake.log, c.log);
  }
}

// The `call` field picks which state read fails.
TEST(EnterDfuIdle, FailedRequestsGiveUpWithAnAbort) {
  struct Case {
    const char* kind;
    int call;
    Strings log;
  };
  const Case cases[] = {
      // A failed first read is treated like an error state; clear-status then stalls in dfuIDLE.
      {"getstate", 1, {"getstate", "clrstatus", "abort"}},
      {"getstate", 2, {"getstate", "getstate", "abort"}},
      {"getstate", 3, {"getstate", "getstate", "abort", "getstate", "abort"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.call));
    RequestFixture f;
    // A third state read happens only after an abort, so that case must start out of idle.
    f.fake.state = c.call == 3 ? dfuDNLOAD_IDLE : dfuIDLE;
    f.fake.Fail(c.kind, c.call);
    EXPECT_FALSE(EnterDfuIdle(f.session, f.handle));
    EXPECT_EQ(f.fake.log, c.log);
  }
}

}  // namespace
}  // namespace kestrune

// The guardian's own say over the line, step by step: each row a state,
// what happens, and the state, actions and next tick that follow. Times are
// milliseconds after t(0); the timeout is 10 s, the silence 3 s, and a
// release fails on after the terminal is gone for 250 ms, doubling up to 8 s,
// for 90 s.
#include "rig/ptt_times.h"
#include "station/rig/guardian_keying.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using rigtest::kT0;
using rigtest::print_time;

// Failures name the actions and show the times as t(ms).
namespace host {

// GoogleTest finds PrintTo through the namespace of the argument's type, so this one and the next
// have to stand in host; in the unnamed namespace below they would not be found.
void PrintTo(const GuardianState& s, std::ostream* os) {
    *os << "{ordered " << s.ordered << ", may_be_keyed " << s.may_be_keyed << ", keyed_at ";
    print_time(s.keyed_at, os);
    *os << ", heard_at ";
    print_time(s.heard_at, os);
    *os << ", alone_since ";
    print_time(s.alone_since, os);
    *os << ", told_unconfirmed " << s.told_unconfirmed << ", retry_at ";
    print_time(s.retry_at, os);
    *os << ", backoff " << s.backoff.count() << "}";
}

void PrintTo(const GuardianStep& step, std::ostream* os) {
    // Indexed by the value of the action, so the names keep the order of GuardianAction's
    // enumerators. An action added there needs its name here, or the lookup below reads past the
    // end.
    static const char* const kNames[] = {"key",      "release",     "confirm_release", "say_timed_out",
                                         "say_unheard", "say_done", "say_unconfirmed", "end"};
    PrintTo(step.state, os);
    *os << " [";
    for (GuardianAction a : step.actions) *os << " " << kNames[int(a)];
    *os << " ] wake ";
    print_time(step.wake_at, os);
}

}  // namespace host

namespace {

using host::GuardianAction;
using host::GuardianState;
using host::GuardianStep;
using std::chrono::milliseconds;

host::PttTime t(int ms) { return kT0 + milliseconds(ms); }

// Only the timeout is passed to guardian_transition. The silence, the waits between tries and the
// 90 s are its own, so rows that reach them have to change with them.
const milliseconds kTimeout{10000};

// Heard from at t(0) and nothing keyed; keyed at t(0); released and not yet
// confirmed; the terminal gone at t(1000) with a release owed.
const GuardianState kIdle{.heard_at = t(0)};
// ordered is what the terminal wants, may_be_keyed what the rig may still be doing. keyed_at
// starts the timeout and heard_at the silence, and the earlier end is the next tick: both at t(0)
// give min(10000, 3000), so t(3000); heard at t(9500) gives min(10000, 12500), so t(10000). A tick
// at that very time already releases.
const GuardianState kKeyed{.ordered = true, .may_be_keyed = true, .keyed_at = t(0), .heard_at = t(0)};
// A release clears ordered and keyed_at at once, but may_be_keyed stays until a GuardianSet says
// the release was taken, so a failed release is still owed.
const GuardianState kOwed{.may_be_keyed = true, .heard_at = t(0)};
// A release that fails at t(1400) is tried again 250 ms later, at t(1650). One that fails at
// t(1700) after a wait of 250 ms waits 500, until t(2200); a wait of 8000 stays 8000. The 90 s
// count from alone_since and end at t(91000), so after a failure at t(85000) the next try, at
// t(93000), would be too late and the guardian ends.
const GuardianState kAlone{.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000)};

struct Row {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    GuardianState state;
    // Each event begins with its own time, so a row needs no clock. In a GuardianSet the first
    // flag is what the rig was asked for, the second whether it took it.
    host::GuardianEvent event;
    // The state, the actions in their order, and the next tick; {} in the last place asks for
    // none.
    GuardianStep expected;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// A row that keys expects no tick yet: the deadline comes from the tick that follows. Alone, a
// failed release sets retry_at and the next tick to the same time, and the tick that tries again
// clears retry_at. may_be_keyed decides what a lost terminal leads to: with it set a release comes
// first, without it the guardian says it is done and ends.
const Row kRows[] = {
    // The terminal's orders.
    {"AnOrderToKeyKeys", kIdle, host::GuardianOrder{t(0), true}, {kKeyed, {GuardianAction::key}, {}}},
    {"ARepeatedOrderToKeyIsOnlyHeard", kKeyed, host::GuardianOrder{t(100), true},
     {{.ordered = true, .may_be_keyed = true, .keyed_at = t(0), .heard_at = t(100)}, {}, {}}},
    {"AnOrderToReleaseWhatThisRunKeyedReleases", kKeyed, host::GuardianOrder{t(500), false},
     {{.may_be_keyed = true, .heard_at = t(500)}, {GuardianAction::release}, {}}},
    {"AnOrderToReleaseWithNothingOfThisRunsKeyedTouchesNoRig", kIdle, host::GuardianOrder{t(500), false},
     {{.heard_at = t(500)}, {GuardianAction::confirm_release}, {}}},
    {"TheReleaseTakenNothingOfThisRunsIsKeyed", kOwed, host::GuardianSet{t(510), false, true}, {kIdle, {}, {}}},
    {"AReleaseNotTakenWaitsForTheRigToBeBack", kOwed, host::GuardianSet{t(510), false, false}, {kOwed, {}, {}}},
    {"AKeyNotTakenWaitsForTheRigToBeBack", kKeyed, host::GuardianSet{t(10), true, false}, {kKeyed, {}, {}}},
    {"TheTerminalHeard", kKeyed, host::GuardianHeard{t(400)},
     {{.ordered = true, .may_be_keyed = true, .keyed_at = t(0), .heard_at = t(400)}, {}, {}}},

    // Keyed, the guardian watches the terminal and the timeout.
    {"KeyedTheGuardianWaitsForTheSilenceOrTheTimeout", kKeyed, host::GuardianTick{t(1000)}, {kKeyed, {}, t(3000)}},
    {"KeyedAndSilentTooLongReleasedOnItsOwn", kKeyed, host::GuardianTick{t(3000)},
     {kOwed, {GuardianAction::say_unheard, GuardianAction::release}, {}}},
    {"KeyedAndHeardTheTimeoutComesFirst",
     {.ordered = true, .may_be_keyed = true, .keyed_at = t(0), .heard_at = t(9500)}, host::GuardianTick{t(9600)},
     {{.ordered = true, .may_be_keyed = true, .keyed_at = t(0), .heard_at = t(9500)}, {}, t(10000)}},
    {"KeyedPastTheTimeoutReleasedOnItsOwn",
     {.ordered = true, .may_be_keyed = true, .keyed_at = t(0), .heard_at = t(9500)}, host::GuardianTick{t(10000)},
     {{.may_be_keyed = true, .heard_at = t(9500)}, {GuardianAction::say_timed_out, GuardianAction::release}, {}}},
    {"NothingOrderedNothingWatched", kIdle, host::GuardianTick{t(100000)}, {kIdle, {}, {}}},

    // The rig back after it stopped answering.
    {"TheRigBackWhileOrderedKeysAgain", kKeyed, host::GuardianBack{t(5000)}, {kKeyed, {GuardianAction::key}, {}}},
    {"TheRigBackWithAReleaseOwedReleases", kOwed, host::GuardianBack{t(5000)}, {kOwed, {GuardianAction::release}, {}}},
    {"TheRigBackWithNothingOfThisRunsKeyedTouchesNothing", kIdle, host::GuardianBack{t(5000)}, {kIdle, {}, {}}},

    // The terminal gone.
    {"TheTerminalGoneWithNothingOfThisRunsKeyedTheGuardianIsDone", kIdle, host::GuardianAlone{t(1000)},
     {{.heard_at = t(0), .alone_since = t(1000)}, {GuardianAction::say_done, GuardianAction::end}, {}}},
    {"TheTerminalGoneWhileKeyedReleases", kKeyed, host::GuardianAlone{t(1000)},
     {kAlone, {GuardianAction::release}, {}}},
    {"AloneTheReleaseTakenTheGuardianIsDone", kAlone, host::GuardianSet{t(1100), false, true},
     {{.heard_at = t(0), .alone_since = t(1000)}, {GuardianAction::say_done, GuardianAction::end}, {}}},
    {"AloneTheFirstFailureIsSaidAndTriedAgainSoon", kAlone, host::GuardianSet{t(1400), false, false},
     {{.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .told_unconfirmed = true,
       .retry_at = t(1650), .backoff = milliseconds(250)},
      {GuardianAction::say_unconfirmed},
      t(1650)}},
    {"AloneEachWaitIsTwiceTheOneBefore",
     {.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .told_unconfirmed = true,
      .backoff = milliseconds(250)},
     host::GuardianSet{t(1700), false, false},
     {{.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .told_unconfirmed = true,
       .retry_at = t(2200), .backoff = milliseconds(500)},
      {},
      t(2200)}},
    {"AloneTheWaitsGrowNoLongerThanTheLongest",
     {.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .told_unconfirmed = true,
      .backoff = milliseconds(8000)},
     host::GuardianSet{t(20000), false, false},
     {{.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .told_unconfirmed = true,
       .retry_at = t(28000), .backoff = milliseconds(8000)},
      {},
      t(28000)}},
    {"AloneBeforeItsTimeTheRetryWaits",
     {.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .retry_at = t(2200)},
     host::GuardianTick{t(2000)},
     {{.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .retry_at = t(2200)}, {}, t(2200)}},
    {"AloneAtItsTimeTheReleaseIsTriedAgain",
     {.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .retry_at = t(2200)},
     host::GuardianTick{t(2200)}, {kAlone, {GuardianAction::release}, {}}},
    {"AloneGivenUpWhenTheNextTryWouldBePastTheLinger",
     {.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .told_unconfirmed = true,
      .backoff = milliseconds(8000)},
     host::GuardianSet{t(85000), false, false},
     {{.may_be_keyed = true, .heard_at = t(0), .alone_since = t(1000), .told_unconfirmed = true,
       .backoff = milliseconds(8000)},
      {GuardianAction::end},
      {}}},
    {"AloneNoOrderIsTaken", kAlone, host::GuardianOrder{t(2000), true}, {kAlone, {}, {}}},
    {"AloneTheRigBackIsLeftToTheRetries", kAlone, host::GuardianBack{t(2000)}, {kAlone, {}, {}}},
    {"AloneTwiceIsAloneOnce", kAlone, host::GuardianAlone{t(2000)}, {kAlone, {}, {}}},
};

class PttGuardianKeying : public testing::TestWithParam<Row> {};

TEST_P(PttGuardianKeying, Step) {
    const Row& row = GetParam();
    // Steps are compared whole, so a field that changes without being expected fails the row too.
    EXPECT_EQ(host::guardian_transition(kTimeout, row.state, row.event), row.expected);
}

// The last argument names each test after its row, as in
// Rows/PttGuardianKeying.Step/TheTerminalHeard, where GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(Rows, PttGuardianKeying, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

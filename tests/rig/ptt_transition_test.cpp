// The keying step by step: each row a state, what happens, and the state,
// actions and next look that follow. Times are milliseconds after t(0); the
// timing is a 50 ms lead, a 20 ms tail and a 10 s timeout; the terminal's own
// release, its guardian gone, is tried again 2 s after it failed.
#include "rig/ptt_times.h"
#include "station/rig/ptt_transition.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using rigtest::kT0;
using rigtest::print_time;

// Failures name the actions and show the times as t(ms).
namespace host {

// GoogleTest finds a printer by the namespace of its argument, so this one has to live in host
// beside PttState; in the unnamed namespace below it would be passed over and a failing row would
// show raw bytes. A field added to the state should be added here too, or two states that differ
// only in it would print alike.
void PrintTo(const PttState& s, std::ostream* os) {
    *os << "{ordered " << s.ordered << ", gate_open " << s.gate_open << ", latched " << s.latched << ", may_be_keyed "
        << s.may_be_keyed << ", alone " << s.alone << ", refused " << s.refused
        << ", ending_guardian " << s.ending_guardian << ", keyed_at ";
    // The four times are optional, and one that is not set prints as a dash, which keeps it apart
    // from t(0).
    print_time(s.keyed_at, os);
    *os << ", confirmed_at ";
    print_time(s.confirmed_at, os);
    *os << ", drained_at ";
    print_time(s.drained_at, os);
    *os << ", release_again_at ";
    print_time(s.release_again_at, os);
    *os << "}";
}

void PrintTo(const PttStep& step, std::ostream* os) {
    // Indexed by the action's number, so the names must stand in the order of PttAction's
    // enumerators. A new action needs its name at the same place here; without it a failing row
    // would show a wrong name or read past the end of the array.
    static const char* const kNames[] = {"key",          "release",           "open_gate",
                                         "close_gate",   "timed_out",         "timeout_over",
                                         "guardian_released", "keying_lost",  "release_directly",
                                         "not_sent",     "end_guardian"};
    PrintTo(step.state, os);
    *os << " [";
    for (PttAction a : step.actions) *os << " " << kNames[int(a)];
    *os << " ] wake ";
    // A dash here means that the step asks for no further look by time, as in the rows whose last
    // value is {}.
    print_time(step.wake_at, os);
}

}  // namespace host

namespace {

using host::PttAction;
using host::PttLook;
using host::PttState;
using host::PttStep;

// Negative values work as well, since t(0) lies an hour into the clock: one row has the guardian
// last heard at t(-60000), a minute before the keying.
host::PttTime t(int ms) { return kT0 + std::chrono::milliseconds(ms); }

// The expected times in the rows are worked out from these three values, the lead, the tail and
// the timeout in that order. Changing one means working the rows through again: with a 50 ms lead,
// a confirmation at t(30) opens the gate at t(80).
const host::PttTiming kTiming{std::chrono::milliseconds(50), std::chrono::milliseconds(20), std::chrono::seconds(10)};

// Looks with the card playing or stopped, the line keyed through the rig.
PttLook playing(int ms, bool answering = true) {
    // Fields not named here keep their defaults. No guardian time is given, so the rows that use
    // this look alone follow the lead and the timeout without the guardian's silence coming into
    // it.
    return {.now = t(ms), .playing = true, .keys = true, .answering = answering};
}
// Drained says whether the queue has run empty, and device_drains whether the device has a queue
// of its own to allow for. In the rows the second makes the difference between a release at
// t(2220) and one at t(2020).
PttLook stopped(int ms, bool drained, bool device_drains = true) {
    return {.now = t(ms), .playing = false, .keys = true, .answering = true, .drained = drained,
            .device_drains = device_drains};
}

// A look with the guardian last heard at t(ms).
PttLook heard(PttLook look, int ms) {
    // The look comes in by value, so this changes a copy, and the helper can be wrapped round
    // playing() or stopped() inside a row.
    look.guardian_heard_at = t(ms);
    return look;
}

// Keyed at t(0); opened at the lead after the rig's confirmation at t(30).
const PttState kKeyed{.ordered = true, .may_be_keyed = true, .keyed_at = t(0)};
// The keying and the confirmation keep separate times because different waits count from them: the
// lead runs from t(30) and ends at t(80), while the timeout runs from t(0) and ends at t(10000).
// The rows copy these states when the program starts, so they must be defined above kRows.
const PttState kConfirmed{.ordered = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30)};
// The same state with the gate open. Many rows start from it, and rows where a drain is broken off
// expect exactly this state back, with drained_at cleared.
const PttState kOpen{.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30)};
// Released at the tail; the guardian has not yet said so.
const PttState kReleased{.may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30)};
// The guardian gone with the line keyed; the terminal's own release failed
// once and is tried again at t(3000).
const PttState kAloneKeyed{.may_be_keyed = true, .alone = true, .keyed_at = t(0), .release_again_at = t(3000)};

// One step on its own: nothing carries over from one row to the next, so a row must spell out the
// whole state it starts from and the whole state it expects.
struct Row {
    const char* name;
    PttState state;
    host::PttEvent event;
    PttStep expected;
};
// Without this, GoogleTest would print the bytes of the whole row as the parameter of a failing
// test.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Several waits in the rows come on top of kTiming. An unconfirmed keying is waited for 1000 ms
// and then the lead, which gives t(1050). A device with its own queue gets 200 ms before the tail,
// so a drain seen at t(2000) ends at t(2220). A queue still playing is looked at again after 5 ms.
// A guardian silent for 5000 ms while keyed is ended: heard at t(900) it is due at t(5900), which
// comes before the timeout at t(10000) and so sets the wake time.
const Row kRows[] = {
    // Keying.
    {"TheCardStartsTheLineIsKeyedAndTheGateWaitsForTheConfirmationAndLead", {}, playing(0),
     {kKeyed, {PttAction::close_gate, PttAction::key}, t(1000 + 50)}},
    {"ARigNotAnsweringIsNotWaitedForOnlyTheLead", {}, playing(0, /*answering=*/false),
     {kKeyed, {PttAction::close_gate, PttAction::key}, t(50)}},
    {"VoxKeysNothingAndLetsTheGateBe", {}, PttLook{.now = t(0), .playing = true, .keys = false}, {{}, {}, {}}},
    {"TheConfirmationIsCountedFromWhenItCame", kKeyed, host::PttConfirmed{t(30)}, {kConfirmed, {}, {}}},
    {"ARepeatedConfirmationKeepsTheFirst", kConfirmed, host::PttConfirmed{t(40)}, {kConfirmed, {}, {}}},
    {"AConfirmationWithNothingOrderedConfirmsNothing", {}, host::PttConfirmed{t(30)}, {{}, {}, {}}},
    {"ConfirmedTheGateWaitsForTheLeadAfterIt", kConfirmed, playing(60), {kConfirmed, {}, t(80)}},
    {"TheLeadAfterTheConfirmationPassedTheGateOpens", kConfirmed, playing(80),
     {kOpen, {PttAction::open_gate}, t(10000)}},
    {"NeverConfirmedTheGateOpensAfterTheBoundAndLead", kKeyed, playing(1050),
     {{.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0)}, {PttAction::open_gate}, t(10000)}},
    {"TheRigStoppingAnsweringEndsTheWaitForItsConfirmation", kKeyed, playing(60, /*answering=*/false),
     {{.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0)}, {PttAction::open_gate}, t(10000)}},
    {"OpenTheKeyingWaitsOnlyForTheTimeout", kOpen, playing(500), {kOpen, {}, t(10000)}},

    // The timeout.
    {"PastTheTimeoutReleasedTheGateOpenAndLatched", kOpen, playing(10000),
     {{.gate_open = true, .latched = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30)},
      {PttAction::release, PttAction::open_gate, PttAction::timed_out},
      {}}},
    {"LatchedTheCardPlayingOnKeysNothing", {.gate_open = true, .latched = true, .keyed_at = t(0)}, playing(12000),
     {{.gate_open = true, .latched = true, .keyed_at = t(0)}, {}, {}}},
    {"LatchedUntilTheCardStops", {.gate_open = true, .latched = true, .keyed_at = t(0)}, stopped(12000, true),
     {{.gate_open = true, .keyed_at = t(0)}, {PttAction::timeout_over}, {}}},
    {"AfterTheTimeoutTheNextTransmissionKeysAgain", {.gate_open = true, .keyed_at = t(0)}, playing(13000),
     {{.ordered = true, .may_be_keyed = true, .keyed_at = t(13000)}, {PttAction::close_gate, PttAction::key},
      t(13000 + 1050)}},

    // The drain and the tail.
    {"StoppedTheDeviceStillPlaysLookAgainSoon", kOpen, stopped(2000, /*drained=*/false), {kOpen, {}, t(2005)}},
    {"DrainedTheDeviceAllowanceAndTheTailFollow", kOpen, stopped(2000, /*drained=*/true),
     {{.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30),
       .drained_at = t(2000)},
      {},
      t(2000 + 200 + 20)}},
    {"WithoutAQueueOfTheDevicesOwnOnlyTheTail", kOpen, stopped(2000, true, /*device_drains=*/false),
     {{.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30),
       .drained_at = t(2000)},
      {},
      t(2000 + 20)}},
    {"DrainedSinceItWasFirstSeen",
     {.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30),
      .drained_at = t(2000)},
     stopped(2100, true),
     {{.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30),
       .drained_at = t(2000)},
      {},
      t(2220)}},
    {"TheTailPassedReleasedAndTheGateClosed",
     {.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30),
      .drained_at = t(2000)},
     stopped(2220, true), {kReleased, {PttAction::release, PttAction::close_gate}, {}}},
    {"TheQueueFillingAgainStartsTheDrainOver",
     {.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30),
      .drained_at = t(2000)},
     stopped(2100, false), {kOpen, {}, t(2105)}},
    {"PlayingAgainWhileDrainingStaysKeyedAndOpen",
     {.ordered = true, .gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30),
      .drained_at = t(2000)},
     playing(2100), {kOpen, {}, t(10000)}},
    {"StoppedWithNothingKeyedNothingToDo", {}, stopped(0, true), {{}, {}, {}}},

    // The guardian's word on the release.
    {"TheReleaseConfirmedNothingOfThisRunsIsKeyed", kReleased, host::PttReleaseConfirmed{},
     {{.keyed_at = t(0), .confirmed_at = t(30)}, {}, {}}},
    {"AReleaseConfirmedAfterTheNextKeyingConfirmsOnlyTheOneBefore", kKeyed, host::PttReleaseConfirmed{},
     {kKeyed, {}, {}}},
    {"TheGuardianReleasedOnItsOwnLatchedAsByTheTimeout", kOpen, host::PttGuardianReleased{},
     {{.gate_open = true, .latched = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30)},
      {PttAction::open_gate, PttAction::guardian_released},
      {}}},
    {"TheGuardianReleasedOnItsOwnWhenNothingWasOrderedChangesNothing", kReleased, host::PttGuardianReleased{},
     {kReleased, {}, {}}},

    // Keyed, the guardian is heard from.
    {"KeyedTheGuardianHeardIsWatched", kOpen, heard(playing(1000), 900), {kOpen, {}, t(5900)}},
    {"TheGuardiansSilenceCountsFromTheKeyingAtTheEarliest", {}, heard(playing(0), -60000),
     {kKeyed, {PttAction::close_gate, PttAction::key}, t(1050)}},
    {"KeyedTheGuardianSilentTooLongIsEnded", kOpen, heard(stopped(5100, false), 100),
     {{.ordered = true, .gate_open = true, .may_be_keyed = true, .ending_guardian = true, .keyed_at = t(0),
       .confirmed_at = t(30)},
      {PttAction::end_guardian},
      t(5105)}},
    {"TheSilentGuardianIsEndedOnce",
     {.ordered = true, .gate_open = true, .may_be_keyed = true, .ending_guardian = true, .keyed_at = t(0),
      .confirmed_at = t(30)},
     heard(playing(5200), 100),
     {{.ordered = true, .gate_open = true, .may_be_keyed = true, .ending_guardian = true, .keyed_at = t(0),
       .confirmed_at = t(30)},
      {},
      t(10000)}},
    {"ReleasedTheGuardianIsNotWatched", kReleased, heard(stopped(60000, true), 0), {kReleased, {}, {}}},

    // The guardian gone: nothing is keyed from now on.
    {"TheGuardianGoneWhileKeyedTheGateClosesAndTheTerminalReleasesItself", kOpen, host::PttGuardianGone{t(500)},
     {{.may_be_keyed = true, .alone = true, .keyed_at = t(0), .confirmed_at = t(30)},
      {PttAction::close_gate, PttAction::keying_lost, PttAction::release_directly},
      {}}},
    {"TheGuardianGoneWithTheReleaseConfirmedNothingToReleaseItself", {.keyed_at = t(0)},
     host::PttGuardianGone{t(500)},
     {{.alone = true, .keyed_at = t(0)}, {PttAction::close_gate, PttAction::keying_lost}, {}}},
    {"TheGuardianGoneWhileTimedOutTheTimeoutNoLongerShows",
     {.gate_open = true, .latched = true, .may_be_keyed = true, .keyed_at = t(0)}, host::PttGuardianGone{t(500)},
     {{.may_be_keyed = true, .alone = true, .keyed_at = t(0)},
      {PttAction::close_gate, PttAction::timeout_over, PttAction::keying_lost, PttAction::release_directly},
      {}}},
    {"TheTerminalsOwnReleaseMade", {.may_be_keyed = true, .alone = true, .keyed_at = t(0)},
     host::PttReleasedDirectly{t(600), true}, {{.alone = true, .keyed_at = t(0)}, {}, {}}},
    {"TheTerminalsOwnReleaseFailedIsTriedAgain", {.may_be_keyed = true, .alone = true, .keyed_at = t(0)},
     host::PttReleasedDirectly{t(1000), false}, {kAloneKeyed, {}, {}}},
    {"AloneTheReleaseWaitsForItsTime", kAloneKeyed, stopped(2000, false), {kAloneKeyed, {}, t(3000)}},
    {"AloneTheReleaseIsTriedAgainAtItsTime", kAloneKeyed, stopped(3000, false),
     {{.may_be_keyed = true, .alone = true, .keyed_at = t(0)}, {PttAction::release_directly}, {}}},
    {"AloneTheCardPlayingKeysNothingAndIsSaidNotToBeSentOnce", {.alone = true, .keyed_at = t(0)}, playing(4000),
     {{.alone = true, .refused = true, .keyed_at = t(0)}, {PttAction::not_sent}, {}}},
    {"AloneTheSameTransmissionIsNotSaidAgain", {.alone = true, .refused = true, .keyed_at = t(0)}, playing(4100),
     {{.alone = true, .refused = true, .keyed_at = t(0)}, {}, {}}},
    {"AloneTheNextTransmissionIsSaidAgain", {.alone = true, .refused = true, .keyed_at = t(0)},
     stopped(5000, true), {{.alone = true, .keyed_at = t(0)}, {}, {}}},
    {"TheGuardianGoneTwiceIsGoneOnce", {.alone = true, .keyed_at = t(0)}, host::PttGuardianGone{t(6000)},
     {{.alone = true, .keyed_at = t(0)}, {}, {}}},
    {"AloneStoppingOrdersNothing", kAloneKeyed, host::PttStop{}, {kAloneKeyed, {}, {}}},

    // The end.
    {"StoppingKeyedReleases", kOpen, host::PttStop{},
     {{.gate_open = true, .may_be_keyed = true, .keyed_at = t(0), .confirmed_at = t(30)}, {PttAction::release}, {}}},
    {"StoppingReleasedOrdersNothing", {.gate_open = true, .latched = true}, host::PttStop{},
     {{.gate_open = true, .latched = true}, {}, {}}},
};

// The fixture holds nothing, because the step under test gets its timing, state and event as
// arguments and hands back all that follows from them.
class PttTransition : public testing::TestWithParam<Row> {};

TEST_P(PttTransition, Step) {
    const Row& row = GetParam();
    // State, actions and wake time are compared as one value, so a row also fails on an action too
    // many or on a wake time that should not be set.
    EXPECT_EQ(host::ptt_transition(kTiming, row.state, row.event), row.expected);
}

// The row's name becomes part of the test's name. GoogleTest takes only letters, digits and
// underscores there and wants each name once, which is why the names are run together and a new
// row needs one of its own.
INSTANTIATE_TEST_SUITE_P(Rows, PttTransition, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The device is asked about its queue only while a transmission drains:
// before the first, it may still be being wired to the gate.
TEST(PttTransitionDrain, WatchedOnlyWhileKeyedWithTheCardStopped) {
    // The line is ordered keyed and the card has stopped: the one case of the four in which the
    // end of the queue decides the release.
    EXPECT_TRUE(host::ptt_watches_drain(kOpen, /*playing=*/false));
    EXPECT_FALSE(host::ptt_watches_drain(kOpen, /*playing=*/true));
    // The starting state, with nothing ordered, must not ask the device at all.
    EXPECT_FALSE(host::ptt_watches_drain({}, false));
    // After a timeout the gate is still open but the order to key is gone. The line was released
    // already, so no drain is waited for; this shows that the order counts and not the gate.
    EXPECT_FALSE(host::ptt_watches_drain({.gate_open = true, .latched = true}, false));
}

}  // namespace

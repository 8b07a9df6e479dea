// The push-to-talk on hamlib's in-process dummy rig: keyed before the first
// sample passes, samples held in order, released after the tail.
#include "station/rig/push_to_talk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Asks f every millisecond until it holds or the bound has passed. The clock is looked at only
// after f has failed, so f is tried at least once.
template <class F>
bool eventually(F f, std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
    auto until = Clock::now() + bound;
    while (!f()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(HostPushToTalk, KeysBeforeTheFirstSamplePassesAndReleasesAfterTheTail) {
    host::RigSettings rig;
    rig.model = host::kDummyRigModel;
    rig.ptt = host::PttMethod::cat;
    host::PttTiming timing;
    timing.lead = std::chrono::milliseconds(80);
    timing.tail = std::chrono::milliseconds(40);
    std::ostringstream err;
    host::PushToTalk ptt(rig, timing, err);
    host::TransmitGate* gate = ptt.gate();
    ASSERT_NE(gate, nullptr);
    // Stands in for the sound device's queue. It is atomic so that the test can change it while
    // the push-to-talk asks for it from another thread.
    std::atomic<size_t> device_queue{0};
    gate->device_queued = [&] { return device_queue.load(); };

    std::vector<float> device;
    auto push = [&](const float* s, size_t n) { device.insert(device.end(), s, s + n); };
    const float first[3] = {1, 2, 3}, second[2] = {4, 5};
    auto started = Clock::now();
    ptt.card_changed({{pc::CardDirection::playing, 21446}, 0});
    gate->pass(first, 3, push);
    EXPECT_TRUE(device.empty()) << "nothing reaches the device before keying and lead";
    ASSERT_TRUE(eventually([&] { return gate->open(); }));
    // The clock was started before the card began to play, so the time measured covers the whole
    // 80 ms lead.
    EXPECT_GE(Clock::now() - started, timing.lead);
    EXPECT_TRUE(ptt.status().keyed) << "keyed before the gate opened";
    gate->pass(second, 2, push);
    // The first three samples were held while the gate was shut and must come out ahead of the two
    // passed after it opened.
    EXPECT_EQ(device, (std::vector<float>{1, 2, 3, 4, 5})) << "delayed, never dropped";

    // Stopped, but the device still plays what it has: keyed until it has
    // left, then the drain and the tail.
    device_queue = 1000;
    ptt.card_changed({{pc::CardDirection::idle, 0}, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The 300 ms are far longer than the 40 ms tail, so a release that ignored the queue would
    // have shown by now.
    EXPECT_TRUE(ptt.status().keyed) << "the last samples are still in the device";
    // Taken before the queue is emptied; taken after it, a prompt release could measure shorter
    // than the drain and the tail.
    auto drained = Clock::now();
    device_queue = 0;
    ASSERT_TRUE(eventually([&] { return !ptt.status().keyed; }));
    EXPECT_GE(Clock::now() - drained, host::PushToTalk::kDeviceDrain + timing.tail);
    EXPECT_LT(Clock::now() - drained, host::PushToTalk::kDeviceDrain + timing.tail + std::chrono::milliseconds(300));
    EXPECT_EQ(err.str(), "");
}

TEST(HostPushToTalk, TheTitleShowsTheDialAsARigGroupsIt) {
    host::RigStatus s;
    s.attached = true;
    s.answering = true;
    s.dial_hz = 14063000;
    s.mode = "USB";
    EXPECT_EQ(s.title(), "14.063.000 USB");
    s.answering = false;
    EXPECT_EQ(s.title(), "14.063.000 USB (rig not answering)");
    // The dial and the mode are still set in s, but without a rig attached the title leaves them
    // out and shows only the keying's state.
    s.attached = false;
    s.timed_out = true;
    EXPECT_EQ(s.title(), "TX timed out");
    s.keying_lost = true;
    EXPECT_EQ(s.title(), "TX timed out - not keying");
}

}  // namespace

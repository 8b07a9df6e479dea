// How other threads wake the window: one event in SDL's queue however many
// reasons come before the window takes them.
#include "platform/host/window_wake.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class HostWindowWake : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // The wake events in SDL's queue, taken out.
    static int take_events(const host::WindowWake& wake) {
        SDL_PumpEvents();
        int n = 0;
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) n += wake.is_wake(e);
        return n;
    }
};

TEST_F(HostWindowWake, ManyRaisesFromManyThreadsPushOneEventUntilTheWindowTakesThem) {
    host::WindowWake wake;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wake] {
            for (int i = 0; i < 1000; ++i) wake.raise(host::WindowWake::kScreen);
        });
    for (std::thread& t : threads) t.join();
    wake.raise(host::WindowWake::kSpeaker);
    EXPECT_EQ(take_events(wake), 1);
    EXPECT_EQ(wake.take(), host::WindowWake::kScreen | host::WindowWake::kSpeaker);
    EXPECT_EQ(wake.pending(), 0u);

    // Taken: the next raise pushes again.
    wake.raise(host::WindowWake::kTitle);
    EXPECT_EQ(take_events(wake), 1);
    EXPECT_EQ(wake.take(), host::WindowWake::kTitle);
}

TEST_F(HostWindowWake, AKeptReasonHoldsBackEventsUntilItIsTaken) {
    host::WindowWake wake;
    wake.raise(host::WindowWake::kScreen);
    ASSERT_EQ(take_events(wake), 1);
    // The window waits for its next display frame to look at the screen.
    EXPECT_EQ(wake.take(host::WindowWake::kScreen), host::WindowWake::kScreen);
    wake.raise(host::WindowWake::kScreen);
    wake.raise(host::WindowWake::kProgramEnded);
    EXPECT_EQ(take_events(wake), 0) << "the window looks by itself at its next frame";
    EXPECT_EQ(wake.take(), host::WindowWake::kScreen | host::WindowWake::kProgramEnded);
    wake.raise(host::WindowWake::kScreen);
    EXPECT_EQ(take_events(wake), 1);
}

}  // namespace

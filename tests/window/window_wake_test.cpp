// How other threads wake the window: one event in SDL's queue however many
// reasons come before the window takes them (for a window on X11 the wake
// passes by SDL's queue; the window tests wait on the X server).
#include "host/window/window_wake.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class HostWindowWake : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_EVENTS); }

    // How many events SDL's queue holds (only the wake's, here).
    static int queued() {
        SDL_PumpEvents();
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // The window's wait, which hands on no wake event.
    static void wait(host::WindowWake& wake) {
        int handed = 0;
        wake.wait(0, [&](const SDL_Event&) { ++handed; });
        EXPECT_EQ(handed, 0);
        EXPECT_EQ(queued(), 0);
    }
};

TEST_F(HostWindowWake, ManyRaisesFromManyThreadsPushOneEventUntilTheWindowTakesThem) {
    host::WindowWake wake(nullptr);
    wake.raise(host::WindowWake::kSpeaker);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wake] {
            for (int i = 0; i < 1000; ++i) wake.raise(host::WindowWake::kScreen);
        });
    for (std::thread& t : threads) t.join();
    wake.raise(host::WindowWake::kSpeaker);
    EXPECT_EQ(queued(), 1);
    wait(wake);
    EXPECT_EQ(wake.take(), host::WindowWake::kScreen | host::WindowWake::kSpeaker);
    EXPECT_EQ(wake.pending(), 0u);

    // Taken: the next raise pushes again.
    wake.raise(host::WindowWake::kTitle);
    EXPECT_EQ(queued(), 1);
    wait(wake);
    EXPECT_EQ(wake.take(), host::WindowWake::kTitle);
}

TEST_F(HostWindowWake, WhatWaitsForTheNextPictureHoldsBackOnlyScreensAndStripNews) {
    host::WindowWake wake(nullptr);
    wake.raise(host::WindowWake::kScreen);
    ASSERT_EQ(queued(), 1);
    wait(wake);
    // The window waits for its next picture to look at the screen.
    EXPECT_EQ(wake.take(host::WindowWake::kScreen), host::WindowWake::kScreen);
    wake.raise(host::WindowWake::kScreen);
    wake.raise(host::WindowWake::kStrip);
    EXPECT_EQ(queued(), 0) << "the window looks by itself at its next picture";
    // The program's end and the speaker do not wait for it.
    wake.raise(host::WindowWake::kProgramEnded);
    wake.raise(host::WindowWake::kSpeaker);
    EXPECT_EQ(queued(), 1);
    wait(wake);
    EXPECT_EQ(wake.take(), host::WindowWake::kScreen | host::WindowWake::kStrip | host::WindowWake::kProgramEnded |
                               host::WindowWake::kSpeaker);
    wake.raise(host::WindowWake::kScreen);
    EXPECT_EQ(queued(), 1);
    wait(wake);
    wake.take();

    // After a picture, nothing but its time is pending: a screen waits for
    // the next one, a title does not.
    wake.pace();
    wake.raise(host::WindowWake::kScreen);
    EXPECT_EQ(queued(), 0);
    wake.raise(host::WindowWake::kTitle);
    EXPECT_EQ(queued(), 1);
    wait(wake);
    EXPECT_EQ(wake.take(), host::WindowWake::kPaced | host::WindowWake::kScreen | host::WindowWake::kTitle);
}

}  // namespace

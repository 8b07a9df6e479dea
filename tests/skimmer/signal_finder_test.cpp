// The signal finder: every Hell signal in the band found at its tone and
// followed, and nothing found for carriers, CW or noise.
#include "station/skimmer/signal_finder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/band_signal.h"

namespace {

using host::FoundSignal;
using host::SignalFinder;

struct Event {
    SignalFinder::Change change;
    FoundSignal signal;
    double at_s;
};

struct Found {
    std::vector<Event> events;
    std::vector<FoundSignal> at_end;
};

Found find(const band::Band& b, size_t block = 1000, host::SignalFinderSettings settings = {}) {
    const std::vector<float> s = band::make(b);
    SignalFinder finder(b.rate_hz, settings);
    Found run;
    finder.on_change = [&](SignalFinder::Change c, const FoundSignal& f) {
        run.events.push_back({c, f, finder.time_s()});
    };
    for (size_t at = 0; at < s.size(); at += block) finder.feed(s.data() + at, std::min(block, s.size() - at));
    run.at_end = finder.signals();
    return run;
}

size_t count(const Found& r, SignalFinder::Change c) {
    size_t n = 0;
    for (const Event& e : r.events) n += e.change == c;
    return n;
}

// Several signals at once, of different strengths and clock errors, with a
// carrier and a CW signal beside them: each Hell signal once, at its tone.
TEST(SignalFinder, FindsEachHellSignalAtItsToneAndNoCarrierOrCw) {
    band::Band b;
    b.seconds = 12;
    b.hell = {{600, 6, 0}, {1150, 15, 1500}, {1700, 3, -800}, {2450, 25, 300}};
    b.carriers = {{900, 30}};
    b.cw = {{2000, 25, 25}};
    for (int rate : {7844, 48000}) {
        SCOPED_TRACE(rate);
        b.rate_hz = rate;
        const Found r = find(b);
        ASSERT_EQ(r.at_end.size(), b.hell.size());
        for (size_t i = 0; i < b.hell.size(); ++i) {
            const double sent = b.hell[i].tone_hz * (1 + b.hell[i].ppm * 1e-6);
            EXPECT_NEAR(r.at_end[i].tone_hz, sent, 2.0) << "signal at " << b.hell[i].tone_hz;
        }
        EXPECT_EQ(count(r, SignalFinder::Change::appeared), b.hell.size()) << "each found once";
        EXPECT_EQ(count(r, SignalFinder::Change::gone), 0u);
    }
}

// A signal that starts and ends within the recording appears soon after it
// starts, and goes a hold's time after it ends; one there all along stays.
TEST(SignalFinder, ASignalAppearsWhenItStartsAndGoesAWhileAfterItEnds) {
    band::Band b;
    b.seconds = 30;
    b.hell = {{800, 10}, {1600, 8, 0, 6.0, 12.0}};
    host::SignalFinderSettings settings;
    settings.hold_s = 5;
    const Found r = find(b, 1000, settings);
    ASSERT_EQ(r.at_end.size(), 1u);
    EXPECT_NEAR(r.at_end[0].tone_hz, 800, 2);
    ASSERT_EQ(count(r, SignalFinder::Change::appeared), 2u);
    ASSERT_EQ(count(r, SignalFinder::Change::gone), 1u);
    for (const Event& e : r.events) {
        if (std::abs(e.signal.tone_hz - 1600) > 5) continue;
        if (e.change == SignalFinder::Change::appeared) {
            EXPECT_GT(e.at_s, 6.0);
            EXPECT_LT(e.at_s, 6.0 + 3.0) << "found within 3 s of its start";
        }
        if (e.change == SignalFinder::Change::gone) {
            EXPECT_GT(e.at_s, 12.0 + settings.hold_s);
            EXPECT_LT(e.at_s, 12.0 + settings.hold_s + 3.0) << "its average fades over a second";
        }
    }
}

// Carriers, CW at several speeds and noise alone, a minute of each: nothing.
TEST(SignalFinder, NothingIsFoundInCarriersCwOrNoise) {
    struct Case {
        const char* what;
        std::vector<band::Carrier> carriers;
        std::vector<band::Cw> cw;
        double noise;
    };
    const Case cases[] = {
        {"noise", {}, {}, 100},
        {"digital silence", {}, {}, 0},
        {"carriers", {{500, 10}, {1200, 40}, {2300, 60}}, {}, 100},
        {"CW", {}, {{700, 30, 12}, {1500, 30, 25}, {2300, 30, 40}}, 100},
        {"a carrier beside CW", {{1000, 50}}, {{1080, 40, 30}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        band::Band b;
        b.seconds = 60;
        b.noise_rms = c.noise;
        b.carriers = c.carriers;
        b.cw = c.cw;
        if (c.noise == 0)
            for (auto& k : b.carriers) k.snr_db = 0;
        const Found r = find(b, 4096);
        EXPECT_TRUE(r.events.empty()) << r.events.size() << " events, the first at "
                                      << (r.events.empty() ? 0 : r.events[0].signal.tone_hz) << " Hz";
    }
}

// Two signals closer than their width are one; far enough apart, two.
TEST(SignalFinder, SignalsCloserThanTheirWidthAreOne) {
    band::Band b;
    b.seconds = 8;
    b.hell = {{1000, 15}, {1100, 10}};
    EXPECT_EQ(find(b).at_end.size(), 1u);
    b.hell = {{1000, 15}, {1250, 10}};
    EXPECT_EQ(find(b).at_end.size(), 2u);
}

// A drifting signal is followed as one.
TEST(SignalFinder, FollowsASignalAsItDrifts) {
    band::Band b;
    b.seconds = 40;
    band::Hell h{1000, 8};
    h.drift_hz_per_s = 3;  // 120 Hz over the recording
    b.hell = {h};
    const Found r = find(b);
    ASSERT_EQ(r.at_end.size(), 1u);
    EXPECT_EQ(count(r, SignalFinder::Change::appeared), 1u);
    EXPECT_EQ(r.at_end[0].id, 1);
    EXPECT_NEAR(r.at_end[0].tone_hz, 1000 + 3 * b.seconds, 6.0) << "the tone now, a second's average behind";
    EXPECT_GT(count(r, SignalFinder::Change::moved), 10u);
}

// A strong hard-keyed signal spreads lines of its keying (multiples of the
// column rate) a kilohertz wide; none of them is taken for a signal of its
// own, whether it drifts through the band or stays.
TEST(SignalFinder, AStrongSignalsKeyingIsNotTakenForMoreSignals) {
    for (double drift : {0.0, 2.5, -1.0}) {
        SCOPED_TRACE(drift);
        band::Band b;
        b.seconds = 72;
        b.noise_rms = 300;
        band::Hell h{1000, 35};
        h.drift_hz_per_s = drift;
        b.hell = {h};
        const Found r = find(b, 4096);
        EXPECT_EQ(count(r, SignalFinder::Change::appeared), 1u);
        ASSERT_EQ(r.at_end.size(), 1u);
        EXPECT_NEAR(r.at_end[0].tone_hz, 1000 + drift * b.seconds, 6.0);
    }
}

// Blocks of any size find the same.
TEST(SignalFinder, TheBlockSizeChangesNothing) {
    band::Band b;
    b.seconds = 6;
    b.hell = {{700, 8}, {1900, 12}};
    const Found one = find(b, 1), odd = find(b, 997), big = find(b, 1 << 16);
    for (const Found* r : {&odd, &big}) {
        ASSERT_EQ(r->events.size(), one.events.size());
        for (size_t i = 0; i < one.events.size(); ++i) {
            EXPECT_EQ(r->events[i].signal.tone_hz, one.events[i].signal.tone_hz);
            EXPECT_EQ(r->events[i].at_s, one.events[i].at_s);
        }
    }
}

}  // namespace

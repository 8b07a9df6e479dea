// How fast the transmit side feeds a running playback engine on the
// simulated clock: samples a second of host time, and that as a multiple of
// the 21446 samples a second the card plays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "platform/conio.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
#include "sbcard/sbcard.h"
#include "shell/shell.h"
#include "transmit/transmit.h"

namespace {

constexpr double kRate = 21446;

struct Playback {
    std::unique_ptr<pc::Machine> machine = std::make_unique<pc::Machine>();
    dos::Boot boot;
    Playback() {
        build_rcos1();
        build_hellfreq();
        basesamplerate = int16_t(kRate);
        initdsp_tx();
    }
    ~Playback() {
        for (int n = 0; n < 8192; ++n) putdat(0);
        settxdn();
    }
};

void report(benchmark::State& state, double samples) {
    state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

// A line of ordinary text: every character 8575 samples.
void BM_Hellschsend(benchmark::State& state) {
    Playback playback;
    const char text[] = "CQ CQ DE DL1ABC/P 0123456789 THE QUICK BROWN FOX";
    double samples = 0;
    for (auto _ : state) {
        for (const char* c = text; *c; ++c) hellschsend(*c);
        samples += double(sizeof text - 1) * 8575;
    }
    report(state, samples);
}
BENCHMARK(BM_Hellschsend)->Unit(benchmark::kMillisecond);

// The identification, every tone sample a sine evaluated as it is sent.
void BM_Cwid(benchmark::State& state) {
    Playback playback;
    snprintf(callsign, sizeof callsign, "%s", "DL1ABC/P");
    // The producer stays one half ahead of the card, so over many runs the
    // samples produced are the samples the card played in the PC's time.
    const pc::Nanos start = playback.machine->now();
    for (auto _ : state) cwid();
    report(state, double(playback.machine->now() - start) * kRate / double(pc::kNanosPerSecond));
}
BENCHMARK(BM_Cwid)->Unit(benchmark::kMillisecond);

}  // namespace

// The sound card and the DMA controllers on the simulated clock: a minute of
// the program's capture (7844 Hz, 256-sample blocks) and of its playback
// (21446 Hz, 4096-sample blocks), every block interrupt handled and
// acknowledged, in samples per second of host time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "platform/pc/machine.h"

namespace {

struct Sine : pc::InputJack {
    double phase = 0;
    void read(int rate_hz, float* out, size_t count) override {
        const double step = 2 * M_PI * 857.8 / rate_hz;
        for (size_t i = 0; i < count; ++i, phase += step) out[i] = float(12000 * std::sin(phase));
    }
};

struct Sink : pc::OutputJack, pc::ConverterTap {
    double sum = 0;
    void write(int, const float* s, size_t count) override {
        for (size_t i = 0; i < count; ++i) sum += s[i];
    }
    void converted(int, const int16_t* s, size_t count) override {
        for (size_t i = 0; i < count; ++i) sum += s[i];
    }
};

void isr() {
    pc::Machine& m = pc::Machine::current();
    m.out(0x224, 0x82);
    if (m.in(0x225) & 0x02) m.in(0x22F);
    m.out(0x20, 0x20);
}

void dsp(pc::Machine& m, uint8_t b) {
    while (m.in(0x22C) & 0x80) m.idle();
    m.out(0x22C, b);
}

// The transfer's buffer at 0x2C000 (channel 5, page 2, word 0x6000) holds a
// tone for playback, as the program's does: a PC playing silence with its
// screen standing still has nothing more to do, and switches off.
void play_a_tone(pc::Machine& m, uint32_t samples) {
    uint8_t* buffer = m.memory.at(0x2C000u);
    for (uint32_t i = 0; i < samples; ++i) {
        const auto v = uint16_t(int16_t(std::lround(12000 * std::sin(2 * M_PI * 857.8 * i / 21446))));
        buffer[2 * i] = uint8_t(v);
        buffer[2 * i + 1] = uint8_t(v >> 8);
    }
}

// One minute of a transfer as the program sets it up on channel 5.
int64_t run_minute(bool capture, int rate_hz, uint16_t block, Sink& sink) {
    pc::MachineConfig config;
    auto jack = std::make_shared<Sine>();
    auto out = std::shared_ptr<Sink>(&sink, [](Sink*) {});
    config.input = jack;
    config.output = out;
    config.tap = out;
    pc::Machine m(std::move(config));
    if (!capture) play_a_tone(m, 2u * block);
    m.out(0x226, 1);
    m.out(0x226, 0);
    while (!(m.in(0x22E) & 0x80)) m.idle();
    m.in(0x22A);
    m.cpu.vectors[0x0D] = isr;
    m.out(0x21, uint8_t(m.in(0x21) & ~0x20));
    m.out(0x224, 0x43);
    m.out(0x225, 0x01);
    dsp(m, 0x41);
    dsp(m, uint8_t(rate_hz >> 8));
    dsp(m, uint8_t(rate_hz));
    const uint32_t words = 2u * block;
    m.out(0xD4, 0x05);
    m.out(0xD8, 0);
    m.out(0xD6, capture ? 0x55 : 0x59);
    m.out(0xC4, 0x00);
    m.out(0xC4, 0x60);
    m.out(0xC6, uint8_t(words - 1));
    m.out(0xC6, uint8_t((words - 1) >> 8));
    m.out(0x8B, 0x02);
    m.out(0xD4, 0x01);
    dsp(m, capture ? 0xBE : 0xB6);
    dsp(m, 0x10);
    dsp(m, uint8_t(block - 1));
    dsp(m, uint8_t((block - 1) >> 8));
    m.wait_until(m.now() + pc::seconds(60));
    return int64_t(rate_hz) * 60;
}

// A minute of capture or of playback at the program's rate and block size.
void BM_CardMinute(benchmark::State& state, bool capture, int rate_hz, uint16_t block) {
    Sink sink;
    int64_t samples = 0;
    for (auto _ : state) samples += run_minute(capture, rate_hz, block, sink);
    benchmark::DoNotOptimize(sink.sum);
    state.SetItemsProcessed(samples);
    state.counters["ns_per_sample"] = benchmark::Counter(double(samples) * 1e-9,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_CardMinute, Capture, true, 7844, 256)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CardMinute, Playback, false, 21446, 4096)->Unit(benchmark::kMillisecond);

}  // namespace

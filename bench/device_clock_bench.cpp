// What the machine's clock costs the program on the receive screen, where
// the machine looks at the time about 7500 times a second (counted with the
// window open, receiving live) and each look reads the pace. The pace here
// is a capture device's, counted as SDL's callback thread counts it: 4096
// frames at 48 kHz every 85 ms, on a thread of its own.
//   BM_DeviceClockLook: one look as the machine makes it.
//   BM_DeviceStreamCount: the count read as one, a part of each look.
//   BM_GetdatDevicePaced: the receiver's capture loop (getdat at 7844 Hz,
//   every second sample) for 10 seconds on a PC paced by that device; the
//   figure is the process's CPU time (getrusage) as a share of one core
//   over the wall time: `cpu_percent`.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "host/audio/device_clock.h"
#include "platform/conio.h"
#include "platform/pc/machine.h"
#include "platform/power.h"
#include "sbcard/sbcard.h"

namespace {

class CountingDevice {
public:
    explicit CountingDevice(std::shared_ptr<host::DeviceStream> stream) : stream_(std::move(stream)) {
        thread_ = std::thread([this] {
            while (!done_.load()) {
                stream_->advance(4096);
                std::this_thread::sleep_for(std::chrono::milliseconds(85));
            }
        });
    }
    ~CountingDevice() {
        done_.store(true);
        thread_.join();
    }

private:
    std::shared_ptr<host::DeviceStream> stream_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Pace {
    std::shared_ptr<host::WakeSignal> signal = std::make_shared<host::WakeSignal>();
    std::shared_ptr<host::DeviceStream> capture = std::make_shared<host::DeviceStream>(48000, signal);
    std::shared_ptr<host::DeviceStream> playback = std::make_shared<host::DeviceStream>(48000, signal);
    std::shared_ptr<pc::Publication> publication = std::make_shared<pc::Publication>();
    std::shared_ptr<host::DevicePace> pace = std::make_shared<host::DevicePace>(capture, playback, signal, publication);
    CountingDevice device{capture};
};

void BM_DeviceClockLook(benchmark::State& state) {
    Pace p;
    host::DeviceClock clock(p.pace);
    for (auto _ : state) benchmark::DoNotOptimize(clock.now());
}
BENCHMARK(BM_DeviceClockLook);

void BM_DeviceStreamCount(benchmark::State& state) {
    Pace p;
    for (auto _ : state) benchmark::DoNotOptimize(p.capture->count());
}
BENCHMARK(BM_DeviceStreamCount);

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

void BM_GetdatDevicePaced(benchmark::State& state) {
    constexpr int kSeconds = 10;
    for (auto _ : state) {
        Pace p;
        pc::MachineConfig config;
        config.clock = std::make_unique<host::DeviceClock>(p.pace);
        pc::Machine m(std::move(config));
        dos::Boot boot;
        basesamplerate = 7844;
        decim = 2;
        initdsp_rx();
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        long sum = 0;
        for (int n = 0; n < 3922 * kSeconds; ++n) sum += getdat();
        const double cpu = cpu_seconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        benchmark::DoNotOptimize(sum);
        setrxdn();
        restore_interrupt_line();
        state.counters["cpu_percent"] = 100 * cpu / wall;
        state.counters["wall_s"] = wall;
    }
}
BENCHMARK(BM_GetdatDevicePaced)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

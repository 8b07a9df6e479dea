// What the machine's clock costs the program on the receive screen. There
// the machine looks at the time about 7500 times a second, and the pace is
// read about 500 times (counted with the window open, receiving live). The
// pace here is a capture device's, counted as SDL's callback thread counts
// it: 4096 frames at 48 kHz every 85 ms, on a thread of its own.
//   BM_DeviceClockLook: one look as the machine makes it.
//   BM_DevicePaceNow: one reading of the pace, which every look would cost
//   if each look read it.
//   BM_DeviceStreamCount: the count read as one, a part of each reading.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "host/audio/device_clock.h"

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

void BM_DevicePaceNow(benchmark::State& state) {
    Pace p;
    for (auto _ : state) benchmark::DoNotOptimize(p.pace->now());
}
BENCHMARK(BM_DevicePaceNow);

void BM_DeviceStreamCount(benchmark::State& state) {
    Pace p;
    for (auto _ : state) benchmark::DoNotOptimize(p.capture->count());
}
BENCHMARK(BM_DeviceStreamCount);

}  // namespace

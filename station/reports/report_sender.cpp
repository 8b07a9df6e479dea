/*
 * Sends reception reports from a thread of its own, so that heard() does not wait for the network.
 * mutex_ guards reports_ and stop_, which callers and run() share, and wake_ tells run() that
 * either may have changed. Destruction stops the thread after a last flush of what still waits.
 */
#include "station/reports/report_sender.h"

#include <chrono>
#include <random>

namespace host {

namespace {

int64_t utc_now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ReportSender::ReportSender(const ReportSettings& settings, std::ostream& err)
    : err_(err),
      socket_(settings.collector_host, settings.collector_port),
      collector_(settings.collector_host + ":" + std::to_string(settings.collector_port)),
      reports_(settings.receiver, std::random_device{}(), utc_now_s()),
      thread_([this] { run(); }) {}

ReportSender::~ReportSender() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that run() cannot miss the wake-up between testing stop_ and
        // starting to wait.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ReportSender::heard(const std::string& call, uint32_t frequency_hz, int64_t heard_s) {
    {
        std::lock_guard lock(mutex_);
        // The rules go by the present time, while heard_s only travels in the record.
        reports_.heard(SenderRecord{call, frequency_hz, heard_s}, utc_now_s());
    }
    wake_.notify_all();
}

void ReportSender::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        const int64_t due = reports_.next_due_s();
        const int64_t now = utc_now_s();
        if (due <= now) {
            std::vector<std::vector<uint8_t>> datagrams = reports_.due(now);
            // Unlocked while sending, so heard() can add calls meanwhile; the loop then looks at
            // stop_ and the next due time afresh.
            lock.unlock();
            send(datagrams);
            lock.lock();
            continue;
        }
        // The rules run on the wall clock; waking at least once a minute
        // keeps a send on time when that clock is set while waiting.
        const int64_t wait_s = std::min<int64_t>(due - now, 60);
        wake_.wait_for(lock, std::chrono::seconds(wait_s));
    }
    std::vector<std::vector<uint8_t>> datagrams = reports_.flush(utc_now_s());
    lock.unlock();
    send(datagrams);
}

void ReportSender::send(const std::vector<std::vector<uint8_t>>& datagrams) {
    for (const std::vector<uint8_t>& d : datagrams) {
        const std::string why = socket_.send(d);
        // Only the first of a row of failures is printed; a successful send clears failing_, so a
        // later failure is printed again.
        if (!why.empty() && !failing_) err_ << "reception reports: " << why << " (" << collector_ << ")\n";
        failing_ = !why.empty();
    }
}

}  // namespace host

#include "station/tape/tape_writer.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace host {

TapeWriter::TapeWriter(Target target, TapeInfo info, bool durable, bool go_on)
    : target_(std::move(target)), info_(std::move(info)), durable_(durable), go_on_(go_on), thread_([this] { run(); }) {}

TapeWriter::~TapeWriter() { finish(); }

std::string TapeWriter::hour_file_name(TapeTime t) {
    std::string date = date_text(t), clock = clock_text(t);
    return "zavuziza-" + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + "-" + clock.substr(0, 2) + ".png";
}

void TapeWriter::line(TapeLine&& line) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return queue_.size() < kMaxQueued || stop_; });
    queue_.push_back(std::move(line));
    cv_.notify_all();
}

void TapeWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> TapeWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void TapeWriter::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        cv_.wait(lock, [&] { return !queue_.empty() || stop_; });
        if (queue_.empty()) return;
        TapeLine line = std::move(queue_.front());
        queue_.pop_front();
        cv_.notify_all();
        lock.unlock();
        try {
            write(line);
            if (on_written) on_written(line);
        } catch (const TapeError& e) {
            lock.lock();
            const bool first = !error_;
            if (first) error_ = e.what();
            lock.unlock();
            if (first) std::cerr << "zavuziza: " << e.what() << '\n';
        }
        lock.lock();
    }
}

void TapeWriter::write(const TapeLine& line) {
    if (!target_.dir.empty()) {
        const std::string path = (std::filesystem::path(target_.dir) / hour_file_name(line.start)).string();
        if (!file_ || file_->path() != path) file_.reset();
    }
    bool first = false;
    if (!file_) {
        const std::string path =
            target_.dir.empty() ? target_.file
                                : (std::filesystem::path(target_.dir) / hour_file_name(line.start)).string();
        file_ = go_on_ ? TapePngFile::continuing(path, info_, line.start, durable_)
                       : std::make_unique<TapePngFile>(path, info_, line.start, durable_);
        first = file_->rows_continued() == 0;
    }
    const int64_t day = day_number(line.start);
    const bool show_date = !line.start.relative && (first || day != last_day_);
    last_day_ = day;
    TapeImage::render(line, show_date, rows_);
    file_->append(rows_);
}

}  // namespace host

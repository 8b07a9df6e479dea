#include "station/tape/tape_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace host {

namespace {

// New files beside a tape changed under its writer: NAME-2.png and on.
constexpr int kMaxBeside = 1000;

std::optional<TapeLock> hold(const TapeWriter::Target& target) {
    if (!target.file.empty()) return TapeLock(target.file);
    if (!target.dir.empty() && target.tag.empty()) return TapeLock::folder(target.dir);
    return std::nullopt;
}

// The first of NAME-2.png, NAME-3.png... where nothing is.
std::string free_name_beside(const std::string& path) {
    const std::filesystem::path p(path);
    for (int n = 2; n <= kMaxBeside; ++n) {
        const std::string name =
            (p.parent_path() / (p.stem().string() + "-" + std::to_string(n) + p.extension().string())).string();
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
    throw TapeError("tape " + path + ": no free name beside it for a new file");
}

}  // namespace

TapeWriter::TapeWriter(Target target, TapeInfo info, bool durable, bool go_on, std::chrono::milliseconds save_every)
    : target_{follow_tape_links(target.file), std::move(target.dir), std::move(target.tag)},
      info_(std::move(info)),
      durable_(durable),
      go_on_(go_on),
      save_every_(save_every),
      saved_at_(std::chrono::steady_clock::now()),
      held_(hold(target_)),
      thread_([this] { run(); }) {}

TapeWriter::~TapeWriter() { finish(); }

std::string TapeWriter::hour_file_name(TapeTime t, const std::string& tag) {
    std::string date = date_text(t), clock = clock_text(t);
    return "zavuziza-" + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + "-" + clock.substr(0, 2) +
           (tag.empty() ? "" : "-" + tag) + ".png";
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
    // Written to the end: the tape is let go.
    file_.reset();
    file_lock_.reset();
    held_.reset();
}

std::optional<std::string> TapeWriter::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::vector<std::string> TapeWriter::notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

void TapeWriter::say(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        notices_.push_back(text);
    }
    std::cerr << "zavuziza: " << text << '\n';
}

void TapeWriter::failed(const TapeError& e) {
    std::unique_lock lock(mutex_);
    const bool first = !error_;
    if (first) error_ = e.what();
    lock.unlock();
    if (first) std::cerr << "zavuziza: " << e.what() << '\n';
}

void TapeWriter::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        cv_.wait(lock, [&] { return !queue_.empty() || stop_; });
        if (queue_.empty()) break;
        TapeLine line = std::move(queue_.front());
        queue_.pop_front();
        cv_.notify_all();
        lock.unlock();
        try {
            write(line);
        } catch (const TapeError& e) {
            failed(e);
        }
        tell_written();
        lock.lock();
    }
    lock.unlock();
    // The end: the last version holds every line.
    try {
        if (file_ && !unsaved_.empty()) save();
    } catch (const TapeError& e) {
        failed(e);
    }
    tell_written();
}

void TapeWriter::tell_written() {
    if (on_written)
        for (const TapeLine& line : saved_) on_written(line);
    saved_.clear();
}

void TapeWriter::write(const TapeLine& line) {
    const std::string named = target_.dir.empty()
                                  ? target_.file
                                  : (std::filesystem::path(target_.dir) / hour_file_name(line.start, target_.tag)).string();
    if (file_ && named != named_) {
        // The hour's file is done: its last version, before the next file.
        try {
            if (!unsaved_.empty()) save();
        } catch (const TapeError& e) {
            failed(e);
        }
        unsaved_.clear();
        file_.reset();
        file_lock_.reset();
    }
    if (!file_) {
        open(named, line.start, /*may_go_on=*/true);
        named_ = named;
    }
    append(line);
}

void TapeWriter::save() {
    try {
        file_->save();
    } catch (const TapeDisplaced& displaced) {
        // What is at the path now is someone else's: moved or removed, the
        // tape starts again where it was; changed, beside it. Every line
        // not yet saved goes onto the new file.
        const std::string path = displaced.gone ? file_->path() : free_name_beside(file_->path());
        file_.reset();
        file_lock_.reset();
        say(std::string(displaced.what()) + "; the tape goes on in a new file " + path);
        std::vector<TapeLine> lines = std::move(unsaved_);
        unsaved_.clear();
        open(path, lines.front().start, /*may_go_on=*/false);
        for (const TapeLine& line : lines) {
            rows_.clear();
            add_rows(line);
            file_->add(rows_);
        }
        unsaved_ = std::move(lines);
        file_->save();
    }
    saved_.insert(saved_.end(), std::make_move_iterator(unsaved_.begin()), std::make_move_iterator(unsaved_.end()));
    unsaved_.clear();
    saved_at_ = std::chrono::steady_clock::now();
}

void TapeWriter::open(const std::string& path, TapeTime start, bool may_go_on) {
    const std::string real = follow_tape_links(path);
    // The tape named at the start is held from then on.
    std::optional<TapeLock> lock;
    if (real != target_.file) lock.emplace(real);
    // A recording decoded again replaces the tape of its own lines alone;
    // another's lines on it (another recording of the hour, a station's)
    // are gone on with, and so never lost.
    const std::string own = tape_text_of(info_.source);
    const bool go_on = may_go_on && (go_on_ || tape_text(real, "Source").value_or(own) != own);
    file_ = go_on ? TapePngFile::continuing(real, info_, start, durable_)
                  : std::make_unique<TapePngFile>(real, info_, start, durable_);
    file_lock_ = std::move(lock);
    session_break_.reset();
    if (file_->rows_continued() > 0) session_break_ = session_break(start);
}

// The separator between the lines found on a tape gone on with and the
// first new line: from the last line's start (its margin's time), as the
// receive screen entered again has one from its session's end.
TapeLine TapeWriter::session_break(TapeTime first_new) const {
    TapeLine s;
    s.kind = TapeLine::Kind::separator;
    s.start = file_->last_line_start().value_or(first_new);
    s.end = first_new;
    s.reason = "new session";
    return s;
}

void TapeWriter::append(const TapeLine& line) {
    rows_.clear();
    // One version with both: the separator never stands without the line
    // it leads to, nor goes twice onto a tape that failed to write.
    if (session_break_) {
        add_rows(*session_break_);
        session_break_.reset();
    }
    add_rows(line);
    file_->add(rows_);
    unsaved_.push_back(line);
    if (save_every_.count() == 0 || std::chrono::steady_clock::now() - saved_at_ >= save_every_) save();
}

void TapeWriter::add_rows(const TapeLine& line) {
    const bool first = file_->rows() == 0 && rows_.empty();
    const int64_t day = day_number(line.start);
    const bool show_date = !line.start.relative && (first || day != last_day_);
    last_day_ = day;
    TapeImage::render(line, show_date, line_rows_);
    rows_.insert(rows_.end(), line_rows_.begin(), line_rows_.end());
}

}  // namespace host

#pragma once
// Where the tape's lines go: one PNG file, or one file per UTC hour in a
// directory; written on a thread of its own so that neither compression nor
// the disk ever holds up the PC.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "station/tape/tape.h"
#include "station/tape/tape_png.h"

namespace host {

class TapeWriter {
public:
    // Lines waiting for the disk, at most: about 2 minutes of receiving. A
    // program thread that finds the queue full waits, so no line is lost.
    static constexpr size_t kMaxQueued = 8;

    // `file`: every line to this PNG. `dir`: DIR/zavuziza-YYYYMMDD-HH.png by
    // each line's start.
    struct Target {
        std::string file;
        std::string dir;
    };
    // `go_on`: a tape already at the target is continued (a live station
    // started again); otherwise it is replaced (a recording decoded again).
    TapeWriter(Target target, TapeInfo info, bool durable, bool go_on = false);
    ~TapeWriter();
    TapeWriter(const TapeWriter&) = delete;
    TapeWriter& operator=(const TapeWriter&) = delete;

    // The tape's sink: hands the line to the writing thread.
    void line(TapeLine&& line);
    // Writes everything queued and stops the thread. Idempotent.
    void finish();
    // The first failure to write, if any (it is also said once on
    // standard error; the next line tries again).
    std::optional<std::string> error() const;
    // Called on the writing thread after each line is on disk.
    std::function<void(const TapeLine&)> on_written;

    // The file name for a line starting at `t` in a tape directory.
    static std::string hour_file_name(TapeTime t);

private:
    void run();
    void write(const TapeLine& line);

    Target target_;
    TapeInfo info_;
    bool durable_;
    bool go_on_;
    std::unique_ptr<TapePngFile> file_;
    int64_t last_day_ = -2;
    std::vector<uint32_t> rows_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<TapeLine> queue_;
    bool stop_ = false;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::thread thread_;
};

}  // namespace host

#pragma once
// Where the tape's lines go: one PNG file, or one file per UTC hour in a
// directory; written on a thread of its own so that neither compression nor
// the disk ever holds up the PC.
//
// The writer holds its tape (or its folder) for as long as it writes
// (TapeLock), and writes only over its own last version: a tape moved or
// removed under it goes on in a new file at its path, a tape changed by
// something else goes on in a new file beside it, and either is said once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "station/tape/tape.h"
#include "station/tape/tape_lock.h"
#include "station/tape/tape_png.h"

namespace host {

class TapeWriter {
public:
    // Lines waiting for the disk, at most: about 2 minutes of receiving. A
    // program thread that finds the queue full waits, so no line is lost.
    static constexpr size_t kMaxQueued = 8;

    // `file`: every line to this PNG (a symbolic link: to the file it leads
    // to). `dir`: DIR/zavuziza-YYYYMMDD-HH.png by each line's start, or
    // DIR/zavuziza-YYYYMMDD-HH-TAG.png with a `tag` (a skimmer's receiver
    // names its files by its tone): then each file is held while written,
    // not the folder, which the receivers beside it write too.
    struct Target {
        std::string file;
        std::string dir;
        std::string tag = "";
    };
    // `go_on`: a tape already at the target is continued (a live station
    // started again); otherwise it is replaced when its Source is this
    // recording alone (a recording decoded again) and continued when it
    // holds another's lines (another recording of the same hour file). A
    // tape continued gets a "new session" separator before the new lines.
    // Throws TapeError when another writer holds the tape or the folder.
    //
    // `save_every`: zero, a new version of the file after every line; else
    // the lines go onto the file in memory and a version is saved at the
    // first line this long after the last version, when the hour's file is
    // done, and at the end (a recording, which can be received again: a
    // crash loses at most this long's work, and the file on disk is still
    // always a whole tape). The bytes of the file at the end are the same.
    TapeWriter(Target target, TapeInfo info, bool durable, bool go_on = false,
               std::chrono::milliseconds save_every = std::chrono::milliseconds(0));
    ~TapeWriter();
    TapeWriter(const TapeWriter&) = delete;
    TapeWriter& operator=(const TapeWriter&) = delete;

    // The tape's sink: hands the line to the writing thread.
    void line(TapeLine&& line);
    // Writes everything queued, stops the thread and lets the tape go.
    // Idempotent.
    void finish();
    // The first failure to write, if any (it is also said once on
    // standard error; the next line tries again).
    std::optional<std::string> error() const;
    // What the writer said besides errors (also on standard error): a tape
    // moved, removed or changed under it, and where it went on.
    std::vector<std::string> notices() const;
    // Called on the writing thread after each line is on disk (in the
    // version that holds it).
    std::function<void(const TapeLine&)> on_written;

    // The file name for a line starting at `t` in a tape directory.
    static std::string hour_file_name(TapeTime t, const std::string& tag = "");

private:
    void run();
    void write(const TapeLine& line);
    void open(const std::string& path, TapeTime start, bool may_go_on);
    TapeLine session_break(TapeTime first_new) const;
    void append(const TapeLine& line);
    // The lines added since the last version saved, now on disk; a tape
    // displaced under the writer goes on as write says, with all of them.
    void save();
    // The lines just saved, to on_written.
    void tell_written();
    void add_rows(const TapeLine& line);
    void say(const std::string& text);
    // The first error is kept and said once.
    void failed(const TapeError& e);

    Target target_;
    TapeInfo info_;
    bool durable_;
    bool go_on_;
    std::chrono::milliseconds save_every_;
    std::chrono::steady_clock::time_point saved_at_;
    std::vector<TapeLine> unsaved_;  // added to file_, not yet in a version on disk
    std::vector<TapeLine> saved_;    // just saved, for on_written
    // The tape file or the folder, from the start (before the thread).
    std::optional<TapeLock> held_;
    std::unique_ptr<TapePngFile> file_;
    std::string named_;                   // the file's path before a new file beside it
    std::optional<TapeLock> file_lock_;   // the file's, when held_ is not it
    int64_t last_day_ = -2;
    std::vector<uint32_t> rows_;       // what goes onto the tape in one version
    std::vector<uint32_t> line_rows_;  // one line of it
    // Before the first new line of a tape gone on with.
    std::optional<TapeLine> session_break_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<TapeLine> queue_;
    bool stop_ = false;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::vector<std::string> notices_;
    std::thread thread_;
};

}  // namespace host

#pragma once
// The reader's text on disk: a line for each tape line,
//   2024-03-01T14:05:17Z<TAB>857.8<TAB>CQ CQ DE AB1CD AB1CD K
// (the time of the line's first column as the tape stamps it, the tone
// listened on, the text). Written like the tape: each new version goes to a
// temporary file beside it that then replaces it, so that a reader of the
// file never sees half a version; a symbolic link is followed once, at the
// start. With a folder, one file per UTC hour, named as the hour's tape
// with .txt for .png.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "station/reader/read_line.h"

namespace host {

// The line as the file holds it, without its newline.
std::string read_line_text(const ReadLine& line);

class ReadTextFile {
public:
    struct Target {
        std::string file;  // every line here
        std::string dir;   // else DIR/zavuziza-YYYYMMDD-HH.txt by each line's start
        std::string tag = "";  // ...-HH-TAG.txt, as its tape (a skimmer's receiver's)
    };
    // `go_on`: lines already in a file are kept (a live station started
    // again); else a file is started afresh. `durable`: each version is
    // flushed to the disk before it replaces the last. `save_every`: zero,
    // a version after every line; else one at the first line this long
    // after the last, when the hour's file is done, and at finish (a
    // recording, which can be read again: a crash loses at most this
    // long's work, and the file on disk is always whole).
    ReadTextFile(Target target, bool go_on, bool durable,
                 std::chrono::milliseconds save_every = std::chrono::milliseconds(0));

    // The sink: the line goes into its file.
    void line(const ReadLine& line);
    // Every line on disk.
    void finish();
    // The first failure to write, if any (also said once on standard error;
    // the next line tries again, losing nothing).
    std::optional<std::string> error() const { return error_; }

    // The text file of the tape at `tape_path`: its .png made .txt.
    static std::string beside_tape(const std::string& tape_path);

private:
    struct File {
        std::string path;  // links followed
        std::string text;
        bool unsaved = false;  // lines not yet in a version on disk
    };
    File& file_for(const ReadLine& line);
    void write(File& f);

    Target target_;
    bool go_on_, durable_;
    std::chrono::milliseconds save_every_;
    std::chrono::steady_clock::time_point saved_at_ = std::chrono::steady_clock::now();
    std::map<std::string, File> files_;  // by the name asked
    std::optional<std::string> error_;
    bool said_ = false;
};

}  // namespace host

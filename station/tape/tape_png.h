#pragma once
// The tape as a PNG file that grows by a line at a time.
//
// Layout: 680 dots wide, 56 rows a line: the line's 55 rows of band at
// x 80..679 and a margin x 0..79, then a row of grey (64,64,64). The margin
// shows, in the 8x8 font, white on black, the UTC time of the line's first
// column at the line's row 4, the rig's dial in kHz at row 16 (when a rig is
// attached), the date at row 28 (on a file's first line and the first
// after midnight) and the tone listened on at row 40 ("1199.7 Hz": the
// Tone text says only the tone the file started with). A separator line is dark red (96,0,0) with its reason and
// times.
//
// The file is replaced after every line by a whole new file (written beside
// it as .NAME.tmp, flushed, renamed over it), so a reader or a crash sees
// either the old tape or the new one, never half a line. The image data is one deflate
// stream flushed to a byte boundary after each line: the lines already on
// disk are copied into the new file as they stand (no line is kept in
// memory or compressed twice), and each version is closed with an empty
// final block and the stream's checksum. Writing the whole picture again
// with a library at every line would cost about 200 ms a line over an
// hour's file (400 ms at its end), 1.3 % of a core at a line every 15 s;
// this costs about 1 ms a line (bench/tape_png_bench.cpp).
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/tape/tape.h"
#include "station/tape/tape_error.h"
#include "station/tape/tape_path.h"

namespace host {

// What the PNG's text chunks say besides the start time.
struct TapeInfo {
    std::string source;     // the device or file received
    std::string call_sign;  // the station's, from CALLSIGN.TXT
    std::string tone;       // the tone received, "857.84 Hz"
    std::string software;   // the program's name and version
};

// A text chunk's value as the tape holds it.
std::string tape_text_of(const std::string& value);

struct TapeImage {
    static constexpr int kMargin = 80;
    static constexpr int kWidth = kMargin + TapeLine::kBandWidth;     // 680
    static constexpr int kLineRows = TapeLine::kBandRows + 1;         // 56: the band and a grey row
    static constexpr int kTimeRow = 4, kDialRow = 16, kDateRow = 28, kToneRow = 40;
    static constexpr uint32_t kSeparatorGrey = 0x404040;
    static constexpr uint32_t kSessionRed = 0x600000;
    static constexpr uint32_t kText = 0xFFFFFF;

    // One line as 56 rows of 680 dots of 0x00RRGGBB.
    static void render(const TapeLine& line, bool show_date, std::vector<uint32_t>& out);
};

class TapePngFile {
public:
    // Starts a new tape at `path` (an old tape there is replaced when the
    // first line is written). `durable`: each version is flushed to the
    // disk before it replaces the last, so that a power cut keeps it too.
    // Throws TapeError when what is there is not a tape of this terminal
    // (tape_file_refusal).
    TapePngFile(std::string path, TapeInfo info, TapeTime start, bool durable);
    // Goes on with the tape at `path` when there is one (a station started
    // again within the hour, another recording of the hour): its lines are
    // read back and the new ones follow them; its Source text names this
    // source too. Throws TapeError when the file there is not a tape.
    static std::unique_ptr<TapePngFile> continuing(std::string path, TapeInfo info, TapeTime start, bool durable);
    ~TapePngFile();
    TapePngFile(const TapePngFile&) = delete;
    TapePngFile& operator=(const TapePngFile&) = delete;

    // Appends rows of 680 dots and replaces the file. Throws TapeError;
    // TapeDisplaced, having written nothing, when the file at the path is
    // not the one this object last left there (or found there at its start).
    void append(const std::vector<uint32_t>& rows);
    // Rows kept from the file that was there, or 0.
    int64_t rows_continued() const { return rows_continued_; }
    // When the last of those lines started, as its margin shows; nothing
    // when none was kept or its margin shows no time.
    std::optional<TapeTime> last_line_start() const { return last_line_start_; }
    const std::string& path() const { return path_; }
    int64_t rows() const { return rows_; }

private:
    std::vector<uint8_t> header() const;
    // Compresses rows into pending_.
    void compress(const std::vector<uint32_t>& rows);
    int open_own_version() const;
    void replace();

    std::string path_;
    TapeInfo info_;
    std::string start_text_;
    bool durable_;
    z_stream zs_{};
    bool zs_open_ = false;
    uLong adler_ = 0;
    int64_t rows_ = 0;
    int64_t rows_continued_ = 0;
    std::optional<TapeTime> last_line_start_;
    std::vector<uint8_t> previous_row_;  // filtered against by the next row
    // A line's rows as bytes, one of them before filtering, and compressed.
    std::vector<uint8_t> raw_, row_, compressed_;
    // Where the finished lines' image chunks are in the file on disk.
    int64_t body_offset_ = 0, body_bytes_ = 0;
    std::vector<uint8_t> pending_;  // image chunks not yet on disk
    // The file at path_ as this object last saw it: found there at the
    // start, or its own last version; nothing when the path was free.
    std::optional<FileIdentity> on_disk_;
};

}  // namespace host

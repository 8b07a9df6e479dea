/*
 * Keeps the tape's last lines as ready-made messages and records what has changed for each page to
 * fetch. line() renders and encodes a finished line, read() attaches text to it by its start time,
 * and either may come first: text without its line waits in early_. Both raise serial_, and
 * since() compares a page's last serial with the two marks on each line to send a picture, a text
 * or both. painting() encodes the unfinished line under the number it will have when kept, so that
 * the page can replace it.
 */
#include "host/web/tape_scroll_back.h"

#include <algorithm>
#include <unordered_map>

#include "station/tape/tape_png.h"

namespace host {

namespace {

void put16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

}  // namespace

// Depends on its arguments alone and needs no lock. `rows` holds the dots row after row, and
// `width` must not be 0, as the height is found by dividing by it.
std::string TapeScrollBack::encode(uint64_t number, const std::vector<uint32_t>& rows, int width, bool painting) {
    const int height = int(rows.size() / size_t(width));
    std::unordered_map<uint32_t, unsigned> palette;
    std::vector<uint32_t> colours;
    std::string body;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = &rows[size_t(y) * size_t(width)];
        std::string runs;
        unsigned count = 0;
        // Each turn covers one run and jumps to its end. A run stops at 65535 dots, the most its
        // count can hold; a longer one goes on as a second run of the same colour.
        for (int x = 0; x < width;) {
            int end = x + 1;
            while (end < width && row[end] == row[x] && end - x < 0xFFFF) ++end;
            auto at = palette.find(row[x]);
            if (at == palette.end()) {
                // A line shows a few colours: the card's, grey and the text's.
                if (colours.size() == 256) {
                    // With 256 colours taken, a new one is painted in one already there, whichever
                    // the map gives first: a wrong colour, but an index that fits its byte and a
                    // message the page can read.
                    at = palette.begin();
                } else {
                    at = palette.emplace(row[x], unsigned(colours.size())).first;
                    colours.push_back(row[x]);
                }
            }
            put16(runs, unsigned(end - x));
            runs += char(at->second);
            ++count;
            x = end;
        }
        // The count goes ahead of the row's runs but is known only after them, hence the separate
        // string.
        put16(body, count);
        body += runs;
    }
    std::string out;
    out += char(3);
    out += char(painting ? 1 : 0);
    for (int i = 0; i < 4; ++i) out += char((number >> (8 * i)) & 0xFF);
    put16(out, unsigned(width));
    put16(out, unsigned(height));
    put16(out, unsigned(colours.size()));
    for (uint32_t c : colours) {
        out += char((c >> 16) & 0xFF);
        out += char((c >> 8) & 0xFF);
        out += char(c & 0xFF);
    }
    return out + body;
}

void TapeScrollBack::line(const TapeLine& line) {
    const bool pass = line.kind == TapeLine::Kind::pass;
    const int64_t day = day_number(line.start);
    std::vector<uint32_t> rows;
    std::lock_guard lock(mutex_);
    // Taken under the lock held to the end of the method, so lines enter the deque in the order of
    // their numbers. It is the number painting() has been giving this line while it grew.
    const uint64_t number = made_++;
    // The date shows on a day's first line, as on a saved tape.
    TapeImage::render(line, pass && !line.start.relative && day != last_day_, rows);
    // Only a pass moves the day on, so a line of another kind between two days does not use up the
    // date due on the next pass.
    if (pass) last_day_ = day;
    Kept k;
    k.number = number;
    k.start_ns = line.start.ns;
    k.pass = pass;
    // One change marks both the picture and the text as new; a later read() raises only `read`.
    k.added = k.read = ++serial_;
    k.picture = std::make_shared<const std::string>(encode(number, rows, TapeImage::kWidth));
    for (auto i = early_.begin(); i != early_.end(); ++i)
        if (pass && i->start.ns == k.start_ns) {
            // The text was read before the line was finished. It goes out with the picture, so it
            // needs no change of its own, and its entry is removed to make room for others.
            k.text = i->text;
            early_.erase(i);
            break;
        }
    lines_.push_back(std::move(k));
    // The oldest line goes, together with its text. A page whose last look is older than that gets
    // just the lines still here.
    if (lines_.size() > kLines) lines_.pop_front();
}

void TapeScrollBack::read(const ReadLine& line) {
    std::lock_guard lock(mutex_);
    // Searched from the newest line back, since a text usually belongs to a recent one. Lines that
    // are not passes are skipped even when they start at the same time.
    auto at = std::find_if(lines_.rbegin(), lines_.rend(),
                           [&](const Kept& k) { return k.pass && k.start_ns == line.start.ns; });
    if (at == lines_.rend()) {
        // At most 8 texts wait, the oldest giving way, so texts whose line never comes cannot pile
        // up.
        if (early_.size() >= 8) early_.erase(early_.begin());
        early_.push_back(line);
        return;
    }
    at->text = line.text;
    // Raises `read` but not `added`: a page that has the line is sent the new text without its
    // picture.
    at->read = ++serial_;
}

std::shared_ptr<const std::string> TapeScrollBack::painting(const Tape& tape) {
    // Takes both values under one lock, so they belong to the same moment, and lets go of it
    // before the tape is asked and the picture is made.
    auto next = [this] {
        std::lock_guard lock(mutex_);
        return std::pair(made_, last_day_);
    };
    // The line being painted is the next to be kept, unless it was kept
    // meanwhile: then it is looked at again the next time.
    const auto [number, last_day] = next();
    // With 41 lines kept, numbered 0 to 40, the growing line is 41. If line() keeps it between the
    // two looks, made_ is 42, and sending the unfinished picture as 41 could put it over the
    // finished one.
    if (!tape.line_in_progress(painting_) || next().first != number) return nullptr;
    TapeImage::render(painting_, !painting_.start.relative && day_number(painting_.start) != last_day, painting_rows_);
    std::string message = encode(number, painting_rows_, TapeImage::kWidth, true);
    // The number is part of the message, so a new line that looks just like the last one is still
    // sent.
    if (message == painted_) return nullptr;
    // Copied before the message is moved from below; the other way round, an empty string would be
    // remembered and an unchanged line sent again.
    painted_ = message;
    return std::make_shared<const std::string>(std::move(message));
}

std::vector<TapeScrollBack::Change> TapeScrollBack::since(uint64_t seen, uint64_t& serial) const {
    std::lock_guard lock(mutex_);
    // Read under the same lock as the lines, so a change made after this call has a higher serial
    // and is found by the next one.
    serial = serial_;
    std::vector<Change> out;
    for (const Kept& k : lines_) {
        if (k.added <= seen && k.read <= seen) continue;
        // For a page that has seen change 5, a line added at 4 and read at 7 comes with its text
        // and no picture, while one added at 6 comes with both. The picture is shared and not
        // copied, however many pages ask.
        out.push_back({k.number, k.added > seen ? k.picture : nullptr, k.text});
    }
    return out;
}

}  // namespace host

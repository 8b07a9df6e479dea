// The built program, run headless: what it sends is recorded, read back by
// the program's own receiver from the recording, and read by ear.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/screen_files.h"
#include "support/wav_file.h"
#include "transmit_rig.h"

using namespace txtest;

namespace {

constexpr const char* kCall = "PA3XYZ";

std::vector<int16_t> read_wav(const std::filesystem::path& path, int* rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<int16_t> s(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    s.resize(size_t(got) * size_t(info.channels));
    *rate = info.samplerate;
    return s;
}

// The upper copy of the receive raster as a stream of lit or dark pixel
// values, in the order they were painted: columns left to right, each from
// the bottom up. Grey scale, so lit means bright.
std::vector<bool> raster_stream(const support::Picture& shot) {
    constexpr int kBandTop = 200, kColumnBottom = 27, kValues = 14;
    std::vector<bool> lit;
    for (int x = 0; x < 600; x += 2)
        for (int k = 0; k < kValues; ++k) {
            const uint32_t dot = shot.at(x, kBandTop + kColumnBottom - 2 * k);
            const int grey = int((dot >> 16) & 0xFF) + int((dot >> 8) & 0xFF) + int(dot & 0xFF);
            lit.push_back(grey > 3 * 128);
        }
    return lit;
}

// Glyph rows read from the stream, the character's first pixel time at
// stream value `at`: a pixel time is two pixel values of the receiver.
std::vector<std::string> glyph_at(const std::vector<bool>& lit, long at) {
    std::vector<std::string> rows(5, std::string(7, '.'));
    for (int column = 0; column < 7; ++column)
        for (int row = 0; row < 5; ++row) {
            const long v = at + 2 * (column * 7 + 2 + row);
            if (v >= 0 && v < long(lit.size()) && lit[size_t(v)]) rows[4 - row][column] = '#';
        }
    return rows;
}

int differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    int n = 0;
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t c = 0; c < a[r].size(); ++c) n += a[r][c] != b[r][c];
    return n;
}

constexpr long kCharacterValues = 2 * 49;  // pixel values a character

struct Reading {
    std::string text;  // '*' where the glyph was not recognised
    size_t stray = 0;  // lit values before or after the text
};

// Reads `text` off the raster: the start is not known to a pixel value, so
// every start is tried and the best kept; each glyph may sit up to two
// values off, as a slanted raster puts it. A glyph is recognised with at
// most two of its 35 pixels wrong.
Reading read_raster(const std::vector<bool>& lit, const std::string& text) {
    std::vector<std::vector<std::string>> expected;
    const std::vector<int16_t> s = sent_alone(text);
    for (size_t i = 0; i < text.size(); ++i) expected.push_back(read_cell(s, i * kCharacter).rows);

    auto recognised = [&](long at, size_t i) {
        for (long d = -2; d <= 2; ++d)
            if (differences(glyph_at(lit, at + long(i) * kCharacterValues + d), expected[i]) <= 2) return true;
        return false;
    };
    const long span = long(text.size()) * kCharacterValues;
    size_t best_ok = 0;
    long best = 0;
    for (long at = 0; at + span <= long(lit.size()); ++at) {
        size_t ok = 0;
        for (size_t i = 0; i < text.size(); ++i) ok += recognised(at, i);
        if (ok > best_ok) best_ok = ok, best = at;
    }
    Reading r;
    for (size_t i = 0; i < text.size(); ++i) r.text += recognised(best, i) ? text[i] : '*';
    for (long v = 0; v < long(lit.size()); ++v)
        if ((v < best - 8 || v >= best + span + 8) && lit[size_t(v)]) ++r.stray;
    return r;
}

const std::string kText = std::string("CQ CQ DE ") + kCall + " 0123456789";

// Receive screen, space to transmit, the text, ESC back, ESC to the menu.
std::vector<int16_t> transmit_text(const support::TempDir& dir) {
    dir.write("CALLSIGN.TXT", std::string(kCall) + "\n");
    const auto sent = support::run_headless(
        dir, "2<Enter><wait 1><Space><wait 0.5>" + kText + "<wait 13><Esc><wait 1><Esc><wait 0.5>3<Enter>",
        {"--output", (dir / "tx.wav").string(), "--max-seconds", "60"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    int rate = 0;
    std::vector<int16_t> wav = read_wav(dir / "tx.wav", &rate);
    EXPECT_EQ(rate, kRate);
    EXPECT_GT(wav.size(), size_t(kRate * 10));
    return wav;
}

// Receives `wav` with the grey scale and reads the raster before it wraps
// round.
std::vector<bool> receive(const support::TempDir& dir, const std::string& wav) {
    const auto received = support::run_headless(
        dir, "2<Enter><wait 0.5><F6><wait 14><shot rx.png><Esc><wait 0.5>3<Enter>",
        {"--input", (dir / wav).string(), "--max-seconds", "60"});
    EXPECT_EQ(received.status, 0) << received.err;
    return raster_stream(support::read_png(dir / "rx.png"));
}

}  // namespace

TEST(TransmitEndToEnd, ReceiverReadsBackWhatWasSent) {
    support::TempDir dir;
    transmit_text(dir);
    const Reading r = read_raster(receive(dir, "tx.wav"), kText);
    EXPECT_EQ(r.text, kText);
    EXPECT_EQ(r.stray, 0u);
}

// The same recording with noise, played by a sound card whose clock runs
// 500 ppm fast: the raster slants by about a pixel over the text.
TEST(TransmitEndToEnd, ReceiverReadsBackThroughNoiseAndClockOffset) {
    support::TempDir dir;
    std::vector<int16_t> wav = transmit_text(dir);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 4000.0);
    for (int16_t& v : wav) v = int16_t(std::clamp(double(v) + noise(random), -32768.0, 32767.0));
    support::write_wav(dir / "noisy.wav", wav, int(std::lround(kRate * 1.0005)));

    const Reading r = read_raster(receive(dir, "noisy.wav"), kText);
    const size_t right = size_t(std::count_if(r.text.begin(), r.text.end(), [](char c) { return c != '*'; }));
    EXPECT_GE(right, kText.size() - 2) << r.text;
    EXPECT_LE(r.stray, 40u);
}

TEST(TransmitEndToEnd, RecordedIdentificationDecodes) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", std::string(kCall) + "\n");
    const auto r = support::run_headless(
        dir, "2<Enter><wait 1><Space><wait 0.5><F5><wait 12><Esc><wait 1><Esc><wait 0.5>3<Enter>",
        {"--output", (dir / "id.wav").string(), "--max-seconds", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    int rate = 0;
    const std::vector<int16_t> wav = read_wav(dir / "id.wav", &rate);
    EXPECT_EQ(rate, kRate);
    EXPECT_EQ(decode_morse(morse_runs(wav, 0, wav.size())), std::string("DE ") + kCall);
}

// Space on the receive screen, ESC in transmission: the receive screen is
// drawn afresh, legend and all.
TEST(TransmitEndToEnd, ReceiveScreenComesBackFreshlyDrawn) {
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", std::string(kCall) + "\n");
    const auto r = support::run_headless(
        dir,
        "2<Enter><wait 0.5><shot before.png><Space><wait 0.5>AB<wait 0.5><text tx.txt><Esc><wait 1>"
        "<shot after.png><Esc><wait 0.5>3<Enter>",
        {"--max-seconds", "60"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto tx = support::read_text_dump(dir / "tx.txt");
    EXPECT_NE(tx[0].find("T R A N S M I S S I O N"), std::string::npos);
    const support::Picture before = support::read_png(dir / "before.png");
    const support::Picture after = support::read_png(dir / "after.png");
    // The legend and the scope's frame, away from the raster and the trace.
    int differing = 0, lit = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 340; x < 640; ++x) {
            differing += before.at(x, y) != after.at(x, y);
            lit += after.at(x, y) != after.at(639, 479);
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 500);
    for (int x = 0; x <= 128; ++x) EXPECT_EQ(after.at(x, 0), before.at(x, 0)) << "scope frame at x " << x;
}

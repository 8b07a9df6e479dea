// The built program, run headless: what it sends is recorded, read back by
// the program's own receiver from the recording, and read by ear.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/screen_files.h"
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

// Glyph rows read from the stream: pixel time p of the character starting
// at pixel time `start` is stream value 2p + phase.
std::vector<std::string> glyph_at(const std::vector<bool>& lit, size_t start, size_t phase) {
    std::vector<std::string> rows(5, std::string(7, '.'));
    for (int column = 0; column < 7; ++column)
        for (int row = 0; row < 5; ++row) {
            const size_t v = 2 * (start + size_t(column) * 7 + 2 + size_t(row)) + phase;
            if (v < lit.size() && lit[v]) rows[4 - row][column] = '#';
        }
    return rows;
}

int differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    int n = 0;
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t c = 0; c < a[r].size(); ++c) n += a[r][c] != b[r][c];
    return n;
}

}  // namespace

TEST(TransmitEndToEnd, ReceiverReadsBackWhatWasSent) {
    const std::string text = std::string("CQ CQ DE ") + kCall + " 0123456789";
    support::TempDir dir;
    dir.write("CALLSIGN.TXT", std::string(kCall) + "\n");

    // Receive screen, space to transmit, the text, ESC back, ESC to the menu.
    const auto sent = support::run_headless(
        dir, "2<Enter><wait 1><Space><wait 0.5>" + text + "<wait 13><Esc><wait 1><Esc><wait 0.5>3<Enter>",
        {"--output", (dir / "tx.wav").string(), "--max-seconds", "60"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    int rate = 0;
    const std::vector<int16_t> wav = read_wav(dir / "tx.wav", &rate);
    EXPECT_EQ(rate, kRate);
    ASSERT_GT(wav.size(), size_t(kRate * 10));

    // Receive it with the grey scale, and look at the raster before it
    // wraps round.
    const auto received = support::run_headless(
        dir, "2<Enter><wait 0.5><F6><wait 14><shot rx.png><Esc><wait 0.5>3<Enter>",
        {"--input", (dir / "tx.wav").string(), "--max-seconds", "60"});
    ASSERT_EQ(received.status, 0) << received.err;
    const std::vector<bool> lit = raster_stream(support::read_png(dir / "rx.png"));

    // The glyphs as sent, from the keying itself.
    std::vector<std::vector<std::string>> expected;
    {
        const std::vector<int16_t> s = sent_alone(text);
        for (size_t i = 0; i < text.size(); ++i) expected.push_back(read_cell(s, i * kCharacter).rows);
    }

    // Where the text starts is not known to a pixel: try every start and
    // phase, keep the reading that matches best, and require every glyph.
    size_t best_ok = 0, best_start = 0, best_phase = 0;
    for (size_t phase = 0; phase < 2; ++phase)
        for (size_t start = 0; start + text.size() * 49 < lit.size() / 2; ++start) {
            size_t ok = 0;
            for (size_t i = 0; i < text.size(); ++i)
                ok += differences(glyph_at(lit, start + i * 49, phase), expected[i]) <= 2;
            if (ok > best_ok) best_ok = ok, best_start = start, best_phase = phase;
        }
    std::string read;
    for (size_t i = 0; i < text.size(); ++i)
        read += differences(glyph_at(lit, best_start + i * 49, best_phase), expected[i]) <= 2 ? text[i] : '*';
    EXPECT_EQ(read, text);
    // Nothing lit outside the text.
    for (size_t v = 0; v < lit.size(); ++v) {
        const bool inside = v + 8 >= 2 * best_start && v < 2 * (best_start + text.size() * 49) + 8;
        if (!inside) {
            EXPECT_FALSE(lit[v]) << "stray pixel at stream value " << v;
        }
    }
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

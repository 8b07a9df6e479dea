#include "host/audio/wav_input.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "support/audio_signal.h"

using namespace audio_test;
using host::WavInputJack;

namespace {

// Every frame a different value, the extremes included.
std::vector<int16_t> counting(size_t frames, int channels) {
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(int(i * 7919 % 65536) - 32768);
    s[0] = -32768;
    s[channels] = 32767;
    return s;
}

// Reads in uneven pieces, as the card's blocks and checkpoints would.
std::vector<float> read_all(WavInputJack& jack, int rate, size_t n) {
    std::vector<float> out(n, 12345.0f);
    size_t done = 0, piece = 1;
    while (done < n) {
        size_t m = std::min(piece, n - done);
        jack.read(rate, out.data() + done, m);
        done += m;
        piece = piece * 3 % 997 + 1;
    }
    return out;
}

void patch_le32(const std::string& path, std::streamoff at, uint32_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    for (int i = 0; i < 4; ++i) f.put(char(value >> (8 * i)));
}

std::streamoff data_length_offset(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string head(256, '\0');
    f.read(head.data(), std::streamsize(head.size()));
    return std::streamoff(head.find("data") + 4);
}

class WavInputJackTest : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(WavInputJackTest, AtTheFileRateSamplesComeOutUnchanged) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const size_t frames = 20000;
        auto samples = counting(frames, channels);
        std::string path = dir.file("exact.wav");
        write_wav(path, 7844, channels, samples);
        WavInputJack jack(path);
        EXPECT_EQ(jack.file_rate(), 7844);
        auto out = read_all(jack, 7844, frames);
        for (size_t i = 0; i < frames; ++i) {
            float expect = channels == 1 ? samples[i] : (float(samples[2 * i]) + float(samples[2 * i + 1])) / 2;
            ASSERT_EQ(out[i], expect) << "frame " << i;
        }
    }
}

TEST_F(WavInputJackTest, OtherRatesAreResampledKeepingPitchAndLevel) {
    struct Case {
        int file_rate;
        int channels;
        int card_rate;
    };
    for (Case c : {Case{44100, 1, 7844}, Case{48000, 2, 5000}, Case{8000, 1, 7843}}) {
        SCOPED_TRACE(testing::Message() << c.file_rate << " Hz x" << c.channels << " -> " << c.card_rate);
        auto mono = tone(857.8, c.file_rate, c.file_rate * 2, 10000);
        std::vector<int16_t> samples;
        for (int16_t s : mono)
            for (int ch = 0; ch < c.channels; ++ch) samples.push_back(s);
        std::string path = dir.file("tone.wav");
        write_wav(path, c.file_rate, c.channels, samples);
        WavInputJack jack(path);
        auto out = read_all(jack, c.card_rate, c.card_rate);  // one second
        // Skip the filter's start-up.
        const float* x = out.data() + c.card_rate / 10;
        size_t n = out.size() - c.card_rate / 10;
        EXPECT_NEAR(peak_frequency(x, n, c.card_rate, 857.8, 5, 0.1), 857.8, 0.2);
        EXPECT_NEAR(amplitude_at(x, n, 857.8, c.card_rate), 10000, 50);
        EXPECT_NEAR(rms(x, n), 10000 / std::sqrt(2.0), 50);  // nothing else in it
    }
}

// 7844 Hz stretch, 5000 Hz stretch, 7844 again: the last stretch must pick
// up exactly where the time spent in the first two has reached.
TEST_F(WavInputJackTest, ARateChangeGoesOnFromWhereTheSignalStands) {
    const size_t frames = 30000;
    auto samples = counting(frames, 1);
    std::string path = dir.file("count.wav");
    write_wav(path, 7844, 1, samples);
    WavInputJack jack(path);
    read_all(jack, 7844, 1000);
    read_all(jack, 5000, 2500);             // half a second: 3922 file frames
    auto out = read_all(jack, 7844, 100);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[1000 + 3922 + i]) << i;
}

// The resampling is done ahead on a thread of its own: what comes out is,
// to the bit, what a resampler pulled in place gives, over many of its
// blocks and across a change of rate (which starts a new one).
TEST_F(WavInputJackTest, ResamplingAheadGivesTheSamplesOfAResamplerPulledInPlace) {
    const int file_rate = 48000;
    const size_t frames = size_t(file_rate) * 30;
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; ++i)
        samples[i] = int16_t(std::lround(12000 * std::sin(i * 0.1123) * std::sin(i * 0.00031) + (i * 7919 % 2001) - 1000.0));
    std::string path = dir.file("long.wav");
    write_wav(path, file_rate, 1, samples);

    struct Words : host::Resampler::Source {
        const std::vector<int16_t>& words;
        size_t at = 0;
        explicit Words(const std::vector<int16_t>& w) : words(w) {}
        void next(float* out, size_t n) override {
            for (size_t i = 0; i < n; ++i, ++at) out[i] = at < words.size() ? float(words[at]) : 0.0f;
        }
    };
    auto pulled = [&](size_t from, int rate, size_t n) {
        Words source(samples);
        source.at = from;
        host::Resampler r(file_rate, rate, host::Resampler::Quality::high);
        std::vector<float> out(n);
        r.pull(source, out.data(), n);
        return out;
    };
    WavInputJack jack(path);
    const auto first = read_all(jack, 7844, 7844 * 17);  // blocks beyond those made ahead
    const auto second = read_all(jack, 5000, 5000 * 6);
    const auto expect_first = pulled(0, 7844, first.size());
    const auto expect_second = pulled(size_t(file_rate) * 17, 5000, second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], expect_first[i]) << i;
    for (size_t i = 0; i < second.size(); ++i) ASSERT_EQ(second[i], expect_second[i]) << i;
}

TEST_F(WavInputJackTest, AResampledToneStaysInPhaseAcrossARateChange) {
    const double f = 857.8, a = 10000;
    std::string path = dir.file("tone.wav");
    write_wav(path, 44100, 1, tone(f, 44100, 44100 * 3, a));
    WavInputJack jack(path);
    read_all(jack, 7844, 7844);  // one second
    auto out = read_all(jack, 7843, 7843);
    double worst = 0;
    for (size_t k = 500; k < out.size(); ++k)
        worst = std::max(worst, std::abs(out[k] - a * std::sin(2 * M_PI * f * (1.0 + k / 7843.0))));
    EXPECT_LT(worst, 0.03 * a);  // a jump in time would be a phase jump
}

TEST_F(WavInputJackTest, SilentAfterTheEnd) {
    std::string path = dir.file("short.wav");
    write_wav(path, 8000, 1, tone(857.8, 8000, 800, 20000));
    {
        WavInputJack jack(path);
        auto out = read_all(jack, 8000, 1000);
        EXPECT_EQ(out[799], tone(857.8, 8000, 800, 20000)[799]);
        for (size_t i = 800; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    }
    {
        WavInputJack jack(path);
        auto out = read_all(jack, 5000, 5000);
        EXPECT_GT(rms(out.data(), 400), 10000);
        for (size_t i = 1000; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    }
}

TEST_F(WavInputJackTest, RefusesFilesItCannotPlay) {
    std::string text = dir.file("text.wav");
    std::ofstream(text) << "this is not a sound file\n";

    std::string aiff = dir.file("tone.aiff");
    write_wav(aiff, 8000, 1, tone(857.8, 8000, 800, 1000), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);

    std::string cut = dir.file("cut.wav");
    write_wav(cut, 8000, 1, tone(857.8, 8000, 8000, 1000));
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 1000);

    // A header claiming a rate no sound file has: resampling from it would
    // cost the CPU in proportion.
    std::string fast = dir.file("fast.wav"), faster = dir.file("faster.wav");
    write_wav(fast, 8000, 1, tone(857.8, 8000, 800, 1000));
    patch_le32(fast, 24, 48'000'000);
    write_wav(faster, 8000, 1, tone(857.8, 8000, 800, 1000));
    patch_le32(faster, 24, 2'100'000'000);

    // GSM 6.10 cannot be read from any point.
    std::string gsm = dir.file("gsm.wav");
    write_wav(gsm, 8000, 1, tone(857.8, 8000, 8000, 1000), SF_FORMAT_WAV | SF_FORMAT_GSM610);

    // Neither is waited on.
    std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Bad {
        std::string path;
        const char* says;
    } bad[] = {{text, ""},      {aiff, "not a WAV"},     {cut, "truncated"},
               {fast, "48000000 Hz"}, {faster, "2100000000 Hz"}, {gsm, "GSM 6.10"},
               {fifo, "not a regular file"}, {"/dev/zero", "not a regular file"},
               {dir.file("missing.wav"), "No such file"}, {dir.path.string(), "not a regular file"}};
    for (const Bad& b : bad) {
        const std::string& path = b.path;
        SCOPED_TRACE(path);
        try {
            WavInputJack jack(path);
            ADD_FAILURE() << "accepted";
        } catch (const host::HostError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(b.says), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// At the highest rate a file may have, the end comes and the jack says so.
TEST_F(WavInputJackTest, AfterTheEndTheJackHasNothingMore) {
    for (int rate : {7844, 768000}) {
        SCOPED_TRACE(rate);
        std::string path = dir.file("end.wav");
        write_wav(path, rate, 1, tone(857.8, rate, size_t(rate) / 10, 10000));
        WavInputJack jack(path);
        EXPECT_FALSE(jack.exhausted());
        auto sound = read_all(jack, 7844, 700);  // most of the file's tenth of a second
        EXPECT_GT(rms(sound.data() + 100, 600), 5000);
        EXPECT_FALSE(jack.exhausted());
        read_all(jack, 7844, 7844);
        EXPECT_TRUE(jack.exhausted());
        auto after = read_all(jack, 7844, 7844 * 10);
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float x) { return x == 0.0f; }));
    }
}

// A recorder that never finished its header leaves the data chunk's length
// at 0 (or all ones): the sound that follows is read, and said so.
TEST_F(WavInputJackTest, ADataChunkWithoutALengthIsReadToTheEnd) {
    for (uint32_t length : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        auto samples = counting(5000, 1);
        std::string path = dir.file("unsized.wav");
        write_wav(path, 7844, 1, samples);
        patch_le32(path, data_length_offset(path), length);
        patch_le32(path, 4, 0);
        testing::internal::CaptureStderr();
        WavInputJack jack(path);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("5000 frames"), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_EQ(jack.file_frames(), 5000);
        auto out = read_all(jack, 7844, 5000);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i]) << i;
    }
}

}  // namespace

namespace {

// A float file holds what no recording does: NaN and infinities come as
// silence, finite samples as large as a float goes are held 60 dB over full
// scale, and what follows them reads as it is.
TEST_F(WavInputJackTest, FloatSamplesBeyondSoundAreTamed) {
    const float huge = 2.6e36f, inf = std::numeric_limits<float>::infinity();
    const std::vector<float> file = {0.5f, std::nanf(""), inf, -inf, huge, -huge, -0.25f};
    const std::vector<float> want = {0.5f * 32768, 0, 0, 0, 1000.0f * 32768, -1000.0f * 32768, -0.25f * 32768};
    std::string path = dir.file("float.wav");
    support::write_wav(path, file, 7844, {.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT});
    WavInputJack jack(path);
    std::vector<float> out(file.size());
    jack.read(7844, out.data(), out.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], want[i]) << i;
}

}  // namespace

namespace {

// A LIST chunk whose inside is damaged: libsndfile's own parser of one
// loses the data chunk for this damage and runs for ever on some other
// (the WAV fuzz case list_chunk_that_libsndfile_parses_for_ever.wav). The
// jack, and the look for a bext time, step over it: libsndfile is shown
// only the fmt chunk and the sound.
TEST_F(WavInputJackTest, ADamagedListChunkIsSteppedOver) {
    auto samples = counting(3000, 1);
    std::string plain = dir.file("plain.wav");
    write_wav(plain, 7844, 1, samples);
    std::ifstream in(plain, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    std::string list = "LIST";
    list += std::string("\x12\x00\x00\x00", 4);
    list += std::string(18, '\xFF');
    bytes.insert(data, list);
    std::string path = dir.file("damaged-list.wav");
    std::ofstream(path, std::ios::binary) << bytes;
    patch_le32(path, 4, uint32_t(bytes.size() - 8));

    WavInputJack jack(path);
    EXPECT_EQ(jack.file_frames(), 3000);
    auto out = read_all(jack, 7844, 3000);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i]) << i;
    EXPECT_EQ(host::wav_origination(path), std::nullopt);
}

}  // namespace

namespace {

// WAV files built chunk by chunk, as damaged or unusual as a case needs.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

// A chunk as stored: its id, the length it claims (its body's unless
// given) and its body, padded to an even length.
std::string chunk(const char* id, const std::string& body, std::optional<uint32_t> length = {}, bool big = false) {
    const uint32_t n = length.value_or(uint32_t(body.size()));
    return std::string(id, 4) + (big ? be32(n) : le32(n)) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// Mono 16-bit PCM at 7844 Hz.
std::string fmt_chunk(bool big = false) {
    auto half = [big](uint16_t v) {
        return big ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    };
    auto word = [big](uint32_t v) { return big ? be32(v) : le32(v); };
    return chunk("fmt ", half(1) + half(1) + word(7844) + word(7844 * 2) + half(2) + half(16), {}, big);
}
std::string sound_bytes(const std::vector<int16_t>& samples, bool big = false) {
    std::string bytes;
    for (int16_t s : samples) {
        const auto u = uint16_t(s);
        bytes += big ? std::string{char(u >> 8), char(u)} : std::string{char(u), char(u >> 8)};
    }
    return bytes;
}
std::string riff(const std::vector<std::string>& chunks, const char* form = "RIFF") {
    std::string body = "WAVE";
    for (const std::string& c : chunks) body += c;
    const bool big = std::string(form) == "RIFX", rf64 = std::string(form) == "RF64";
    return form + (rf64 ? le32(0xFFFFFFFF) : big ? be32(uint32_t(body.size())) : le32(uint32_t(body.size()))) + body;
}
// An RF64 file's ds64 chunk: its sizes, the data chunk's among them.
std::string ds64_chunk(uint64_t data_bytes) { return chunk("ds64", le64(0) + le64(data_bytes) + le64(0) + le32(0)); }
// A bext chunk of `length` bytes with its origination at its place.
std::string bext_chunk(size_t length = 602) {
    std::string body(length, '\0');
    body.replace(320, 18, std::string("2024-03-01") + "14:05:07");
    return chunk("bext", body);
}

std::string many_empty_chunks(int n) {
    std::string many;
    for (int i = 0; i < n; ++i) many += chunk("zero", "");
    return many;
}

// Each hostile or unusual chunk list is read with the right samples, or
// refused with a reason; none is given to libsndfile's chunk parser.
TEST_F(WavInputJackTest, AnyChunkListIsReadOrRefusedWithAReason) {
    const std::vector<int16_t> samples = counting(1000, 1);
    const std::string sound = sound_bytes(samples), data = chunk("data", sound);
    struct Case {
        const char* what;
        std::string bytes;
        const char* refusal;  // null: read
        bool unsized = false;
    } cases[] = {
        {"an odd chunk before the sound", riff({fmt_chunk(), chunk("note", "odd"), data}), nullptr},
        {"thousands of empty chunks", riff({fmt_chunk(), many_empty_chunks(3000), data}), nullptr},
        {"chunks after the sound", riff({fmt_chunk(), data, chunk("LIST", std::string(18, '\xFF'))}), nullptr},
        {"a chunk claiming more than the file holds", riff({fmt_chunk(), "LIST" + le32(1 << 20) + "INFO", data}),
         "no data chunk"},
        // 32-bit arithmetic would step back to this very chunk.
        {"a chunk length that wraps", riff({fmt_chunk(), "JUNK" + le32(0xFFFFFFF8), data}), "no data chunk"},
        {"no fmt chunk", riff({data}), "no fmt chunk"},
        {"no data chunk", riff({fmt_chunk(), chunk("LIST", "INFO")}), "no data chunk"},
        {"the fmt chunk after the sound", riff({data, fmt_chunk()}), "no fmt chunk before its sound"},
        {"two data chunks", riff({fmt_chunk(), data, data}), "two data chunks"},
        {"a data chunk longer than the file", riff({fmt_chunk(), chunk("data", sound, 2100)}),
         "truncated (100 bytes of sound missing)"},
        {"a data chunk of unknown length", riff({fmt_chunk(), chunk("data", sound, 0xFFFFFFFF)}), nullptr, true},
        {"big-endian RIFX", riff({fmt_chunk(true), chunk("data", sound_bytes(samples, true), {}, true)}, "RIFX"),
         nullptr},
        {"RF64 with its ds64 chunk", riff({ds64_chunk(2000), fmt_chunk(), chunk("data", sound, 0xFFFFFFFF)}, "RF64"),
         nullptr},
        {"RF64 of unknown length", riff({ds64_chunk(0), fmt_chunk(), chunk("data", sound, 0xFFFFFFFF)}, "RF64"),
         nullptr, true},
        {"RF64 cut short", riff({ds64_chunk(2100), fmt_chunk(), chunk("data", sound, 0xFFFFFFFF)}, "RF64"),
         "truncated (100 bytes of sound missing)"},
        {"RF64 without ds64", riff({fmt_chunk(), chunk("data", sound, 0xFFFFFFFF)}, "RF64"), "ds64"},
        {"neither RIFF, RIFX nor RF64", "RIFFxxxxAVI " + fmt_chunk() + data, "not a WAV file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("chunks.wav");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        testing::internal::CaptureStderr();
        try {
            WavInputJack jack(path);
            const std::string err = testing::internal::GetCapturedStderr();
            ASSERT_EQ(c.refusal, nullptr) << "accepted";
            EXPECT_EQ(err.find("gives no length") != std::string::npos, c.unsized) << err;
            EXPECT_EQ(jack.file_rate(), 7844);
            ASSERT_EQ(jack.file_frames(), 1000);
            auto out = read_all(jack, 7844, 1100);
            for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(out[i], samples[i]) << i;
            for (size_t i = 1000; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
        } catch (const host::HostError& e) {
            testing::internal::GetCapturedStderr();
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
}

// The bext chunk's origination is read from its fixed fields wherever the
// chunk stands; one too short to hold them gives none.
TEST_F(WavInputJackTest, TheBextOriginationIsReadWhereverItsChunkStands) {
    const std::string data = chunk("data", sound_bytes(counting(100, 1)));
    const std::chrono::sys_seconds moment{std::chrono::seconds(1709301907)};  // 2024-03-01 14:05:07 UTC
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::chrono::sys_seconds> origin;
    } cases[] = {
        {"before the sound", riff({fmt_chunk(), bext_chunk(), data}), moment},
        {"after the sound", riff({fmt_chunk(), data, bext_chunk()}), moment},
        {"with a long coding history", riff({fmt_chunk(), bext_chunk(20000), data}), moment},
        {"in RF64",
         riff({ds64_chunk(200), fmt_chunk(), bext_chunk(), chunk("data", data.substr(8), 0xFFFFFFFF)}, "RF64"), moment},
        {"too short for its fields", riff({fmt_chunk(), bext_chunk(601), data}), std::nullopt},
        {"none", riff({fmt_chunk(), data}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("bext.wav");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(host::bext_origin(path), c.origin);
        const auto origination = host::wav_origination(path);
        EXPECT_EQ(origination.has_value(), c.origin.has_value());
        if (origination) {
            EXPECT_EQ(origination->date + " " + origination->time, "2024-03-01 14:05:07");
        }
    }
}

}  // namespace

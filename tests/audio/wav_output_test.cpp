/*
 * Feeds generated 16-bit samples to a WavOutputTap through converted(), lets the tap go out of
 * scope so that the file is closed, then reads it back and compares. The fixture gives its tests a
 * scratch folder and an output path in it; the failure tests write to /dev/full instead. The last
 * test checks which parts open_audio() builds from the input and output paths in its settings.
 */
#include "host/audio/wav_output.h"

#include <gtest/gtest.h>

#include "host/audio/audio.h"
#include "host/audio/wav_input.h"
#include "platform/pc/machine.h"
#include "support/audio_signal.h"

using namespace audio_test;
using host::WavOutputTap;

namespace {

class WavOutputTapTest : public ::testing::Test {
protected:
    ScratchDir dir;
    // Must stay declared after dir: members are initialised in declaration order, and this one
    // calls dir.file().
    std::string path = dir.file("out.wav");
};

TEST_F(WavOutputTapTest, RecordsTheConvertedSamplesExactly) {
    auto samples = tone(857.8, 21446, 21446, 32767);
    // The lowest 16-bit value has no positive counterpart, so a negation or a symmetric clamp on
    // the way to the file would show in the exact comparison.
    samples[10] = -32768;
    {
        WavOutputTap tap(path);
        size_t done = 0;
        // Uneven pieces of 1, 6, 31, 156, 781, 3906, 3135 and so on; the + 1 keeps a piece from
        // being empty, which would stall the loop.
        for (size_t piece = 1; done < samples.size(); piece = piece * 5 % 4099 + 1) {
            size_t n = std::min(piece, samples.size() - done);
            tap.converted(21446, samples.data() + done, n);
            done += n;
        }
        // The header is kept up to date: a reader sees everything so far,
        // so a run that dies still leaves a whole file.
        EXPECT_EQ(read_wav(path).samples.size(), samples.size());
    }
    Wav w = read_wav(path);
    EXPECT_EQ(w.rate, 21446);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(w.samples, samples);
}

TEST_F(WavOutputTapTest, AStretchAtAnotherRateIsResampledToTheFileRate) {
    auto first = tone(857.8, 21446, 21446, 10000);
    auto second = tone(850, 7844, 7844, 10000);
    auto third = tone(857.8, 21446, 2000, 10000);
    {
        WavOutputTap tap(path);
        tap.converted(21446, first.data(), first.size());
        tap.converted(7844, second.data(), second.size());
        tap.converted(21446, third.data(), third.size());
        EXPECT_EQ(tap.file_rate(), 21446);
    }
    Wav w = read_wav(path);
    EXPECT_EQ(w.rate, 21446);
    // One second at 7844 Hz becomes 21446 samples, so the sum is 44892, give or take rounding. It
    // is an ASSERT because the pointers below rely on this length.
    ASSERT_NEAR(double(w.samples.size()), 21446 * 2 + 2000, 2);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), w.samples.begin()));
    // Starts 2000 samples into the resampled stretch; 17000 samples on, 2446 still remain before
    // the third, so neither join disturbs the measurement.
    const int16_t* mid = w.samples.data() + 21446 + 2000;
    EXPECT_NEAR(peak_frequency(mid, 17000, 21446, 850, 5, 0.1), 850, 0.2);
    EXPECT_NEAR(amplitude_at(mid, 17000, 850, 21446), 10000, 50);
    // Back at the file's rate, samples go in unchanged again.
    EXPECT_TRUE(std::equal(third.begin(), third.end(), w.samples.end() - third.size()));
}

TEST_F(WavOutputTapTest, AResampledLastStretchIsCompleteAtClosing) {
    auto first = tone(857.8, 21446, 100, 10000);
    auto last = tone(850, 7844, 7844, 10000);
    {
        WavOutputTap tap(path);
        tap.converted(21446, first.data(), first.size());
        tap.converted(7844, last.data(), last.size());
    }
    Wav w = read_wav(path);
    EXPECT_NEAR(double(w.samples.size()), 100 + 21446, 2);
    // A sine of amplitude 10000 has an RMS near 7071, so silence or a faded tail in this window
    // fails.
    EXPECT_GT(rms(w.samples.data() + w.samples.size() - 200, 100), 5000);
}

TEST_F(WavOutputTapTest, NothingConvertedStillLeavesAWavFile) {
    { WavOutputTap tap(path); }
    Wav w = read_wav(path);
    EXPECT_EQ(w.channels, 1);
    EXPECT_TRUE(w.samples.empty());
}

TEST_F(WavOutputTapTest, AnUnwritablePathIsRefusedAtOpening) {
    // One path lacks its parent folder, the other is itself an existing folder.
    for (std::string bad : {dir.file("no/such/folder/out.wav"), dir.path.string()}) {
        try {
            WavOutputTap tap(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const host::HostError& e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
    }
}

// /dev/full takes the file's creation and fails every write, as a full disk.
TEST(WavOutputTapFailure, AFailedWriteIsSaidAtOnceAndHeadlessSwitchesOff) {
    auto samples = tone(857.8, 21446, 4096, 10000);
    try {
        WavOutputTap tap("/dev/full", true);
        tap.converted(21446, samples.data(), samples.size());
        ADD_FAILURE() << "a lost recording went on";
    } catch (const pc::PowerOff& e) {
        EXPECT_EQ(e.status, 2);
        EXPECT_NE(e.reason.find("/dev/full"), std::string::npos) << e.reason;
        EXPECT_NE(e.reason.find("recording is lost"), std::string::npos) << e.reason;
        EXPECT_EQ(e.reason.find('\n'), std::string::npos) << e.reason;
    }

    // In the window the PC goes on; the message comes once.
    testing::internal::CaptureStderr();
    {
        WavOutputTap tap("/dev/full", false);
        for (int i = 0; i < 3; ++i) tap.converted(21446, samples.data(), samples.size());
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
    // The first newline being the last character means exactly one line. Empty text would pass
    // here, as both sides wrap to npos, so the check above is needed too.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

TEST(OpenAudio, HeadlessWiresTheFilesOrNothing) {
    ScratchDir dir;
    host::AudioSettings settings;
    settings.output_failure_stops_pc = true;
    {
        host::AudioSetup setup = host::open_audio(settings);
        EXPECT_FALSE(setup.input);
        EXPECT_FALSE(setup.output);
        EXPECT_FALSE(setup.tap);
        EXPECT_FALSE(setup.clock);
    }
    settings.input_wav = dir.file("in.wav");
    settings.output_wav = dir.file("out.wav");
    write_wav(settings.input_wav, 8000, 1, tone(857.8, 8000, 800, 1000));
    host::AudioSetup setup = host::open_audio(settings);
    EXPECT_TRUE(dynamic_cast<host::WavInputJack*>(setup.input.get()));
    EXPECT_TRUE(dynamic_cast<host::WavOutputTap*>(setup.tap.get()));
    EXPECT_FALSE(setup.output);
    EXPECT_FALSE(setup.clock);

    settings.input_wav = dir.file("missing.wav");
    EXPECT_THROW(host::open_audio(settings), host::HostError);
}

}  // namespace

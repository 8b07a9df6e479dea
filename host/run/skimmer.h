#pragma once
// --skim: a receiver for every Hell signal in the band. The radio's audio
// (the capture, or the recording) is brought once to the card's receive
// rate; the signal finder looks at it, and for each signal it finds a PC
// of its own is started (this executable again, or with receive_in_copy a
// copy of this process, as a skimmer's receiver: its own monitor, headless
// on the simulated clock) tuned to the signal's
// tone, fed the same samples through a pipe from a few seconds before the
// signal was found. As the signal drifts, its receiver is told its new tone
// (a line "tone HZ" on its descriptor 3) and retunes, as the window tunes. A receiver ends a while after its signal goes: its
// pipe is closed, it receives what it was given, finishes its tape and
// switches off. Each writes DIR/zavuziza-YYYYMMDD-HH-TONE.png and the text
// its reader reads beside it (.txt); each line of that text also comes back
// on its standard output ("read " and the line as the text file has it),
// and the skimmer hands them all on in time order (TimeOrderedText): from
// a recording, each once no receiver can still say an earlier one (each
// receiver's lines say how far it has read), so that the text is the same
// from run to run; live, each after a bounded wait.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/run/time_ordered_text.h"
#include "station/reader/read_line.h"
#include "station/skimmer/signal_finder.h"

namespace host {

class Resampler;

struct SkimSettings {
    int max_receivers = 16;          // --skim-max
    std::string tape_dir;            // absolute
    // The audio's first sample, UTC: the recording's time, or the wall
    // clock when a live station started.
    int64_t origin_ns = 0;
    std::string source;              // what the tapes say they heard
    std::string call_sign;           // the receivers' CALLSIGN.TXT
    std::vector<std::string> pc_arguments;  // the card's settings, passed on
    // Live: a receiver that falls behind is ended rather than waited for;
    // from a recording every receiver is waited for.
    bool live = false;
    SignalFinderSettings finder;
    // Where the text every receiver reads goes, all of it in time order;
    // null: nowhere (each receiver still writes its own beside its tape).
    ReadLineSink text;
    // The text comes from the receivers alone, from a recording: a line
    // goes on once every receiver that could still say an earlier one has
    // said a later one or ended. Else (live, or with the lines of another
    // reader, heard) a line waits at most kTextHoldSeconds.
    bool text_from_receivers = false;
    // Each line a receiver reads, as soon as it comes (the calls heard).
    ReadLineSink each;
    // When set, each receiver is a copy of this process running this with
    // its command line (ChildProgram::in_copy), not this executable started
    // again; `prepare_copies`, once before the first, makes here what each
    // would otherwise make for itself as it starts.
    std::function<int(std::vector<std::string>& args)> receive_in_copy;
    std::function<void()> prepare_copies;
};

// A signal being received, as the window marks it.
struct SkimmedSignal {
    int id = 0;
    double tone_hz = 0;
    bool receiving = false;  // a receiver of its own (else --skim-max were busy)
    std::string text;        // the last line its receiver read, if any
};

class Skimmer {
public:
    Skimmer(SkimSettings settings, std::ostream& err);
    ~Skimmer();  // finish()
    Skimmer(const Skimmer&) = delete;
    Skimmer& operator=(const Skimmer&) = delete;

    // The radio's audio at `rate_hz`, in 16-bit sample units; one thread.
    void feed(int rate_hz, const float* samples, size_t n);
    // Every receiver ended and waited for, and all their text handed on.
    // The number of receivers that failed (ended other than as asked).
    int finish();

    // The text that is due (or all of it) handed on in time order: after
    // finish, what another reader (heard) said last.
    void hand_on_text(bool all);
    // A line read by another reader (the station's own) that goes into the
    // combined text in its place in time. Any thread.
    void heard(const ReadLine& line);
    // Unless the text comes from the receivers alone: how long a line waits
    // on the wall clock from when it comes, for the lines of receivers that
    // lag (a tape line's time and the reader's, and a receiver behind). A
    // line that comes more than that after lines that began after it is not
    // lost: it goes on at the next look, after them.
    static constexpr double kTextHoldSeconds = 60.0;

    // Any thread.
    std::vector<SkimmedSignal> signals() const;
    // Receivers started so far.
    int receivers_started() const;
    // Called on the feeding thread when the signals change.
    std::function<void()> on_change;

    // The card's receive rate, which the audio is brought to.
    static const int kRateHz;
    // The audio kept back for a receiver started when its signal is found.
    static constexpr double kLeadSeconds = 4.0;

private:
    struct Receiver {
        int id = 0;
        int serial = 0;       // its place among those started, for the text
        double tone_hz = 0;   // as it was found
        int tones = -1;       // where its new tones go, -1 once closed
        int said = -1;        // its standard output, -1 once at its end
        std::string said_text;  // what it has said, not yet a whole line
        pid_t pid = -1;
        int fd = -1;  // its input, -1 once closed
        bool ended = false;
    };

    void take(const float* samples, size_t n);
    void flush();
    void changed(SignalFinder::Change change, const FoundSignal& signal);
    void start(const FoundSignal& signal);
    void close_input(Receiver& r);
    // `spliced`: the samples are in a piece, handed over as its pages.
    void send(Receiver& r, const float* samples, size_t n, bool spliced = false);
    float* piece();
    void retune(Receiver& r, double tone_hz);
    void reap(bool wait);
    void listen(Receiver& r);
    // A line read by receiver `reader` (-1: another reader) into the text.
    void hold(int reader, const ReadLine& line);
    // The time a receiver started now starts at, and so the earliest at
    // which one still to start can say a line.
    int64_t receiver_start_ns() const;

    SkimSettings settings_;
    std::ostream& err_;
    SignalFinder finder_;
    int in_rate_ = 0;
    std::unique_ptr<Resampler> resampler_;
    std::deque<float> lead_;   // the last kLeadSeconds at kRateHz
    // The pieces the receivers are sent (skimmer.cpp), made at the first
    // sample; the one being filled, and the samples in it not yet sent.
    float* pieces_ = nullptr;
    size_t piece_ = 0;
    size_t unsent_ = 0;
    uint64_t taken_ = 0;       // samples at kRateHz so far
    std::vector<Receiver> receivers_;
    int failed_ = 0;
    int started_ = 0;
    bool copies_prepared_ = false;
    bool input_ended_ = false;  // all the audio taken: no receiver starts
    std::vector<int> refused_;  // signals said to be left without a receiver
    mutable std::mutex mutex_;  // guards shown_ and text_
    std::vector<SkimmedSignal> shown_;
    TimeOrderedText text_;  // read, not yet handed on
    std::map<int, std::string> latest_;  // each signal's last line read, by id
};

}  // namespace host

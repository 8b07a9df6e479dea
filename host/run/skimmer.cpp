#include "host/run/skimmer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "host/audio/resampler.h"
#include "host/host_error.h"
#include "host/run/child_program.h"
#include "station/tape/tape.h"
#include "station/tape/tape_time.h"

namespace host {

const int Skimmer::kRateHz = Tape::kReceiveRateHz;

namespace {

// A receiver's pipe holds this much (about 33 s at the receive rate), so
// that a live receiver that is slow for a moment loses nothing.
constexpr int kPipeBytes = 1 << 20;
// The samples sent to the receivers at a time: about a second.
constexpr size_t kSendSamples = 8192;
// They are handed to each receiver's pipe as the pages they are in
// (vmsplice), not copied into pages the pipe would take and clear for
// them, which was most of the skimmer's cost of sending. A page handed
// over is not written again until the receiver has read it: a pipe holds
// at most one piece of a page each of its slots, and the pieces go round
// more pages than a pipe has slots before one is used again.
constexpr size_t kPageBytes = 4096;
constexpr size_t kPieceBytes = kSendSamples * sizeof(float);
constexpr size_t kPieces = kPipeBytes / kPageBytes + 64;
static_assert(kPieceBytes % kPageBytes == 0);
// From a recording, a receiver that takes nothing for this long has hung.
constexpr double kStallSeconds = 60.0;
// A receiver whose input has ended gets this long to finish its tape
// before it is told to stop, and as long again before it is killed.
constexpr double kFinishSeconds = 60.0;

std::string tone_text(double hz) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f", hz);
    return t;
}

// A receiver's line of text, as it says it: "read TIME<TAB>TONE<TAB>TEXT".
constexpr size_t kMaxSaidLine = 4096;

std::optional<ReadLine> parse_said_line(const std::string& said) {
    if (said.rfind("read ", 0) != 0) return std::nullopt;
    const std::string rest = said.substr(5);
    const size_t tab1 = rest.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? std::string::npos : rest.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) return std::nullopt;
    const std::optional<int64_t> at = parse_iso8601(rest.substr(0, tab1));
    if (!at) return std::nullopt;
    ReadLine line;
    line.start = TapeTime{*at, false};
    const std::string tone = rest.substr(tab1 + 1, tab2 - tab1 - 1);
    if (!tone.empty()) line.tone_hz = std::strtod(tone.c_str(), nullptr);
    line.text = rest.substr(tab2 + 1);
    line.confidence.assign(line.text.size(), 1.0f);
    return line;
}

}  // namespace

Skimmer::Skimmer(SkimSettings settings, std::ostream& err)
    : settings_(std::move(settings)),
      err_(err),
      finder_(kRateHz, settings_.finder),
      text_(settings_.text_from_receivers
                ? std::nullopt
                : std::optional(std::chrono::duration_cast<TimeOrderedText::Clock::duration>(
                      std::chrono::duration<double>(kTextHoldSeconds)))) {
    finder_.on_change = [this](SignalFinder::Change c, const FoundSignal& s) { changed(c, s); };
    // A receiver that is gone must not take the station with it: writing
    // to its pipe fails with EPIPE instead of a signal.
    struct sigaction old {};
    sigaction(SIGPIPE, nullptr, &old);
    if (old.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
}

Skimmer::~Skimmer() {
    finish();
    if (pieces_) ::munmap(pieces_, kPieces * kPieceBytes);
}

void Skimmer::feed(int rate_hz, const float* samples, size_t n) {
    if (rate_hz <= 0 || n == 0) return;
    if (rate_hz != in_rate_) {
        in_rate_ = rate_hz;
        resampler_ = rate_hz == kRateHz ? nullptr
                                         : std::make_unique<Resampler>(rate_hz, kRateHz, Resampler::Quality::medium);
    }
    const uint64_t sends = taken_ / kSendSamples;
    if (resampler_)
        resampler_->push(samples, n, [this](const float* block, size_t count) { take(block, count); });
    else
        take(samples, n);
    // The receivers looked at as often as they are sent their samples: the
    // card's blocks come a few hundred times a second, and a look is two
    // system calls a receiver.
    if (taken_ / kSendSamples != sends) reap(false);
}

void Skimmer::take(const float* samples, size_t n) {
    // The receivers are sent the samples about a second at a time (a tape
    // line takes 17 s), so that each wakes up once a second, not at every
    // block of the card's. What is sent goes before the
    // samples that may start a receiver: a new one's lead holds them all.
    for (size_t left = n, at = 0; left > 0;) {
        const size_t put = std::min(left, kSendSamples - unsent_);
        std::memcpy(piece() + unsent_, samples + at, put * sizeof(float));
        unsent_ += put;
        at += put;
        left -= put;
        if (unsent_ == kSendSamples) flush();
    }
    lead_.insert(lead_.end(), samples, samples + n);
    const size_t keep = size_t(kLeadSeconds * kRateHz);
    if (lead_.size() > keep) lead_.erase(lead_.begin(), lead_.end() - std::ptrdiff_t(keep));
    taken_ += n;
    finder_.feed(samples, n);
}

float* Skimmer::piece() {
    if (!pieces_) {
        void* p = ::mmap(nullptr, kPieces * kPieceBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw HostError(std::string("skimmer: no memory for the audio: ") + std::strerror(errno));
        // A receiver copied from this process has no use for them, and
        // this one would otherwise copy every page it writes after a fork.
        ::madvise(p, kPieces * kPieceBytes, MADV_DONTFORK);
        pieces_ = static_cast<float*>(p);
    }
    return pieces_ + piece_ * kSendSamples;
}

void Skimmer::flush() {
    if (unsent_ == 0) return;
    for (Receiver& r : receivers_)
        if (r.fd >= 0) send(r, piece(), unsent_, /*spliced=*/true);
    // The rest of the piece is not written either: the next piece is a
    // fresh one, so that each is one run of slots in a pipe.
    piece_ = (piece_ + 1) % kPieces;
    unsent_ = 0;
}

void Skimmer::retune(Receiver& r, double tone_hz) {
    if (r.tones < 0) return;
    // The samples before the move go at the old tone.
    flush();
    const std::string line = "tone " + tone_text(tone_hz) + "\n";
    // A line this short goes whole or not at all; a receiver too far
    // behind to take it keeps its tone.
    [[maybe_unused]] ssize_t put = ::write(r.tones, line.data(), line.size());
}

void Skimmer::changed(SignalFinder::Change change, const FoundSignal& signal) {
    if (change == SignalFinder::Change::appeared) start(signal);
    if (change == SignalFinder::Change::gone)
        for (Receiver& r : receivers_)
            if (r.id == signal.id && r.fd >= 0) close_input(r);
    // A signal that drifts takes its receiver with it.
    if (change == SignalFinder::Change::moved)
        for (Receiver& r : receivers_)
            if (r.id == signal.id) retune(r, signal.tone_hz);
    {
        std::lock_guard lock(mutex_);
        shown_.clear();
        for (const FoundSignal& s : finder_.signals()) {
            bool receiving = false;
            for (const Receiver& r : receivers_) receiving = receiving || (r.id == s.id && r.fd >= 0);
            auto text = latest_.find(s.id);
            shown_.push_back({s.id, s.tone_hz, receiving, text == latest_.end() ? "" : text->second});
        }
    }
    if (on_change) on_change();
}

void Skimmer::start(const FoundSignal& signal) {
    const size_t open = size_t(std::count_if(receivers_.begin(), receivers_.end(), [](const Receiver& r) { return r.fd >= 0; }));
    if (open >= size_t(settings_.max_receivers)) {
        err_ << "zavuziza: skimmer: a signal at " << tone_text(signal.tone_hz) << " Hz is not received: all "
             << settings_.max_receivers << " receivers (--skim-max) are busy\n";
        return;
    }
    // The receiver's audio starts with the lead kept back.
    const int64_t start_ns = receiver_start_ns();
    std::vector<std::string> args = {"zavuziza",
                                     "--monitor",
                                     "--skim-receiver=" + std::to_string(kRateHz),
                                     "--skim-source=" + settings_.source,
                                     "--tone=" + tone_text(signal.tone_hz),
                                     "--start-time=" + iso8601_text(TapeTime{start_ns, false}),
                                     "--tape-dir=" + settings_.tape_dir};
    // From a recording, which can be skimmed again, its files need not
    // be flushed to the disk line by line.
    if (!settings_.live) args.push_back("--skim-recording");
    args.insert(args.end(), settings_.pc_arguments.begin(), settings_.pc_arguments.end());

    int fds[2], tones[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        err_ << "zavuziza: skimmer: cannot start a receiver for " << tone_text(signal.tone_hz)
             << " Hz: " << std::strerror(errno) << '\n';
        return;
    }
    int said[2] = {-1, -1};
    if (::pipe2(tones, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(said, O_CLOEXEC | O_NONBLOCK) != 0) {
        err_ << "zavuziza: skimmer: cannot start a receiver for " << tone_text(signal.tone_hz)
             << " Hz: " << std::strerror(errno) << '\n';
        for (int fd : {fds[0], fds[1], tones[0], tones[1], said[0], said[1]})
            if (fd >= 0) ::close(fd);
        return;
    }
    // The receiver's end of its output blocks as a standard output does.
    ::fcntl(said[1], F_SETFL, ::fcntl(said[1], F_GETFL) & ~O_NONBLOCK);
    ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
    // Its samples on its standard input, its tones on 3, and what it reads
    // on its standard output.
    if (settings_.receive_in_copy && settings_.prepare_copies && !copies_prepared_) settings_.prepare_copies();
    copies_prepared_ = true;
    const pid_t pid = start_child_program({std::move(args),
                                           {fds[0], said[1], -1, tones[0]},
                                           "",
                                           "zavuziza: skimmer: cannot start a receiver\n",
                                           settings_.receive_in_copy});
    const int fork_error = errno;
    ::close(fds[0]);
    ::close(tones[0]);
    ::close(said[1]);
    if (pid < 0) {
        ::close(fds[1]);
        ::close(tones[1]);
        ::close(said[0]);
        err_ << "zavuziza: skimmer: cannot start a receiver for " << tone_text(signal.tone_hz)
             << " Hz: " << std::strerror(fork_error) << '\n';
        return;
    }
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    Receiver r;
    r.id = signal.id;
    r.serial = started_;
    r.tone_hz = signal.tone_hz;
    r.pid = pid;
    r.fd = fds[1];
    r.tones = tones[1];
    r.said = said[0];
    receivers_.push_back(r);
    ++started_;
    {
        std::lock_guard lock(mutex_);
        text_.open(r.serial, start_ns);
    }
    // Its lead: the seconds before the signal was found, but for what the
    // others have not been sent yet, which it gets with them.
    std::vector<float> lead(lead_.begin(), lead_.end() - std::ptrdiff_t(std::min(unsent_, lead_.size())));
    send(receivers_.back(), lead.data(), lead.size());
}

void Skimmer::close_input(Receiver& r) {
    if (r.tones >= 0) ::close(r.tones);
    r.tones = -1;
    if (r.fd < 0) return;
    ::close(r.fd);
    r.fd = -1;
}

void Skimmer::send(Receiver& r, const float* samples, size_t n, bool spliced) {
    const char* at = reinterpret_cast<const char*>(samples);
    size_t left = n * sizeof(float);
    while (left > 0) {
        // The pipe's O_NONBLOCK is not vmsplice's: it is asked not to wait.
        iovec piece{const_cast<char*>(at), left};
        const ssize_t put = spliced ? ::vmsplice(r.fd, &piece, 1, SPLICE_F_NONBLOCK) : ::write(r.fd, at, left);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) {
            // From a recording the receiver is waited for, as long as it
            // takes anything at all; live, one half a minute behind is not.
            pollfd p{r.fd, POLLOUT, 0};
            if (!settings_.live && ::poll(&p, 1, int(kStallSeconds * 1000)) > 0) continue;
            err_ << "zavuziza: skimmer: the receiver at " << tone_text(r.tone_hz)
                 << (settings_.live ? " Hz fell behind the audio and is ended\n"
                                    : " Hz took nothing for a minute and is ended\n");
            close_input(r);
            return;
        }
        if (put <= 0) {
            err_ << "zavuziza: skimmer: the receiver at " << tone_text(r.tone_hz) << " Hz is gone\n";
            close_input(r);
            return;
        }
        at += put;
        left -= size_t(put);
    }
}

void Skimmer::reap(bool wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    bool told = false;
    while (true) {
        bool running = false;
        for (Receiver& r : receivers_) {
            if (r.ended) continue;
            listen(r);
            int status = 0;
            const pid_t got = ::waitpid(r.pid, &status, WNOHANG);
            if (got == 0) {
                running = true;
                continue;
            }
            r.ended = true;
            close_input(r);
            // What it said last, to the pipe's end.
            if (r.said >= 0) ::fcntl(r.said, F_SETFL, ::fcntl(r.said, F_GETFL) & ~O_NONBLOCK);
            while (r.said >= 0) listen(r);
            {
                std::lock_guard lock(mutex_);
                text_.close(r.serial);
            }
            if (got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ++failed_;
                err_ << "zavuziza: skimmer: the receiver at " << tone_text(r.tone_hz) << " Hz ended "
                     << (got > 0 && WIFSIGNALED(status) ? "with signal " + std::to_string(WTERMSIG(status))
                                                        : "with status " + std::to_string(got > 0 ? WEXITSTATUS(status) : -1))
                     << '\n';
            }
        }
        receivers_.erase(std::remove_if(receivers_.begin(), receivers_.end(), [](const Receiver& r) { return r.ended; }),
                         receivers_.end());
        hand_on_text(false);
        if (!wait || !running) return;
        const double waited = std::chrono::duration<double>(Clock::now() - began).count();
        if (waited > kFinishSeconds && !told) {
            for (Receiver& r : receivers_) ::kill(r.pid, SIGTERM);
            told = true;
        }
        if (waited > 2 * kFinishSeconds)
            for (Receiver& r : receivers_) ::kill(r.pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int Skimmer::finish() {
    if (resampler_) resampler_->drain([this](const float* block, size_t count) { take(block, count); });
    flush();
    // No receiver starts now: none says a line earlier than those running.
    input_ended_ = true;
    for (Receiver& r : receivers_) close_input(r);
    reap(true);
    hand_on_text(true);
    {
        std::lock_guard lock(mutex_);
        shown_.clear();
    }
    return failed_;
}

void Skimmer::listen(Receiver& r) {
    if (r.said < 0) return;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(r.said, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            ::close(r.said);
            r.said = -1;
            return;
        }
        r.said_text.append(buffer, size_t(got));
        size_t end;
        while ((end = r.said_text.find('\n')) != std::string::npos) {
            const std::string line = r.said_text.substr(0, end);
            r.said_text.erase(0, end + 1);
            if (std::optional<ReadLine> read = parse_said_line(line)) {
                {
                    std::lock_guard lock(mutex_);
                    if (read->text.find_first_not_of(' ') != std::string::npos) {
                        latest_[r.id] = read->text;
                        for (SkimmedSignal& shown : shown_)
                            if (shown.id == r.id) shown.text = read->text;
                    }
                }
                if (settings_.each) settings_.each(*read);
                hold(r.serial, *read);
            }
        }
        // A line that never ends is no line of text.
        if (r.said_text.size() > kMaxSaidLine) r.said_text.clear();
    }
}

void Skimmer::heard(const ReadLine& line) { hold(-1, line); }

void Skimmer::hold(int reader, const ReadLine& line) {
    if (!settings_.text) return;
    std::lock_guard lock(mutex_);
    text_.add(reader, line, TimeOrderedText::Clock::now());
}

void Skimmer::hand_on_text(bool all) {
    if (!settings_.text) return;
    std::vector<ReadLine> due;
    {
        std::lock_guard lock(mutex_);
        if (input_ended_)
            text_.newcomers_from(std::nullopt);
        else
            text_.newcomers_from(receiver_start_ns());
        due = all ? text_.take_all() : text_.take_due(TimeOrderedText::Clock::now());
    }
    for (const ReadLine& l : due) settings_.text(l);
}

int64_t Skimmer::receiver_start_ns() const {
    const int64_t lead_start = int64_t(taken_) - int64_t(lead_.size());
    const int64_t ns = settings_.origin_ns + int64_t(std::llround(double(lead_start) * 1e9 / kRateHz));
    // As its --start-time says it, to the second.
    return parse_iso8601(iso8601_text(TapeTime{ns, false})).value_or(ns);
}

std::vector<SkimmedSignal> Skimmer::signals() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

int Skimmer::receivers_started() const { return started_; }

}  // namespace host

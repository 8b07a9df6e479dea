// Keying against a real rigctld while something breaks at a random moment of
// a transmission: the terminal, its guardian or the server killed (SIGKILL),
// or stopped and, a random while later, resumed (SIGSTOP, SIGCONT; a killed
// server is started again). After each run, within the time the keying
// promises, the PTT reads 0, and no run that reports success leaves it keyed.
//
// A handful of runs with a fixed seed by default; ZAVUZIZA_KEYING_RUNS=N
// runs N (ZAVUZIZA_KEYING_SEED=S picks another seed) and prints the
// outcomes counted.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keyed_run.h"

namespace {

using namespace rigtest;
using std::chrono::milliseconds;

enum class Victim { terminal, guardian, server };
const char* const kVictimNames[] = {"terminal", "guardian", "rigctld"};

struct Fault {
    Victim victim;
    int signal;               // SIGKILL or SIGSTOP
    milliseconds after_keyed; // when, counted from the PTT first reading 1
    milliseconds resumed;     // SIGSTOP: SIGCONT this long after; a killed rigctld: started again
};

// After the last of the fault is undone, the PTT reads 0 within this: the
// guardian's longest wait between two tries of a release, and a few of the
// rig's timeouts.
constexpr milliseconds kPromised{12000};

Fault random_fault(std::mt19937& random) {
    std::uniform_int_distribution<int> victim(0, 2), stop(0, 1), after(0, 4000), resumed(300, 6000);
    return {Victim(victim(random)), stop(random) ? SIGSTOP : SIGKILL, milliseconds(after(random)),
            milliseconds(resumed(random))};
}

std::string describe(const Fault& f) {
    std::ostringstream s;
    s << kVictimNames[int(f.victim)] << (f.signal == SIGKILL ? " SIGKILL" : " SIGSTOP") << " "
      << f.after_keyed.count() << " ms after keyed, undone after " << f.resumed.count() << " ms";
    return s.str();
}

// One run with `fault`; its outcome ("terminal SIGKILL: exit -1"), or a
// failure noted for the test.
std::string run_with(const Fault& fault) {
    SCOPED_TRACE(describe(fault));
    RigServer rig;
    support::TempDir dir;
    Terminal t(dir, rig_args(rig, "2<Enter><wait 1><Space><wait 1>cq cq de ab1cd<wait 3><Esc><wait 2><Esc>3<Enter>"));
    if (!ptt_becomes(rig, 1, milliseconds(20000))) {
        ADD_FAILURE() << "never keyed\n" << t.err();
        return "never keyed";
    }
    const auto keyed = Clock::now();
    const pid_t guardian = t.guardian();
    std::this_thread::sleep_until(keyed + fault.after_keyed);
    const pid_t victim = fault.victim == Victim::terminal ? -1 : fault.victim == Victim::guardian ? guardian : rig.pid();
    if (fault.victim == Victim::terminal)
        t.signal(fault.signal);
    else if (fault.victim == Victim::server && fault.signal == SIGKILL)
        rig.stop();
    else
        kill(victim, fault.signal);
    const auto undo_at = Clock::now() + fault.resumed;
    bool undone = fault.signal == SIGKILL && fault.victim != Victim::server;
    auto undo = [&] {
        if (fault.victim == Victim::terminal) t.signal(SIGCONT);
        else if (fault.victim == Victim::guardian) kill(guardian, SIGCONT);
        else if (fault.signal == SIGSTOP) rig.resume();
        else rig.start();
        undone = true;
    };

    // The terminal's end, the fault undone meanwhile when its time comes.
    int status = -2;
    for (const auto until = Clock::now() + std::chrono::seconds(90); status == -2 && Clock::now() < until;) {
        if (!undone && Clock::now() >= undo_at) undo();
        status = t.wait(std::chrono::seconds(0));
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_TRUE(status == -1 || status == 0 || status == 3 || status == 4)
        << "ended by a signal, or with success or keying failed: " << status << "\n" << t.err();
    const bool rig_there = undone || fault.victim != Victim::server;
    if ((status == 0 || status == 3) && rig_there)
        EXPECT_EQ(rig.ptt(), 0) << "the run reported success with the PTT keyed\n" << t.err();
    if (!undone) {
        std::this_thread::sleep_until(undo_at);
        undo();
    }
    EXPECT_TRUE(ptt_becomes(rig, 0, kPromised)) << "still keyed after the promised time\n" << t.err();
    if (fault.victim == Victim::guardian && fault.signal == SIGKILL && status >= 0)
        EXPECT_EQ(status, 4) << "the guardian ended: keying failed\n" << t.err();
    std::ostringstream outcome;
    outcome << kVictimNames[int(fault.victim)] << (fault.signal == SIGKILL ? " SIGKILL" : " SIGSTOP") << ": exit "
            << status;
    return outcome.str();
}

int from_environment(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : otherwise;
}

TEST(HostRigKeyingRandom, ReleasedWhateverBreaksWhenever) {
    const int runs = from_environment("ZAVUZIZA_KEYING_RUNS", 4);
    std::mt19937 random(unsigned(from_environment("ZAVUZIZA_KEYING_SEED", 20261225)));
    std::vector<Fault> faults;
    for (int i = 0; i < runs; ++i) faults.push_back(random_fault(random));

    // A few runs at a time, each with its own rigctld.
    const size_t at_once = std::min<size_t>(faults.size(), 4);
    std::mutex mutex;
    std::map<std::string, int> outcomes;
    size_t next = 0;
    std::vector<std::thread> workers;
    for (size_t w = 0; w < at_once; ++w)
        workers.emplace_back([&] {
            for (;;) {
                size_t i;
                {
                    std::lock_guard lock(mutex);
                    if (next == faults.size()) return;
                    i = next++;
                }
                const std::string outcome = run_with(faults[i]);
                std::lock_guard lock(mutex);
                ++outcomes[outcome];
            }
        });
    for (std::thread& w : workers) w.join();
    std::ostringstream counted;
    for (const auto& [outcome, n] : outcomes) counted << "  " << n << "  " << outcome << "\n";
    std::printf("%d runs:\n%s", runs, counted.str().c_str());
}

}  // namespace

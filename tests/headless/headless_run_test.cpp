// A run without an operator: the PC switches off at the first wait after
// nothing more can reach the program.
#include "host/headless/headless_run.h"

#include <gtest/gtest.h>

#include <memory>

#include "host/headless/script.h"

namespace {

std::vector<uint16_t> g_keys;
std::vector<pc::Nanos> g_times;

// Takes every key that comes, for ever.
void key_taker() {
    pc::Machine& m = pc::Machine::current();
    for (;;) {
        m.idle();
        while (m.keyboard.has_key()) {
            g_keys.push_back(m.keyboard.pop());
            g_times.push_back(m.now());
        }
    }
}

TEST(HeadlessRun, AUsedUpScriptSwitchesThePcOffAtTheNextWaitOnEitherClock) {
    for (bool simulated : {true, false}) {
        SCOPED_TRACE(simulated ? "simulated clock" : "wall clock");
        pc::MachineConfig config;
        config.sound_card = false;
        if (!simulated) config.clock = std::make_unique<pc::RealTimeClock>();
        pc::Machine m(std::move(config));
        host::ScriptPlayer player(host::parse_script("a<wait 0.05>b"), m.now());
        m.add_hook(&player);
        g_keys.clear();
        g_times.clear();
        try {
            host::run_headless(m, key_taker);
            ADD_FAILURE() << "the program ended by itself";
        } catch (const pc::PowerOff& e) {
            EXPECT_EQ(e.status, host::kNothingMoreStatus);
            EXPECT_EQ(e.reason, "nothing more can happen: the script is used up and the PC waits for a key");
        }
        // The wait for the second key went on: it came, and then nothing did.
        EXPECT_EQ(g_keys, (std::vector<uint16_t>{0x1E61, 0x3062}));
        ASSERT_EQ(g_times.size(), 2u);
        if (simulated) EXPECT_EQ(g_times[1], pc::ms(50));
        EXPECT_GE(g_times[1], pc::ms(50));
        m.remove_hook(&player);
        if (simulated) {
            // The watch went with the run: the machine's own end of a clock
            // with nothing due is all that is left.
            try {
                m.idle();
                ADD_FAILURE() << "a simulated clock with nothing due waited";
            } catch (const pc::PowerOff& e) {
                EXPECT_NE(e.reason, host::kNothingMoreReason);
            }
        }
    }
}

}  // namespace

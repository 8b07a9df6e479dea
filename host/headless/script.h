#pragma once
// The keyboard script: keys and actions in the PC's time, for runs without
// an operator (and for the window, to replay a session).
//
// A script is read left to right. A plain character is typed as the key of a
// US keyboard that gives it (letters, digits, punctuation, space); line
// breaks are ignored, so a script file may be laid out over lines. In angle
// brackets:
//   keys       <Enter> <Esc> <Space> <Backspace> <Tab> <F1>..<F12> <Left>
//              <Right> <Up> <Down> <Home> <End> <PgUp> <PgDn> <Ins> <Del>,
//              <lt> for the character '<'; any key or character with
//              modifiers: <S-F5>, <C-x>, <A-x>, <C-S-x> (Alt before Ctrl
//              before Shift, as the BIOS takes them). Names ignore case.
//   <wait S>   the next item comes S seconds (PC time, may be fractional)
//              after the item before it; waits in a row add up. One wait
//              is at most a million seconds, all of a script's waits
//              together at most kMaxScriptSeconds.
//   <shot F>   save the screen now as a 640x480 PNG.
//   <text F>   save the 25 rows of the text screen now.
// Every other item happens at once after the one before it; a key waits
// until the BIOS buffer has room. When the script is used up the keyboard is
// silent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/machine.h"

namespace host {

// The waits of one script add up to at most this (about 116 days): the
// times the player computes from them stay far inside the PC's clock, which
// counts nanoseconds in 63 bits (292 years).
inline constexpr int64_t kMaxScriptSeconds = 10'000'000;
inline constexpr pc::Nanos kMaxScriptTime = kMaxScriptSeconds * pc::kNanosPerSecond;

struct ScriptItem {
    enum class Kind : uint8_t { key, wait, shot, text };
    Kind kind = Kind::key;
    uint16_t key = 0;       // key: the BIOS key code
    pc::Nanos wait = 0;     // wait: how long
    std::string file;       // shot, text: where to save
    bool operator==(const ScriptItem&) const = default;
};

// Throws HostError naming the item for a script that cannot be played, and
// for a script that holds a NUL byte.
std::vector<ScriptItem> parse_script(const std::string& text);

// Plays a script at the machine's checkpoints, on the program's thread. It
// knows nothing of the host, so the window can use it as well as headless.
class ScriptPlayer : public pc::MachineHook {
public:
    // `start`: the time the first item counts from (power-on).
    explicit ScriptPlayer(std::vector<ScriptItem> items, pc::Nanos start = 0);

    void at_checkpoint(pc::Machine& machine) override {
        // Checkpoints come millions of times a run: one comparison while
        // nothing is due, and kNever once the script is used up.
        if (machine.now() >= due_) play(machine);
    }
    pc::Nanos next_event() const override { return waiting_for_room_ ? pc::kNever : due_; }
    // Its items wait for their time, a key for room in the buffer.
    bool acts_only_on_change() const override { return true; }

    bool finished() const { return next_ >= items_.size(); }
    bool used_up() const override { return finished(); }

private:
    void play(pc::Machine& machine);

    std::vector<ScriptItem> items_;
    size_t next_ = 0;
    pc::Nanos due_;  // when items_[next_] may happen
    // A key found the buffer full: only the program taking a key can change
    // that, so there is nothing for a simulated clock to jump to.
    bool waiting_for_room_ = false;
};

// Whole numbers and decimals only: no signs, exponents, hex or infinities
// (the numbers of the script's waits and of the options).
bool plain_decimal(std::string_view text);

}  // namespace host

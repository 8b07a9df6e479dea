#include <limits>
#include <string>
#include <vector>

#include "fuzz/entries.h"
#include "host/host_error.h"
#include "host/headless/script.h"
#include "platform/pc/machine.h"

namespace fuzz {

namespace {

// Plays the keys and waits of an accepted script on the simulated clock and
// holds each key to the script: its code, and the moment the waits before it
// name. A script that cannot be played to its end was not worth accepting.
void play(const std::vector<host::ScriptItem>& parsed) {
    std::vector<host::ScriptItem> items;
    for (const host::ScriptItem& item : parsed)
        if (item.kind == host::ScriptItem::Kind::key || item.kind == host::ScriptItem::Kind::wait)
            items.push_back(item);

    pc::MachineConfig config;
    config.sound_card = false;
    pc::Machine machine(std::move(config));
    host::ScriptPlayer player(items, machine.now());
    machine.add_hook(&player);
    struct Unhook {
        pc::Machine& machine;
        host::ScriptPlayer& player;
        ~Unhook() { machine.remove_hook(&player); }
    } unhook{machine, player};

    pc::Nanos last = machine.now();
    size_t k = 0;
    try {
        for (;;) {
            // Waits in a row add up, counted from the item before them.
            __int128 due = last;
            for (; k < items.size() && items[k].kind == host::ScriptItem::Kind::wait; ++k) due += items[k].wait;
            if (k == items.size()) break;
            if (due > std::numeric_limits<pc::Nanos>::max())
                broken("a script whose waits add up past the end of the PC's clock was accepted");
            while (!machine.keyboard.has_key()) machine.idle();
            if (machine.keyboard.pop() != items[k].key) broken("a key came other than the script's");
            if (machine.now() != pc::Nanos(due)) broken("a key came at another time than its waits name");
            last = machine.now();
            ++k;
        }
    } catch (const pc::PowerOff&) {
        broken("the PC ran out of things to do before the script's last key");
    }
}

}  // namespace

int script_input(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<host::ScriptItem> items;
    try {
        items = host::parse_script(text);
    } catch (const host::HostError&) {
        return 0;
    }
    // The script's own time is the sum of its waits; one that passes the PC's
    // clock cannot be played.
    __int128 total = 0;
    for (const host::ScriptItem& item : items) {
        switch (item.kind) {
        case host::ScriptItem::Kind::wait:
            if (item.wait < 0) broken("a negative wait was accepted");
            total += item.wait;
            if (total > std::numeric_limits<pc::Nanos>::max())
                broken("a script whose waits add up past the end of the PC's clock was accepted");
            break;
        case host::ScriptItem::Kind::shot:
        case host::ScriptItem::Kind::text:
            // A NUL would cut the name that the file is opened by.
            if (item.file.empty() || item.file.find('\0') != std::string::npos)
                broken("a file name that cannot be opened as written was accepted");
            break;
        case host::ScriptItem::Kind::key:
            if (item.key == 0) broken("a key without a code was accepted");
            break;
        }
    }
    play(items);
    return 0;
}

}  // namespace fuzz

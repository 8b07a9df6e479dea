#include "platform/power.h"

#include "platform/pc/machine.h"

int power_on(int, char**, void (*program)()) {
    pc::Machine machine;
    try {
        program();
    } catch (const pc::ProgramExit& e) {
        return e.status;
    } catch (const pc::PowerOff& e) {
        return e.status;
    }
    return 0;
}

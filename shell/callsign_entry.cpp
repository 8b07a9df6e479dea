#include <cctype>
#include <cstring>

#include "platform/conio.h"
#include "shell/shell.h"
#include "transmit/transmit.h"

// Asks until the operator types a call sign of digits, letters and '/' that
// fits callsign; it is kept in upper case.
void callsign_entry() {
    char entry[81];
    bool invalid;
    do {
        invalid = false;
        clrscr();
        gotoxy(10, 20);
        cprintf("Input Call Sign (figs, Lets or '/')     :");
        if (cscanf("%s", entry) != 1 || std::strlen(entry) >= sizeof callsign) {
            invalid = true;
            continue;
        }
        for (char* p = entry; *p; ++p) {
            *p = char(std::toupper(static_cast<unsigned char>(*p)));
            bool digit = *p >= '0' && *p <= '9';
            bool letter = *p >= 'A' && *p <= 'Z';
            if (!digit && !letter && *p != '/') {
                invalid = true;
                break;
            }
        }
    } while (invalid);
    std::strcpy(callsign, entry);
}

// The call sign store: the station call sign in memory and, between runs,
// in CALLSIGN.TXT. It sits with the identification that sends the call sign,
// below the screens and the start-up that load and save it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/conio.h"
#include "transmit/transmit.h"

char callsign[10] = "X";
FILE* out = nullptr;
FILE* in = nullptr;

namespace {

constexpr const char* kCallsignFile = "CALLSIGN.TXT";

void cannot_open() {
    cprintf("Cannot open file CALLSIGN.TXT\n");
    cprintf("Press any key to return   :");
    getch();
}

// The file is replaced as a whole: the call sign goes into a temporary file
// beside it, which then takes the file's name, so that an interrupted write
// never leaves CALLSIGN.TXT empty or half-written.
bool write_callsign_file() {
    char temp_name[] = "CALLSIGN.TXT.XXXXXX";
    int fd = mkstemp(temp_name);
    if (fd < 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        unlink(temp_name);
        return false;
    }
    bool ok = fprintf(out, "%s\n", callsign) >= 0;
    ok = fflush(out) == 0 && ok;
    ok = fsync(fileno(out)) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    out = nullptr;
    if (ok && rename(temp_name, kCallsignFile) == 0) return true;
    unlink(temp_name);
    return false;
}

}  // namespace

void reset_fft() {
    struct stat st;
    if (stat(kCallsignFile, &st) == 0)
        getcs();
    else
        savecs();
}

void savecs() {
    if (!write_callsign_file()) {
        cannot_open();
        return;
    }
    getcs();
}

void getcs() {
    in = fopen(kCallsignFile, "r");
    if (!in) {
        cannot_open();
        return;
    }
    // The first word of the file; a longer word is cut to what callsign
    // holds, and a file with no word leaves callsign as it was.
    char word[sizeof callsign];
    if (fscanf(in, "%9s", word) == 1) std::strcpy(callsign, word);
    fclose(in);
    in = nullptr;
}

// The call sign store: the station call sign in memory and, between runs,
// in CALLSIGN.TXT. It sits with the identification that sends the call sign,
// below the screens and the start-up that load and save it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Where the call sign really lives: CALLSIGN.TXT, or the file its symbolic
// link leads to (a link left dangling names the file a write would create).
std::string callsign_target() {
    std::string path = kCallsignFile;
    for (int depth = 0; depth < 40; ++depth) {  // the system's own bound on links
        char link[4096];
        ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n < 0) break;
        link[n] = 0;
        size_t slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? std::string(link) : path.substr(0, slash + 1) + link;
    }
    return path;
}

// The call sign as the file's one line, through `out`, from the file's
// start; the file ends after it.
bool write_line(int fd) {
    out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        return false;
    }
    bool ok = fprintf(out, "%s\n", callsign) >= 0;
    ok = fflush(out) == 0 && ok;
    ok = ftruncate(fd, ftell(out)) == 0 && ok;
    ok = fsync(fd) == 0 && ok;
    ok = fclose(out) == 0 && ok;
    out = nullptr;
    return ok;
}

// The file is replaced as a whole: the call sign goes into a temporary file
// beside it, which then takes the file's name, so that an interrupted write
// never leaves CALLSIGN.TXT empty or half-written. It behaves as a plain
// write otherwise: a link keeps pointing at the file that changes, the file
// keeps its mode, a file that cannot be written to is refused, and in a
// folder where no file can be made the file is written in place. The
// temporary always has the same name, so a write cut short leaves at most
// that one file behind, and the next write reuses it.
bool write_callsign_file() {
    const std::string target = callsign_target();
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return false;  // a FIFO or a device is not the call sign file
    int existing = -1;
    if (exists) {
        // What a plain write would meet; O_NONBLOCK in case the file changed
        // into a FIFO meanwhile.
        existing = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (existing < 0) return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);

    size_t slash = target.rfind('/');
    const std::string temp_name = slash == std::string::npos
                                      ? "." + target + ".tmp"
                                      : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".tmp";
    auto open_temp = [&] { return open(temp_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600); };
    int fd = open_temp();
    int error = errno;
    // One left behind by a write cut short after taking a read-only mode.
    if (fd < 0 && error == EACCES && unlink(temp_name.c_str()) == 0) {
        fd = open_temp();
        error = errno;
    }
    if (fd < 0) {
        // A folder that takes no new file: the file itself, as a plain
        // write does (overwritten from the start, then cut to length, so it
        // is never empty on the way).
        const bool folder_refuses = error == EACCES || error == EPERM;
        if (existing >= 0 && folder_refuses) return write_line(existing);
        if (existing >= 0) close(existing);
        return false;
    }
    if (existing >= 0) close(existing);
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(temp_name.c_str());
        return false;
    }
    if (write_line(fd) && rename(temp_name.c_str(), target.c_str()) == 0) return true;
    unlink(temp_name.c_str());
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
    // Only a regular file is read; a FIFO or a device would hold the start
    // for ever.
    int fd = open(kCallsignFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    in = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!in) {
        if (fd >= 0) close(fd);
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

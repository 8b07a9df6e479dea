/*
 * Runs a headless X server for window tests and drives it with shell tools, apart from closing a
 * window, which goes through Xlib. The constructor forks Xvfb and reads the display number back
 * over a pipe; name_ then points run() and the terminal's child process at that server. Tests look
 * up a window's id first, then send keys, capture or close by that id. Captures come back through
 * read_png as dot lists, the form shrink and count_differences take. WindowSuite keeps one server
 * per suite behind a static pointer, created before its tests and deleted after them.
 */
#include "x_display.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace window_test {

XDisplay::XDisplay() {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "no pipe for Xvfb";
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        error_ = "cannot fork for Xvfb";
        return;
    }
    if (pid == 0) {
        close(fds[0]);
        // Gone with the test, and holding none of its output (a test that
        // dies half way must not leave a server that keeps the test runner
        // waiting); Xvfb's chatter stays out of the test's output.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The pipe's end moves to number 3 so that one call can close everything from 4 up. dup2
        // closes whatever held 3 before, which may be /dev/null's descriptor, but that is already
        // copied to 0, 1 and 2.
        if (fds[1] != 3) {
            dup2(fds[1], 3);
            fds[1] = 3;
        }
        close_range(4, ~0u, 0);
        std::string fd = std::to_string(fds[1]);
        // No autorepeat within a test's time: on a loaded machine the gap
        // between a key's press and its release from xdotool can pass the
        // server's usual 660 ms, and a repeated key would be typed twice.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1600x24", "-nolisten", "tcp",
               "-noreset", "-ardelay", "60000", static_cast<char*>(nullptr));
        // Reached only when execlp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // With the parent's copy closed, the child holds the write end, so a child that dies gives end
    // of file at once instead of a full wait.
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    // Xvfb writes its number and a newline, so "99\n" gives "99" and the name ":99". The 20
    // seconds apply to each wait for a byte, not to the whole start.
    while (poll(&p, 1, 20000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // No digits means a timeout or an early exit. pid_ stays -1, so the destructor won't touch
    // this child and it has to be ended and reaped here.
    if (number.empty()) {
        error_ = "Xvfb did not start (is the xvfb package installed?)";
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    name_ = ":" + number;
}

XDisplay::~XDisplay() {
    // The guard matters: after a failed start pid_ is -1, and kill with -1 signals every process
    // it may reach.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string XDisplay::run(const std::string& command, int* status) const {
    std::string full = "DISPLAY=" + name_ + " " + command;
    FILE* p = popen(full.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return {};
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    // A command ended by a signal has no exit status and reports -1, as a failed popen does.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

unsigned long XDisplay::find_window(const std::string& title, double seconds) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The search runs at least once, even with `seconds` at 0. When several windows match, strtoul
    // stops at the first newline and so takes the first id listed.
    do {
        int status = 0;
        std::string out = run("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null", &status);
        if (status == 0 && !out.empty()) return std::strtoul(out.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return 0;
}

std::string XDisplay::window_name(unsigned long id) const {
    std::string out = run("xdotool getwindowname " + std::to_string(id) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool XDisplay::press(unsigned long id, const std::vector<std::string>& keys) const {
    // --sync holds the keys back until the focus has changed; otherwise the first ones could land
    // elsewhere.
    std::string command = "xdotool windowfocus --sync " + std::to_string(id) + " key --delay 30";
    for (const std::string& k : keys) command += " '" + k + "'";
    int status = 0;
    run(command + " 2>&1", &status);
    return status == 0;
}

std::vector<uint32_t> XDisplay::capture(unsigned long id, int* width, int* height) const {
    char path[] = "/tmp/window-capture-XXXXXX.png";
    // The 4 is the length of ".png", which mkstemps must leave alone while it fills in the X's.
    // The empty file reserves the name, and import then writes over it.
    int fd = mkstemps(path, 4);
    if (fd < 0) return {};
    close(fd);
    int status = 0;
    run("import -silent -window " + std::to_string(id) + " png:" + path + " 2>/dev/null", &status);
    std::vector<uint32_t> dots;
    if (status == 0) dots = read_png(path, width, height);
    unlink(path);
    return dots;
}

bool XDisplay::close_window(unsigned long id) const {
    // Xlib is loaded for this alone; the tests link SDL, not Xlib.
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    auto open = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
    auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(lib, "XInternAtom"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(lib, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XFlush"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
    bool sent = false;
    if (open && intern && send && flush && close_display) {
        if (Display* d = open(name_.c_str())) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = id;
            e.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
            // Format 32 makes the data an array of longs: the protocol's atom first, then the
            // timestamp.
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(intern(d, "WM_DELETE_WINDOW", False));
            e.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the server delivers to the client that created the window.
            // A true result says the event was sent, not that the window has closed.
            sent = send(d, id, False, NoEventMask, &e) != 0;
            flush(d);
            close_display(d);
        }
    }
    dlclose(lib);
    return sent;
}

std::vector<uint32_t> read_png(const std::string& path, int* width, int* height) {
    int w = 0, h = 0, channels = 0;
    // The 3 asks for RGB whatever the file holds, so bytes 12 34 56 (hex) become 0x123456. On
    // failure *width and *height keep their old values.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!data) return {};
    std::vector<uint32_t> dots(size_t(w) * h);
    for (size_t i = 0; i < dots.size(); ++i)
        dots[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
    stbi_image_free(data);
    *width = w;
    *height = h;
    return dots;
}

std::vector<uint32_t> shrink(const std::vector<uint32_t>& big, int big_width, int big_height, int factor) {
    if (factor < 1 || big_width % factor || big_height % factor || big.size() != size_t(big_width) * big_height)
        return {};
    int w = big_width / factor, h = big_height / factor;
    std::vector<uint32_t> small(size_t(w) * h);
    // A block whose dots disagree was not drawn as one dot enlarged: it
    // becomes a value no 24-bit colour has.
    constexpr uint32_t kMixed = 0xFF000000u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The block's top left dot stands for the whole block. With big_width 4 and factor 2,
            // x = 1 and y = 0 start at index 2 and compare dots 2, 3, 6 and 7.
            uint32_t first = big[size_t(y) * factor * big_width + x * factor];
            uint32_t& out = small[size_t(y) * w + x];
            out = first;
            for (int dy = 0; dy < factor && out != kMixed; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                    if (big[size_t(y * factor + dy) * big_width + x * factor + dx] != first) {
                        out = kMixed;
                        break;
                    }
        }
    return small;
}

size_t count_differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // Lists of unequal size count as wholly different, so the result is never 0 for them.
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

XDisplay* WindowSuite::display_ = nullptr;

void WindowSuite::SetUpTestSuite() {
    display_ = new XDisplay;
    if (display_->ok()) {
        setenv("DISPLAY", display_->name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
}

void WindowSuite::TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
}

// A failed start is reported here, in each test, since a fatal failure in SetUp keeps the test
// body from running.
void WindowSuite::SetUp() { ASSERT_TRUE(display_->ok()) << display_->error(); }

pid_t start_terminal(const XDisplay& x, const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv_text = {ZAVUZIZA_EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of argv_text, so that vector must not change from here until
    // execv.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("DISPLAY", x.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execv(ZAVUZIZA_EXE, argv.data());
        _exit(127);
    }
    return pid;
}

KilledAtEnd::~KilledAtEnd() {
    // A failed fork leaves -1 here, and 0 or -1 would make kill signal the process group or
    // everything in reach.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace window_test

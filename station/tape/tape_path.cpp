/*
 * Decides whether a tape may be written at a path, and reads texts back from a tape's PNG header.
 * refuse_tape_path first compares the tape's name with the run's other files, then
 * tape_file_refusal follows links, opens what is there and looks for this terminal's Software
 * text. The checks answer with a message, or with nothing when the path may be used. They only
 * read, and hold nothing open afterwards, so the answer describes the file at that moment.
 */
#include "station/tape/tape_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "host/plain_file.h"

namespace host {

namespace {

// The system's own bound on links followed in a path.
constexpr int kMaxLinks = 40;
// A tape's text chunks come before its image data and hold at most 1024
// characters each: its header is a few kilobytes.
constexpr size_t kHeaderBytes = 8192;

// PNG stores its numbers with the highest byte first: 00 00 02 A8 is 680.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A text of the PNG before its image data: nothing when the file is no
// PNG or has no such text there.
std::optional<std::string> header_text(int fd, const std::string& key) {
    std::vector<uint8_t> head(kHeaderBytes);
    size_t have = 0;
    // pread may return fewer bytes than asked, so it is repeated until the buffer is full or the
    // file ends. A read error also ends the loop, and what was read so far is judged alone.
    while (have < head.size()) {
        ssize_t r = ::pread(fd, head.data() + have, head.size() - have, off_t(have));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        have += size_t(r);
    }
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (have < 8 || std::memcmp(head.data(), kSignature, 8) != 0) return std::nullopt;
    // A tEXt chunk holds key, NUL, value. Matching the NUL too keeps a key from matching a longer
    // one that begins with it.
    const std::string prefix = key + '\0';
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, 12 bytes
    // besides the data. An IHDR with 13 bytes of data at 8 puts the next chunk at 33. The
    // checksums are not verified here.
    for (size_t at = 8; at + 8 <= have;) {
        const size_t length = get32(&head[at]);
        const std::string type(reinterpret_cast<const char*>(&head[at + 4]), 4);
        // A chunk that runs past the bytes read ends the search, so the copy of its data below
        // stays inside the buffer.
        if (type == "IDAT" || type == "IEND" || at + 12 + length > have) return std::nullopt;
        const std::string data(reinterpret_cast<const char*>(&head[at + 8]), length);
        if (type == "tEXt" && data.rfind(prefix, 0) == 0) return data.substr(prefix.size());
        at += 12 + length;
    }
    return std::nullopt;
}

// Whether the PNG's Software text names this terminal: "zavuziza" or
// "zavuziza VERSION".
bool written_by_this_terminal(int fd) {
    const std::optional<std::string> software = header_text(fd, "Software");
    // The space in the prefix matters: a longer word that merely starts with the name does not
    // count.
    return software && (*software == "zavuziza" || software->rfind("zavuziza ", 0) == 0);
}

std::string not_a_file(const std::string& path, mode_t mode) {
    return "tape " + path + ": " + file_kind(mode) + " is there, not a file; a tape is never written over one";
}

// Whether two names are one file: by identity where both exist, else by
// their paths made absolute, with links and dots resolved as far as they go.
bool same_file(const std::string& a, const std::string& b) {
    // stat follows symbolic links, so a link or a second hard link to the same file is caught as
    // well.
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // A file not yet made has no inode, but two names for it must still compare equal:
    // "x/../a.png" and "a.png" both end as the same absolute path when x is a plain folder.
    std::error_code ec;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    return pa == pb;
}

}  // namespace

std::string follow_tape_links(const std::string& path) {
    std::string at = path;
    for (int depth = 0; depth < kMaxLinks; ++depth) {
        char link[4096];
        // readlink fails on anything but a link, and on a name with nothing there, which ends the
        // walk with the last name reached. It writes no NUL, hence the byte kept free for one.
        const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
        if (n < 0) break;
        link[n] = 0;
        const size_t slash = at.rfind('/');
        // A relative link counts from the folder that holds it: "/t/a.png" leading to "b.png"
        // gives "/t/b.png". An absolute link replaces the whole path.
        at = link[0] == '/' || slash == std::string::npos ? std::string(link) : at.substr(0, slash + 1) + link;
    }
    return at;
}

int open_regular_for_reading(const std::string& path, std::string& why) {
    mode_t kind = 0;
    const int fd = open_plain_file(path.c_str(), &kind);
    if (fd >= 0) return fd;
    const int error = errno;
    // An errno of 0 marks something that is there but is no regular file; `kind` then says what it
    // is.
    if (error == 0)
        why = not_a_file(path, kind);
    else
        why = error == ENOENT ? "" : "tape " + path + ": cannot read it: " + std::strerror(error);
    // Building the message may change errno, so the open's own value is put back for the caller.
    errno = error;
    return -1;
}

std::optional<std::string> tape_file_refusal(const std::string& path) {
    std::string why;
    const int fd = open_regular_for_reading(follow_tape_links(path), why);
    // An empty `why` means nothing is there, so the path is free; any other failure to open
    // refuses it.
    if (fd < 0) return why.empty() ? std::nullopt : std::optional(why);
    const bool ours = written_by_this_terminal(fd);
    ::close(fd);
    if (ours) return std::nullopt;
    return "tape " + path + ": the file there is not a tape of this terminal; it is left as it is (remove it " +
           "first to have the tape take its place)";
}

std::optional<std::string> tape_text(const std::string& path, const std::string& key) {
    std::string why;
    const int fd = open_regular_for_reading(path, why);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text = header_text(fd, key);
    ::close(fd);
    return text;
}

std::optional<std::string> refuse_tape_path(const std::string& tape, const std::vector<std::string>& inputs,
                                            const std::string& output, const std::string& call_sign_file) {
    const std::string would = ": the tape would destroy it; name another";
    // These comparisons come before the look at the file itself, because a recording or output
    // that does not exist yet, or is itself a tape of this terminal, would pass tape_file_refusal.
    for (const std::string& input : inputs)
        if (!input.empty() && same_file(tape, input)) return "tape " + tape + " is the recording " + input + would;
    if (!output.empty() && same_file(tape, output))
        return "tape " + tape + " is the --output file " + output + would;
    if (!call_sign_file.empty() && same_file(tape, call_sign_file))
        return "tape " + tape + " is the call sign file " + call_sign_file + would;
    return tape_file_refusal(tape);
}

}  // namespace host

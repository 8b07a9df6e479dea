/*
 * Holds a text file's whole content in memory and saves it by rewriting the complete file. Each
 * line goes through line(), which gets its file from file_for(), appends the formatted text and
 * calls write() when a save is due. Lines held back by the save interval wait for a later line or
 * for finish(), so finish() has to be the last call.
 */
#include "station/reader/read_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "station/tape/tape_path.h"
#include "station/tape/tape_time.h"
#include "station/tape/tape_writer.h"

namespace host {

namespace {

// ".NAME.tmp" in the folder of `path`.
std::string temporary_of(const std::string& path) {
    // The temporary file shares the folder of the target, since rename() replaces a file in one
    // step only within one filesystem: "/a/b.txt" gives "/a/.b.txt.tmp".
    const std::filesystem::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + ".tmp")).string();
}

// Returns 0, or the errno of the failure. A single ::write may take fewer bytes than asked, so the
// loop goes on from where it stopped.
int write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += w;
        n -= size_t(w);
    }
    return 0;
}

}  // namespace

std::string read_line_text(const ReadLine& line) {
    std::string out = iso8601_text(line.start);
    out += '\t';
    // Without a finite tone the field stays empty but both tabs are still written, so the text is
    // the third column in every line.
    if (line.tone_hz && std::isfinite(*line.tone_hz)) {
        char tone[32];
        std::snprintf(tone, sizeof tone, "%.1f", *line.tone_hz);
        out += tone;
    }
    out += '\t';
    // Only printable ASCII goes into the file, whatever a reader hands on.
    for (char c : line.text) out += (c >= 0x20 && c < 0x7F) ? c : '_';
    return out;
}

std::string ReadTextFile::beside_tape(const std::string& tape_path) {
    std::filesystem::path p(tape_path);
    p.replace_extension(".txt");
    return p.string();
}

ReadTextFile::ReadTextFile(Target target, bool go_on, bool durable, std::chrono::milliseconds save_every)
    : target_(std::move(target)), go_on_(go_on), durable_(durable), save_every_(save_every) {}

ReadTextFile::File& ReadTextFile::file_for(const ReadLine& line) {
    std::string name = target_.file;
    if (name.empty())
        name = (std::filesystem::path(target_.dir) / beside_tape(TapeWriter::hour_file_name(line.start, target_.tag))).string();
    // Keyed by the name before links are followed, so later lines for the same name find the entry
    // without resolving links or reading the file again.
    auto [it, fresh] = files_.try_emplace(name);
    File& f = it->second;
    if (fresh) {
        f.path = follow_tape_links(name);
        // A live station goes on with the text already there.
        if (go_on_) {
            std::string why;
            const int fd = open_regular_for_reading(f.path, why);
            if (fd >= 0) {
                char buf[8192];
                ssize_t n;
                while ((n = ::read(fd, buf, sizeof buf)) > 0) f.text.append(buf, size_t(n));
                ::close(fd);
                // A file that ends in the middle of a line gets its newline here; otherwise the
                // first new line would be joined to the old fragment.
                if (!f.text.empty() && f.text.back() != '\n') f.text += '\n';
            }
        }
        // Only the current hour's file is kept in memory, the last one's
        // lines on disk first.
        for (auto i = files_.begin(); i != files_.end();) {
            if (i->first == name) {
                ++i;
                continue;
            }
            if (i->second.unsaved) write(i->second);
            i = files_.erase(i);
        }
        return files_.at(name);
    }
    return f;
}

// On failure the function returns with `unsaved` still set and saved_at_ unchanged, so the text
// stays due and the next line for this file tries again.
void ReadTextFile::write(File& f) {
    auto fail = [&](const std::string& what, int error) {
        const std::string text = "text " + f.path + ": " + what + ": " + std::strerror(error);
        if (!error_) error_ = text;
        if (!said_) std::cerr << "zavuziza: " << text << '\n';
        said_ = true;
    };
    struct stat st {};
    // lstat does not follow links, so a symbolic link, folder or device now at the path is refused
    // instead of being replaced by the rename. A path that does not exist yet passes.
    if (::lstat(f.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail("not a regular file", EEXIST);
    const std::string temp = temporary_of(f.path);
    ::unlink(temp.c_str());
    // O_EXCL makes the open fail if the name exists again after the unlink, so the text goes only
    // into a file created here.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail("cannot create " + temp, errno);
    int error = write_all(fd, f.text.data(), f.text.size());
    // Flushed before the rename, so that the final name does not come to stand for data that is
    // not yet on the disk.
    if (!error && durable_ && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return fail("cannot write", error);
    }
    if (::rename(temp.c_str(), f.path.c_str()) != 0) {
        // Saved first, because the unlink may overwrite errno.
        const int saved = errno;
        ::unlink(temp.c_str());
        return fail("cannot replace", saved);
    }
    f.unsaved = false;
    saved_at_ = std::chrono::steady_clock::now();
}

void ReadTextFile::line(const ReadLine& line) {
    File& f = file_for(line);
    f.text += read_line_text(line) + '\n';
    f.unsaved = true;
    // saved_at_ is shared by all files and moves only on a successful write.
    if (save_every_.count() == 0 || std::chrono::steady_clock::now() - saved_at_ >= save_every_) write(f);
}

void ReadTextFile::finish() {
    for (auto& [name, f] : files_)
        if (f.unsaved) write(f);
}

}  // namespace host

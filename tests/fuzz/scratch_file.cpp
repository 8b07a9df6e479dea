/*
 * Keeps one temporary file per process: the first scratch_path() call creates it, and each
 * write_scratch() replaces its contents.
 */
#include "fuzz/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "fuzz/entries.h"

namespace fuzz {

const std::string& scratch_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/zavuziza-fuzz-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) broken("cannot make a scratch file");
        close(fd);
        // The atexit handler can capture nothing, so it needs the path in a static.
        static std::string to_remove = pattern;
        std::atexit([] { unlink(to_remove.c_str()); });
        return pattern;
    }();
    return path;
}

void write_scratch(const uint8_t* data, size_t size) {
    const int fd = open(scratch_path().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) broken("cannot write the scratch file");
    // write() may take only part of the data; size 0 just leaves the file empty.
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) broken("cannot write the scratch file");
        done += size_t(n);
    }
    close(fd);
}

}  // namespace fuzz

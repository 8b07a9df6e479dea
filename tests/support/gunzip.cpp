/*
 * Unpacks a whole gzip file into memory, 8192 bytes at a time, and closes the handle before
 * reporting a failed read so that the error does not leak it.
 */
#include "support/gunzip.h"

#include <zlib.h>

#include <stdexcept>

namespace support {

std::vector<uint8_t> gunzip(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> out;
    uint8_t buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    if (n < 0) throw std::runtime_error("cannot unpack " + path);
    return out;
}

}  // namespace support

/*
 * Walks up from the wanted folder to the nearest path that exists, then makes the missing levels
 * from the top down.
 */
#include "host/run/tape_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "host/host_error.h"

namespace host {

namespace fs = std::filesystem;

void make_tape_folder(const std::string& dir) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return;
    std::vector<fs::path> missing;
    for (fs::path at = fs::path(dir).lexically_normal(); !at.empty() && !fs::exists(at, ec); at = at.parent_path()) {
        missing.push_back(at);
        // A root is its own parent, so the walk would otherwise never end there.
        if (at == at.parent_path()) break;
    }
    // For "t/" the list holds "t/" and "t": the second mkdir then gives EEXIST, which is let pass.
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder)
        if (::mkdir(folder->c_str(), 0755) != 0 && errno != EEXIST)
            throw HostError("--tape-dir " + dir + ": cannot make the folder " + folder->string() + ": " +
                            std::strerror(errno));
    // A file already at `dir` leaves nothing missing to make, so only this check catches it.
    if (!fs::is_directory(dir, ec)) throw HostError("--tape-dir " + dir + ": a file is in the way of the folder");
    std::cerr << "zavuziza: made the folder " << dir << " for the tapes\n";
}

}  // namespace host

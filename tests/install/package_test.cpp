// The Debian package, built by CPack from the installed files and checked
// by lintian, as Debian checks its own.
#include <gtest/gtest.h>

#include <sstream>

#include "support/run.h"

namespace {

// Allows each tool up to 300 seconds; the packaging, the queries on the package and lintian all go
// through here.
support::ExeResult run(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir) {
    return support::run_exe(args, dir, {.timeout = std::chrono::seconds(300), .program = program});
}

TEST(Package, DependsOnTheLibrariesItLinksAndLintianFindsNoError) {
    for (const char* tool : {CPACK_PROGRAM, DPKG_DEB_PROGRAM, LINTIAN_PROGRAM})
        ASSERT_TRUE(std::filesystem::exists(tool)) << tool << ": run scripts/setup";
    support::TempDir dir;
    // The -B directory is the test's own temporary one, so the search below can meet only packages
    // of this run.
    auto built = run(CPACK_PROGRAM, {"--config", std::string(ZAVUZIZA_BINARY_DIR) + "/CPackConfig.cmake", "-B",
                                     dir.path().string()},
                     dir);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    // Stays empty when CPack reports success but leaves no .deb, which the assertion below
    // catches. With several, the last one visited would be taken.
    std::filesystem::path deb;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << built.out;

    // The package lists no dependency of its own: these come from the
    // libraries in the executable.
    auto depends = run(DPKG_DEB_PROGRAM, {"--field", deb.string(), "Depends"}, dir);
    ASSERT_EQ(depends.status, 0) << depends.err;
    // Names are matched as substrings of the field, so libhamlib also accepts a package name that
    // carries a version suffix.
    for (const char* library : {"libc6", "libstdc++6", "libsdl2-2.0-0", "libsndfile1", "libsoxr0", "libhamlib"})
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;

    auto contents = run(DPKG_DEB_PROGRAM, {"--contents", deb.string()}, dir);
    for (const char* file : {"./usr/bin/zavuziza", "./usr/share/man/man1/zavuziza.1.gz",
                             "./usr/share/applications/zavuziza.desktop",
                             "./usr/share/icons/hicolor/48x48/apps/zavuziza.png", "./usr/share/doc/zavuziza/copyright",
                             "./usr/share/doc/zavuziza/changelog.gz"})
        EXPECT_NE(contents.out.find(file), std::string::npos) << file;

    auto lint = run(LINTIAN_PROGRAM, {deb.string()}, dir);
    std::istringstream lines(lint.out);
    // rfind with position 0 matches only at the start of the line, so an "E: " further along is
    // not taken for an error. Warnings are printed but do not fail the test.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
        if (line.rfind("W: ", 0) == 0) std::cout << "lintian: " << line << '\n';
    }
    // Catches a lintian that failed without printing any "E: " line.
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
}

}  // namespace

// Every seed of the fuzzers and every input that once broke a promise, fed
// to the fuzzers' own entry points, in every build: a regression shows in
// the plain test run, not only when the fuzzers run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/entries.h"

namespace {

namespace fs = std::filesystem;
const fs::path kFuzzDir = fs::path(ZAVUZIZA_SOURCE_DIR) / "tests" / "fuzz";

using Entry = int (*)(const uint8_t*, size_t);

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// TARGET/FILE of the cases that are known to fail still.
std::set<std::string> awaiting_fix() {
    std::set<std::string> names;
    std::ifstream in(kFuzzDir / "cases" / "awaiting_fix.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') names.insert(line);
    return names;
}

// In a child process, as the fuzzer would run it: an escaping exception
// ends the process as std::terminate does under the fuzzer.
[[noreturn]] void run_and_exit(Entry entry, const std::string& bytes) {
    try {
        entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "uncaught exception: %s\n", e.what());
        std::abort();
    }
    std::exit(0);
}

bool exited_cleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
bool did_not_exit_cleanly(int status) { return !exited_cleanly(status); }

void check_target(const std::string& target, Entry entry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::set<std::string> awaiting = awaiting_fix();
    const std::vector<fs::path> seeds = files_in(kFuzzDir / "corpus" / target);
    const std::vector<fs::path> cases = files_in(kFuzzDir / "cases" / target);
    ASSERT_FALSE(seeds.empty()) << "no seed corpus for " << target;
    for (const fs::path& file : seeds) {
        const std::string bytes = read_bytes(file);
        EXPECT_EXIT(run_and_exit(entry, bytes), exited_cleanly, "") << "seed " << file;
    }
    for (const fs::path& file : cases) {
        const std::string bytes = read_bytes(file);
        const std::string name = target + "/" + file.filename().string();
        if (awaiting.count(name))
            EXPECT_EXIT(run_and_exit(entry, bytes), did_not_exit_cleanly, "")
                << name << " holds now: take it off tests/fuzz/cases/awaiting_fix.txt";
        else
            EXPECT_EXIT(run_and_exit(entry, bytes), exited_cleanly, "") << "case " << name;
    }
}

TEST(FuzzCorpus, Script) { check_target("script", fuzz::script_input); }
TEST(FuzzCorpus, Options) { check_target("options", fuzz::options_input); }
TEST(FuzzCorpus, Wav) { check_target("wav", fuzz::wav_input); }

// A name on the list that matches no case would pass unseen.
TEST(FuzzCorpus, AwaitingListNamesRealCases) {
    for (const std::string& name : awaiting_fix()) EXPECT_TRUE(fs::is_regular_file(kFuzzDir / "cases" / name)) << name;
}

}  // namespace

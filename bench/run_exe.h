#pragma once
// Runs an executable to its end, its standard streams on /dev/null, in
// `dir` when one is given; its exit status, or -1 when a signal ended it.
#include <string>
#include <vector>

int run_exe(const std::vector<std::string>& args, const std::string& dir = "");

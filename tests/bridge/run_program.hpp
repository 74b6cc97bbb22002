#pragma once

#include <optional>
#include <string>
#include <vector>

namespace folio::bridge::test {

// The full path of an executable found on PATH.
std::optional<std::string> find_program(const std::string& name);

struct ProgramRun {
    int exit_code = -1; // -1 when the program could not start or did not exit normally
    std::string out;
    std::string err;
};

// Runs args[0] (a path) with the other arguments and captures its standard output and standard error.
ProgramRun run_program(const std::vector<std::string>& args);

} // namespace folio::bridge::test

#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <utility>

namespace folio::test {

// Standard output and standard error of a shell command, together, and its exit status (-1 when it cannot start or is
// killed).
inline std::pair<std::string, int> run_command(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return { "", -1 };
    std::array<char, 4096> buffer;
    while (auto n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    return { output, WIFEXITED(status) ? WEXITSTATUS(status) : -1 };
}

} // namespace folio::test

#pragma once

#include "core/result.hpp"
#include "export/conversion.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace folio::cli {

enum class Command { Convert, Info };
using output::OutputFormat;

struct Options {
    Command command = Command::Info;
    OutputFormat format = OutputFormat::Pdf;
    int dpi = 150; // already kept within 36..600
    std::optional<std::filesystem::path> out; // --out: one folder for every output
    bool overwrite = false;
    unsigned jobs = 0; // files converted at once; 0: one per processor, at most 4
    std::vector<std::filesystem::path> paths;
};

// Reads the arguments after the program name. `--convert` and `--info` count only as the first argument; without
// either the arguments are paths to describe, and other "--" words are ignored as the window would ignore them.
// Fails with the reason for a usage error.
Result<Options> parse_options(const std::vector<std::string>& arguments);

// The text printed for a usage error.
const char* usage_text();

using output::format_extension;

} // namespace folio::cli

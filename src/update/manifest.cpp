/*
 * Reads the key=value package manifest and reports the architecture the program was built for.
 * parse_manifest keeps the last value of each known key, then checks the name, version and
 * architecture, and checks each word of the dependency list with is_package_name.
 */
#include "update/manifest.hpp"

#include <algorithm>
#include <optional>

namespace folio::update {

namespace {

    // Debian policy: lower-case letters, digits, "+", "-", "." (with an architecture qualifier after ":").
    bool is_package_name(std::string_view name)
    {
        // Names of one character are refused; underscore and colon pass alongside the characters
        // listed above.
        return name.size() >= 2 && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ':'
                || c == '_';
        });
    }

} // namespace

// Chosen at compile time from the compiler's target macros, so a build for any other target
// reports "unknown".
std::string_view machine_architecture()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

Result<Manifest> parse_manifest(std::string_view text)
{
    std::optional<std::string> name, version, arch, depends;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline; npos then consumes the rest, so the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Lines without "=" and unknown keys are ignored; a repeated key keeps its last value.
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, equals);
        std::string value(line.substr(equals + 1));
        if (key == "name")
            name = value;
        else if (key == "version")
            version = value;
        else if (key == "arch")
            arch = value;
        else if (key == "depends")
            depends = value;
    }
    // A missing name is an empty optional, which compares unequal to "folioscope", so it fails
    // here too.
    if (name != "folioscope")
        return fail(std::string("the package is not Folioscope"));
    auto parsed = version ? Version::parse(*version) : std::nullopt;
    if (!parsed)
        return fail(std::string("the package has no readable version"));
    if (!arch || arch->empty())
        return fail(std::string("the package names no architecture"));
    Manifest manifest { *parsed, *arch, {} };
    std::string_view rest = depends ? std::string_view(*depends) : std::string_view();
    // Dependencies are split on single spaces; doubled spaces give empty words, which are skipped,
    // so "a  b" yields two names.
    while (!rest.empty()) {
        auto space = rest.find(' ');
        std::string_view word = rest.substr(0, space);
        rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
        if (word.empty())
            continue;
        if (!is_package_name(word))
            return fail("the package needs something that is not a Debian package: " + std::string(word));
        manifest.depends.emplace_back(word);
    }
    return manifest;
}

} // namespace folio::update

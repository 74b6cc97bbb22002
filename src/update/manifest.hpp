#pragma once

#include "core/result.hpp"
#include "update/version.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace folio::update {

// The file "manifest" at the top of every package: what the package is.
//
//     name=folioscope
//     version=0.2.0
//     arch=x86_64
//     depends=libmspub-0.1-1 libcairo2
struct Manifest {
    Version version;
    std::string arch;
    std::vector<std::string> depends; // Debian package names
};

inline constexpr std::string_view MANIFEST_FILE = "manifest";

// The machine architecture this program was built for, as package names carry it ("x86_64").
std::string_view machine_architecture();

// Reads a manifest. Fails with the reason when the name is not "folioscope", the version does not read, the
// architecture is missing, or a dependency is not a Debian package name.
Result<Manifest> parse_manifest(std::string_view text);

} // namespace folio::update

#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace folio::update {

// Everything a package may hold once unpacked; a larger one is refused as a decompression bomb.
inline constexpr std::uint64_t MAX_UNPACKED_BYTES = std::uint64_t(1) << 30;

// Unpacks a gzip-compressed tar archive into `folder`, which must not exist yet and is created. Refuses the whole
// archive (and removes what was unpacked) when an entry has an absolute path or a ".." component, is a link that
// points outside the folder, is a device, a pipe or a socket, or when the archive is damaged, cut short or larger
// than MAX_UNPACKED_BYTES. Files keep their permission bits without set-id bits. Fails with the reason.
Result<void> unpack_package(std::string_view archive, const std::filesystem::path& folder);

} // namespace folio::update

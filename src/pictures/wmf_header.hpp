#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace folio::pictures {

// A rectangle in a metafile's logical units; left <= right and top <= bottom.
struct LogicalRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

inline constexpr std::uint32_t PLACEABLE_WMF_KEY = 0x9AC6CDD7;

// The 22-byte header some WMF files begin with, giving the picture's frame and its units per inch.
struct PlaceableHeader {
    LogicalRect frame;
    std::uint16_t units_per_inch = 0;
};
std::optional<PlaceableHeader> read_placeable_header(std::span<const std::uint8_t> bytes);

// The frame of a WMF without a placeable header: the window set by its records. The first set-window-extent record
// fixes it, with the origin of a set-window-origin record met before it (0, 0 otherwise). Returns nothing when
// there is no usable extent before the end-of-file record, when a record is too short or runs past the end, or when
// an extent is 0. Records start after the metafile header.
std::optional<LogicalRect> read_wmf_window(std::span<const std::uint8_t> bytes);

} // namespace folio::pictures

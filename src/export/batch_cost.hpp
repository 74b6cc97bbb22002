#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

// A guess of what converting a Publisher file will take, made from its bytes before it is read, so that a folder
// run can start its longest files first and keep two large ones from running at once.
namespace folio::output {

struct FileCost {
    // The working bytes the conversion is likely to hold at its peak, beyond what every conversion holds.
    std::uint64_t memory = 0;
    // How long it is likely to take, as the bytes it reads, decodes and draws: only compared between files.
    std::uint64_t work = 0;

    friend bool operator==(const FileCost&, const FileCost&) = default;
};

// Pictures are found by their headers wherever they lie in the file:
// - the records of the drawing layer of Publisher 2002 and later: PNG (IHDR), JPEG (start of frame) and metafiles,
//   whose size in EMUs gives their natural size;
// - the picture blocks of older files, a metafile each after its length, whose window counts in twips (a placeable
//   header gives its own units): the most it may be drawn at, so it counts as a small drawing at most. They count
//   only where the drawing layer has no pictures, since newer files may keep unshown copies of theirs in such
//   blocks.
// Metafiles are drawn at 300 dpi of their natural size (at most 4000 pixels a side). Small drawings are kept whole
// for the pages (at most KEPT_DRAWINGS of them; later ones are compressed); large ones are drawn a band at a time,
// one at a time, holding their colour samples and two bands, and EMF drawings need their module's libraries and
// take more work.
// Bitmaps with alpha or interlaced are decoded; others pass into the PDF as they are. The file's own bytes count
// besides. Never fails: unreadable bytes cost their size.
FileCost guess_cost(std::span<const std::uint8_t> bytes);

// The same for a file on disk; a file that cannot be read (or is no regular file) costs nothing.
FileCost guess_file_cost(const std::filesystem::path& file);

} // namespace folio::output

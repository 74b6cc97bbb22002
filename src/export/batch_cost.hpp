#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

// A guess of what converting a Publisher file will take, made from its bytes before it is read, so that a folder
// run can start its heaviest files first and keep two of them from running at once.
namespace folio::output {

// The working bytes a conversion of the file is likely to need: the pixels of the pictures it holds, as their
// headers announce them, and its own size for the rest. Pictures are found by their signatures wherever they lie in
// the file: PNG (IHDR), JPEG (start of frame) and the metafiles of the drawing layer, which count at the 300 dpi of
// their natural size (at most 4000 pixels a side), twice over since they are drawn and then kept. A picture the scan
// does not find (older files keep theirs otherwise) costs only its bytes. Never fails: unreadable bytes cost their
// size.
std::uint64_t guess_cost(std::span<const std::uint8_t> bytes);

// The same for a file on disk; a file that cannot be read (or is no regular file) costs 0.
std::uint64_t guess_file_cost(const std::filesystem::path& file);

} // namespace folio::output

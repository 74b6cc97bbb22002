#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace folio::pictures {

// Where the last block of a raw deflate stream lies, in bits from the stream's start (the lowest bit of a byte
// first): its header (whose first bit marks it the last) and the end of its end-of-block code.
struct LastBlock {
    std::uint64_t header_bit = 0;
    std::uint64_t end_bit = 0;
};

// Walks the blocks of a raw deflate stream without writing what it holds. Nothing when the stream is damaged or
// ends before its last block does.
std::optional<LastBlock> find_last_block(std::span<const std::uint8_t> stream);

// Appends a raw deflate stream to `out` so that another raw stream can follow it: its last block (`last`, as
// find_last_block gives it) is marked as not the last, and an empty stored block brings the stream to a byte
// boundary (as a zlib sync flush does).
void append_continued(std::string& out, std::span<const std::uint8_t> stream, const LastBlock& last);

// Appends a raw deflate block of `rows` rows of `row_bytes` bytes (at least 3) that each repeat the row above behind
// the PNG Up filter: the filter byte 2 and zeros. Its Huffman codes are made for such rows alone, so a row costs a
// few dozen bits and its bytes are never looked at, where a general compressor reads every one. `out` ends on a byte
// boundary before and after: the block is the stream's last when `last` says so, otherwise an empty stored block
// follows it (so that another raw stream can follow).
enum class LastBlockOfStream { No, Yes };
void append_repeated_rows(std::string& out, std::size_t row_bytes, std::size_t rows, LastBlockOfStream last);

} // namespace folio::pictures

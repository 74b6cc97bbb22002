#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folio::pictures {

// Decodes standard base64 (RFC 4648 alphabet, "=" padding required). Returns nothing for any character outside the
// alphabet (white space inside the text included), a length that is not a multiple of 4, a missing or misplaced
// pad, or leftover bits that are not zero: a picture whose text is damaged is not guessed at.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Standard base64 with "=" padding and no line breaks.
std::string encode_base64(std::span<const std::uint8_t> bytes);

} // namespace folio::pictures

#pragma once

#include "core/base64.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folio::pictures {

// Pictures are decoded with the one strict decoder (see core/base64.hpp).
using folio::decode_base64;

// Standard base64 with "=" padding and no line breaks.
std::string encode_base64(std::span<const std::uint8_t> bytes);
inline std::string encode_base64(std::string_view bytes)
{
    return encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace folio::pictures

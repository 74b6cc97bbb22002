#pragma once

#include "core/utf8.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace folio {

// Appends the text of a number as the page scene writes it: three decimals at most, trailing zeros and a trailing
// point removed, "-0" as "0". Values that are not finite are written as "0" so that the scene stays valid SVG.
// to_chars does not depend on the C locale.
inline void append_scene_number(std::string& out, float value)
{
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    // Three decimals are always printed, so the point is there to stop at.
    while (end[-1] == '0')
        --end;
    if (end[-1] == '.')
        --end;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (text == "-0")
        text = "0";
    out += text;
}

inline std::string scene_number(float value)
{
    std::string out;
    append_scene_number(out, value);
    return out;
}

// Appends `text` with the escapes of XML character data and attribute values. Control characters other than
// tab and line feed, U+FFFE and U+FFFF are not allowed in XML and are dropped; malformed UTF-8 becomes U+FFFD.
inline void append_scene_text(std::string& out, std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        unsigned char b = bytes[i];
        if (b < 0x80) {
            switch (b) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (b >= 0x20 || b == '\t' || b == '\n')
                    out.push_back(static_cast<char>(b));
                break;
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // U+FFFE and U+FFFF, the only characters of three bytes not allowed in XML: EF BF BE and EF BF BF.
        const bool noncharacter = length == 3 && b == 0xEF && bytes[i + 1] == 0xBF && bytes[i + 2] >= 0xBE;
        if (!noncharacter)
            out.append(text.substr(i, length));
        i += length;
    }
}

inline std::string scene_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_scene_text(out, text);
    return out;
}

} // namespace folio

#pragma once

#include <cmath>
#include <charconv>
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
        std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        bool valid = length > 0 && i + length <= size;
        char32_t c = 0;
        if (valid) {
            c = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
            for (std::size_t k = 1; k < length && valid; ++k) {
                if ((bytes[i + k] & 0xC0) != 0x80)
                    valid = false;
                c = (c << 6) | (bytes[i + k] & 0x3F);
            }
            static constexpr char32_t MINIMUM[5] = { 0, 0, 0x80, 0x800, 0x10000 };
            if (valid && (c < MINIMUM[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
                valid = false;
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c != 0xFFFE && c != 0xFFFF)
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

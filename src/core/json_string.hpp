#pragma once

#include "core/utf8.hpp"

#include <string>
#include <string_view>

namespace folio {

// The one JSON string writer. Appends `text` as a JSON string with its quotation marks: quotation marks,
// backslashes and control characters escaped, everything else written as UTF-8. The text is read with the one
// UTF-8 policy (a byte that does not start a well-formed sequence becomes U+FFFD), so what is written is always
// valid JSON that a strict reader accepts.
inline void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_code_point(text, pos);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
            } else {
                append_utf8(out, c);
            }
        }
    }
    out += '"';
}

inline std::string json_string(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    append_json_string(out, text);
    return out;
}

} // namespace folio

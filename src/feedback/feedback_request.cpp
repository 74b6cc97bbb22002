#include "feedback/feedback_request.hpp"

#include <cstdint>

namespace folio::feedback {

namespace {

    // The next UTF-8 sequence at `at`: its code point and length, or U+FFFD and 1 for a byte that does not start
    // a well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
    std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at)
    {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        unsigned char lead = byte(at);
        if (lead < 0x80)
            return { lead, 1 };
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || at + length > text.size())
            return { 0xFFFD, 1 };
        char32_t code = lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(at + i) & 0xC0) != 0x80)
                return { 0xFFFD, 1 };
            code = (code << 6) | (byte(at + i) & 0x3F);
        }
        bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return { 0xFFFD, 1 };
        return { code, length };
    }

    bool is_white_space(char32_t c)
    {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
            || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
    }

    void append_utf8(std::string& out, char32_t c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }

} // namespace

bool has_content(std::string_view note)
{
    for (std::size_t at = 0; at < note.size();) {
        auto [code, length] = decode(note, at);
        if (!is_white_space(code))
            return true;
        at += length;
    }
    return false;
}

std::string trim_note(std::string_view note)
{
    std::size_t begin = note.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < note.size();) {
        auto [code, length] = decode(note, at);
        if (!is_white_space(code)) {
            begin = std::min(begin, at);
            end = at + length;
        }
        at += length;
    }
    return begin < end ? std::string(note.substr(begin, end - begin)) : std::string();
}

std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count)
        at += decode(text, at).second;
    return count;
}

std::string limit_note(std::string note, std::size_t limit)
{
    std::size_t at = 0;
    for (std::size_t count = 0; at < note.size() && count < limit; ++count)
        at += decode(note, at).second;
    note.resize(at);
    return note;
}

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        auto [code, length] = decode(text, at);
        at += length;
        switch (code) {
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
            if (code < 0x20) {
                static constexpr char HEX[] = "0123456789abcdef";
                out += "\\u00";
                out += HEX[code >> 4];
                out += HEX[code & 0xF];
            } else {
                append_utf8(out, code);
            }
        }
    }
    out += '"';
    return out;
}

std::string feedback_body(std::string_view note, std::string_view version)
{
    // Keys in alphabetical order, no white space between the parts.
    return "{\"app\":\"folioscope\",\"platform\":\"linux\",\"text\":" + json_string(trim_note(note))
        + ",\"version\":" + json_string(version) + "}";
}

} // namespace folio::feedback

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one UTF-8 decoder. Policy for bad bytes, everywhere text is read: a byte that does not start a well-formed
// sequence (a stray continuation byte, a lead byte without its continuation bytes, an overlong form, a surrogate, a
// value above U+10FFFF) becomes one U+FFFD and decoding goes on at the next byte. So every input makes progress,
// and measuring, drawing and exporting a text agree on its characters.
namespace folio {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The byte length of the well-formed sequence starting at `pos` (1 to 4), or 0 when the bytes there are malformed.
// `pos` must be inside `text`.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t pos)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = bytes[pos];
    if (lead < 0x80)
        return 1;
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2
        : lead >= 0xE0 && lead <= 0xEF                      ? 3
        : lead >= 0xF0 && lead <= 0xF4                      ? 4
                                                            : 0;
    if (length == 0 || pos + length > text.size())
        return 0;
    char32_t c = length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = bytes[pos + k];
        if ((next & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
    static constexpr char32_t MINIMUM[5] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (c < MINIMUM[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// Decodes the character at `pos` and advances `pos` past it; a malformed sequence gives U+FFFD and advances one
// byte. `pos` must be inside `text`.
inline char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    const std::size_t length = utf8_sequence_length(text, pos);
    if (length == 0) {
        ++pos;
        return REPLACEMENT_CHARACTER;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    pos += length;
    switch (length) {
    case 1:
        return bytes[0];
    case 2:
        return char32_t(bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F);
    case 3:
        return char32_t(bytes[0] & 0x0F) << 12 | char32_t(bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
    default:
        return char32_t(bytes[0] & 0x07) << 18 | char32_t(bytes[1] & 0x3F) << 12 | char32_t(bytes[2] & 0x3F) << 6
            | (bytes[3] & 0x3F);
    }
}

// Replaces the contents of `out` with the characters of `text`.
inline void decode_utf8_into(std::string_view text, std::u32string& out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        out.push_back(next_code_point(text, pos));
}

inline std::u32string decode_utf8(std::string_view text)
{
    std::u32string out;
    decode_utf8_into(text, out);
    return out;
}

// True when every byte of `text` belongs to a well-formed sequence.
inline bool is_valid_utf8(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = utf8_sequence_length(text, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

// Appends `c` as UTF-8; a value that is not a character (a surrogate, beyond U+10FFFF) is appended as U+FFFD.
inline void append_utf8(std::string& out, char32_t c)
{
    if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF))
        c = REPLACEMENT_CHARACTER;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace folio

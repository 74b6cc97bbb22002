#include "textlayout/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <vector>

namespace folio::textlayout {

bool is_cjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

std::string to_upper(std::string_view text)
{
    // Plain ASCII needs no library call; it is by far the common case.
    bool ascii = true;
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out(text);
        for (char& ch : out)
            if (ch >= 'a' && ch <= 'z')
                ch = static_cast<char>(ch - 'a' + 'A');
        return out;
    }

    std::vector<UChar> source;
    source.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = next_code_point(text, pos);
        if (c < 0x10000) {
            source.push_back(static_cast<UChar>(c));
        } else {
            source.push_back(static_cast<UChar>(U16_LEAD(c)));
            source.push_back(static_cast<UChar>(U16_TRAIL(c)));
        }
    }
    // The root locale ("") keeps the mapping the same on every machine.
    std::vector<UChar> upper(source.size() * 3 + 8);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), source.data(),
        static_cast<int32_t>(source.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        upper.resize(static_cast<std::size_t>(length));
        status = U_ZERO_ERROR;
        length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), source.data(),
            static_cast<int32_t>(source.size()), "", &status);
    }
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(upper.data(), i, length, c);
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

} // namespace folio::textlayout

/*
 * Classifies code points as CJK, folds single characters into a plain form for search, and
 * uppercases UTF-8 text. search_fold and to_upper both rely on ICU for the non-ASCII cases.
 * to_upper moves between UTF-8 and UTF-16 with next_code_point and append_utf8.
 */
#include "textlayout/unicode_text.hpp"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <vector>

namespace folio::textlayout {

// Tests a fixed set of code-point ranges; anything outside them, including all of ASCII, gives
// false.
bool is_cjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Returns a single code point for comparison, or 0 when the character should be dropped from the
// compared text altogether.
char32_t search_fold(char32_t c)
{
    // ASCII fast path: A to Z become lowercase, tab, LF and CR become a space, and the remaining
    // controls and DEL return 0.
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z')
            return c - 'A' + 'a';
        if (c == '\t' || c == '\n' || c == '\r')
            return ' ';
        return c < 0x20 || c == 0x7F ? 0 : c;
    }
    switch (c) {
    case 0x00AD: // soft hyphen
    case 0x200B: // zero-width space, non-joiner, joiner
    case 0x200C:
    case 0x200D:
    case 0x2060: // word joiner
    case 0xFEFF:
        return 0;
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x2032:
        return '\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2033:
        return '"';
    case 0x2010: // hyphen, non-breaking hyphen
    case 0x2011:
        return '-';
    // Letters that carry their mark in the letter itself, so that no decomposition removes it.
    case 0x00D8:
    case 0x00F8:
        return 'o';
    case 0x0110:
    case 0x0111:
        return 'd';
    case 0x0141:
    case 0x0142:
        return 'l';
    case 0x0131: // dotless i
        return 'i';
    default:
        break;
    }
    // Any Unicode white space, such as a no-break space, compares as an ordinary space.
    if (u_isUWhiteSpace(static_cast<UChar32>(c)))
        return ' ';
    // Combining marks, controls and format characters return 0, so an accent stored as a separate
    // combining character disappears.
    const std::int8_t category = u_charType(static_cast<UChar32>(c));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_CONTROL_CHAR
        || category == U_FORMAT_CHAR)
        return 0;
    char32_t base = c;
    UErrorCode status = U_ZERO_ERROR;
    // Keeps only the first code point of the NFD decomposition. For example, U+00E9 decomposes to
    // 'e' plus a combining acute and yields 'e'. If there is no decomposition or ICU fails, c
    // itself is kept.
    if (const UNormalizer2* nfd = unorm2_getNFDInstance(&status); U_SUCCESS(status)) {
        UChar decomposition[8];
        const int32_t length = unorm2_getDecomposition(nfd, static_cast<UChar32>(c), decomposition, 8, &status);
        if (U_SUCCESS(status) && length > 0) {
            UChar32 first = 0;
            int32_t index = 0;
            U16_NEXT(decomposition, index, length, first);
            base = static_cast<char32_t>(first);
        }
    }
    // Default simple case folding always maps to exactly one code point.
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(base), U_FOLD_CASE_DEFAULT));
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

    // Code points above 0xFFFF become a UTF-16 surrogate pair.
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
    // Any ICU failure returns the input unchanged rather than partial output.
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

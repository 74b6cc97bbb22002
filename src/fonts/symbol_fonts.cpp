/*
 * Turns text set in a symbol font into the Unicode characters it pictures. symbol_font maps a
 * family name to a SymbolFont kind, and symbol_text_to_unicode takes that kind with the text. The
 * text is decoded from UTF-8, private-use codes are folded down to single-byte codes, and each
 * code is looked up. Symbol and Wingdings use full tables; Wingdings 2, Wingdings 3 and Webdings
 * use short lists. The result is re-encoded as UTF-8 while codes without a counterpart are counted
 * and dropped. The tables are constant and nothing else is shared between calls.
 */
#include "fonts/symbol_fonts.hpp"

#include "fonts/font_context.hpp"
#include "fonts/font_database.hpp"

#include <array>
#include <cstdint>

namespace folio::fonts {

namespace {

    // Code 0x20 + i to Unicode; 0 where the font's picture has no Unicode counterpart.
    using Table = std::array<char32_t, 224>;

    // The Symbol font: Greek letters, mathematical signs and bracket pieces.
    constexpr Table SYMBOL = {
        // 0x20
        0x0020,
        0x0021,
        0x2200,
        0x0023,
        0x2203,
        0x0025,
        0x0026,
        0x220B,
        0x0028,
        0x0029,
        0x2217,
        0x002B,
        0x002C,
        0x2212,
        0x002E,
        0x002F,
        0x0030,
        0x0031,
        0x0032,
        0x0033,
        0x0034,
        0x0035,
        0x0036,
        0x0037,
        0x0038,
        0x0039,
        0x003A,
        0x003B,
        0x003C,
        0x003D,
        0x003E,
        0x003F,
        // 0x40
        0x2245,
        0x0391,
        0x0392,
        0x03A7,
        0x0394,
        0x0395,
        0x03A6,
        0x0393,
        0x0397,
        0x0399,
        0x03D1,
        0x039A,
        0x039B,
        0x039C,
        0x039D,
        0x039F,
        0x03A0,
        0x0398,
        0x03A1,
        0x03A3,
        0x03A4,
        0x03A5,
        0x03C2,
        0x03A9,
        0x039E,
        0x03A8,
        0x0396,
        0x005B,
        0x2234,
        0x005D,
        0x22A5,
        0x005F,
        // 0x60
        0x203E,
        0x03B1,
        0x03B2,
        0x03C7,
        0x03B4,
        0x03B5,
        0x03C6,
        0x03B3,
        0x03B7,
        0x03B9,
        0x03D5,
        0x03BA,
        0x03BB,
        0x03BC,
        0x03BD,
        0x03BF,
        0x03C0,
        0x03B8,
        0x03C1,
        0x03C3,
        0x03C4,
        0x03C5,
        0x03D6,
        0x03C9,
        0x03BE,
        0x03C8,
        0x03B6,
        0x007B,
        0x007C,
        0x007D,
        0x223C,
        0,
        // 0x80
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        // 0xA0
        0x20AC,
        0x03D2,
        0x2032,
        0x2264,
        0x2044,
        0x221E,
        0x0192,
        0x2663,
        0x2666,
        0x2665,
        0x2660,
        0x2194,
        0x2190,
        0x2191,
        0x2192,
        0x2193,
        0x00B0,
        0x00B1,
        0x2033,
        0x2265,
        0x00D7,
        0x221D,
        0x2202,
        0x2022,
        0x00F7,
        0x2260,
        0x2261,
        0x2248,
        0x2026,
        0x23D0,
        0x23AF,
        0x21B5,
        // 0xC0
        0x2135,
        0x2111,
        0x211C,
        0x2118,
        0x2297,
        0x2295,
        0x2205,
        0x2229,
        0x222A,
        0x2283,
        0x2287,
        0x2284,
        0x2282,
        0x2286,
        0x2208,
        0x2209,
        0x2220,
        0x2207,
        0x00AE,
        0x00A9,
        0x2122,
        0x220F,
        0x221A,
        0x22C5,
        0x00AC,
        0x2227,
        0x2228,
        0x21D4,
        0x21D0,
        0x21D1,
        0x21D2,
        0x21D3,
        // 0xE0
        0x25CA,
        0x2329,
        0x00AE,
        0x00A9,
        0x2122,
        0x2211,
        0x239B,
        0x239C,
        0x239D,
        0x23A1,
        0x23A2,
        0x23A3,
        0x23A7,
        0x23A8,
        0x23A9,
        0x23AA,
        0,
        0x232A,
        0x222B,
        0x2320,
        0x23AE,
        0x2321,
        0x239E,
        0x239F,
        0x23A0,
        0x23A4,
        0x23A5,
        0x23A6,
        0x23AB,
        0x23AC,
        0x23AD,
        0,
    };

    // Wingdings: office pictures, hands, stars, bullets, numbers in circles, clocks, arrows, check boxes.
    constexpr Table WINGDINGS = {
        // 0x20
        0x0020,
        0x1F589,
        0x2702,
        0x2701,
        0x1F453,
        0x1F56D,
        0x1F56E,
        0x1F56F,
        0x260E,
        0x2706,
        0x2709,
        0x1F583,
        0x1F4EA,
        0x1F4EB,
        0x1F4EC,
        0x1F4ED,
        0x1F4C1,
        0x1F4C2,
        0x1F4C4,
        0x1F5CF,
        0x1F5D0,
        0x1F5C4,
        0x231B,
        0x1F5AE,
        0x1F5B0,
        0x1F5B2,
        0x1F5B3,
        0x1F5B4,
        0x1F5AB,
        0x1F5AC,
        0x2707,
        0x270D,
        // 0x40
        0x1F58E,
        0x270C,
        0x1F44C,
        0x1F44D,
        0x1F44E,
        0x261C,
        0x261E,
        0x261D,
        0x261F,
        0x1F590,
        0x263A,
        0x1F610,
        0x2639,
        0x1F4A3,
        0x2620,
        0x1F3F3,
        0x1F3F1,
        0x2708,
        0x263C,
        0x1F4A7,
        0x2744,
        0x1F546,
        0x271E,
        0x1F548,
        0x2720,
        0x2721,
        0x262A,
        0x262F,
        0x0950,
        0x2638,
        0x2648,
        0x2649,
        // 0x60
        0x264A,
        0x264B,
        0x264C,
        0x264D,
        0x264E,
        0x264F,
        0x2650,
        0x2651,
        0x2652,
        0x2653,
        0x1F670,
        0x1F675,
        0x25CF,
        0x1F53E,
        0x25A0,
        0x25A1,
        0x1F790,
        0x2751,
        0x2752,
        0x2B27,
        0x29EB,
        0x25C6,
        0x2756,
        0x2B25,
        0x2327,
        0x2BB9,
        0x2318,
        0x1F3F5,
        0x1F3F6,
        0x1F676,
        0x1F677,
        0,
        // 0x80
        0x24EA,
        0x2460,
        0x2461,
        0x2462,
        0x2463,
        0x2464,
        0x2465,
        0x2466,
        0x2467,
        0x2468,
        0x2469,
        0x24FF,
        0x2776,
        0x2777,
        0x2778,
        0x2779,
        0x277A,
        0x277B,
        0x277C,
        0x277D,
        0x277E,
        0x277F,
        0x1F662,
        0x1F660,
        0x1F661,
        0x1F663,
        0x1F65E,
        0x1F65C,
        0x1F65D,
        0x1F65F,
        0x00B7,
        0x2022,
        // 0xA0
        0x25AA,
        0x26AA,
        0x1F786,
        0x1F788,
        0x25C9,
        0x25CE,
        0x1F53F,
        0x25AA,
        0x25FB,
        0x1F7C2,
        0x2726,
        0x2605,
        0x2736,
        0x2734,
        0x2739,
        0x2735,
        0x2BD0,
        0x2316,
        0x27E1,
        0x2311,
        0x2BD1,
        0x272A,
        0x2730,
        0x1F550,
        0x1F551,
        0x1F552,
        0x1F553,
        0x1F554,
        0x1F555,
        0x1F556,
        0x1F557,
        0x1F558,
        // 0xC0
        0x1F559,
        0x1F55A,
        0x1F55B,
        0x2BB0,
        0x2BB1,
        0x2BB2,
        0x2BB3,
        0x2BB4,
        0x2BB5,
        0x2BB6,
        0x2BB7,
        0x1F66A,
        0x1F66B,
        0x1F655,
        0x1F654,
        0x1F657,
        0x1F656,
        0x1F650,
        0x1F651,
        0x1F652,
        0x1F653,
        0x232B,
        0x2326,
        0x2B98,
        0x2B9A,
        0x2B99,
        0x2B9B,
        0x2B88,
        0x2B8A,
        0x2B89,
        0x2B8B,
        0x1F868,
        // 0xE0
        0x1F86A,
        0x1F869,
        0x1F86B,
        0x1F86C,
        0x1F86D,
        0x1F86F,
        0x1F86E,
        0x1F878,
        0x1F87A,
        0x1F879,
        0x1F87B,
        0x1F87C,
        0x1F87D,
        0x1F87F,
        0x1F87E,
        0x21E6,
        0x21E8,
        0x21E7,
        0x21E9,
        0x2B04,
        0x21F3,
        0x2B01,
        0x2B00,
        0x2B03,
        0x2B02,
        0x1F8AC,
        0x1F8AD,
        0x1F5F6,
        0x2714,
        0x1F5F7,
        0x1F5F9,
        0,
    };

    // A single code-to-Unicode pair for the fonts kept as short lists rather than full tables; the
    // code fits one byte since only codes 0x20 to 0xFF reach a lookup.
    struct Entry {
        unsigned char code;
        char32_t unicode;
    };

    // The pictures of Wingdings 2, Wingdings 3 and Webdings that documents use as bullets and check boxes; the
    // rest of those fonts is reported as having no counterpart here.
    constexpr Entry WINGDINGS_2[] = { { 0x4F, 0x2718 }, { 0x50, 0x2714 }, { 0x52, 0x2611 }, { 0x53, 0x2612 },
        { 0x54, 0x2612 }, { 0x97, 0x2022 }, { 0x98, 0x25CF }, { 0xA2, 0x25A0 }, { 0xA3, 0x25A1 } };
    // Wingdings 3 entries; a code absent from this list yields 0 from look_up and is counted as
    // unmapped.
    constexpr Entry WINGDINGS_3[] = { { 0x70, 0x25B2 }, { 0x71, 0x25BC }, { 0x72, 0x25B3 }, { 0x73, 0x25BD },
        { 0x74, 0x25C0 }, { 0x75, 0x25B6 }, { 0x76, 0x25C1 }, { 0x77, 0x25B7 } };
    // The Webdings entries are not sorted by code; look_up scans them all, so order does not
    // matter.
    constexpr Entry WEBDINGS[] = { { 0x61, 0x2713 }, { 0x3D, 0x2015 }, { 0x6E, 0x25A0 }, { 0x63, 0x2610 } };

    // Linear scan returning the first entry whose code matches; with lists of at most nine entries
    // a scan is enough.
    template <std::size_t N> char32_t look_up(const Entry (&entries)[N], unsigned code)
    {
        for (const Entry& entry : entries)
            if (entry.code == code)
                return entry.unicode;
        // A code with no entry gives 0, the same value the full tables use for a picture without a
        // counterpart, so the caller treats both cases alike.
        return 0;
    }

    // 0 when the code has no counterpart.
    char32_t counterpart(SymbolFont font, unsigned code)
    {
        // Space is answered before the switch because the short lists hold no 0x20 entry. Without
        // this, spaces in Wingdings 2, Wingdings 3 or Webdings text would be counted as unmapped
        // and removed.
        if (code == 0x20)
            return 0x20;
        switch (font) {
        case SymbolFont::Symbol:
            // The index code - 0x20 stays within the 224 entries only for codes 0x20 to 0xFF,
            // which the caller ensures; for example code 0x41 reads index 0x21. A code below 0x20
            // would wrap around as unsigned and read outside the array.
            return SYMBOL[code - 0x20];
        case SymbolFont::Wingdings:
            return WINGDINGS[code - 0x20];
        case SymbolFont::Wingdings2:
            return look_up(WINGDINGS_2, code);
        case SymbolFont::Wingdings3:
            return look_up(WINGDINGS_3, code);
        case SymbolFont::Webdings:
            return look_up(WEBDINGS, code);
        case SymbolFont::None:
            break;
        }
        // Reached only for None, which returns the code unchanged; symbol_text_to_unicode copies
        // None text before calling here, so this is a default rather than a live path.
        return code;
    }

    // Standard UTF-8 encoding in one to four bytes chosen by the value's range. For example 0x2022
    // takes the three-byte branch: 0xE0|0x2, then 0x80|0x00, then 0x80|0x22, giving E2 80 A2.
    void append_utf8(std::string& out, char32_t c)
    {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

} // namespace

// Exact comparison of the family key against five names. Any other key gives None, and
// symbol_text_to_unicode then passes the text through unchanged, so a name with extra words does
// not count as a symbol font unless family_key removes them.
SymbolFont symbol_font(std::string_view name)
{
    const std::string key = family_key(name);
    if (key == "symbol")
        return SymbolFont::Symbol;
    if (key == "wingdings")
        return SymbolFont::Wingdings;
    if (key == "wingdings 2")
        return SymbolFont::Wingdings2;
    if (key == "wingdings 3")
        return SymbolFont::Wingdings3;
    if (key == "webdings")
        return SymbolFont::Webdings;
    return SymbolFont::None;
}

// Call symbol_font first and pass its result here; with None the output equals the
// decoded-and-re-encoded input and unmapped stays 0.
SymbolText symbol_text_to_unicode(SymbolFont font, std::string_view text)
{
    SymbolText out;
    // Twice the input size is only a starting capacity: a one-byte code can grow to a four-byte
    // character, so the string may still reallocate.
    out.text.reserve(text.size() * 2);
    for (char32_t c : decode_utf8(text)) {
        // Symbol codes arrive as themselves or moved up into the private use area, as Windows keeps them.
        const char32_t code = c >= 0xF020 && c <= 0xF0FF ? c - 0xF000 : c;
        // Characters outside the single-byte range, control codes below 0x20 and all text in a
        // non-symbol font are copied as the original character c, not the folded code. This check
        // is also what keeps counterpart's table index in range.
        if (font == SymbolFont::None || code < 0x20 || code > 0xFF) {
            append_utf8(out.text, c);
            continue;
        }
        // A code with a counterpart is written as that character. Otherwise nothing is written and
        // unmapped grows, so the output can be shorter than the input. For example, Wingdings 2
        // code 0x41 has no entry and is dropped.
        if (const char32_t unicode = counterpart(font, static_cast<unsigned>(code)))
            append_utf8(out.text, unicode);
        else
            ++out.unmapped;
    }
    // The caller can compare unmapped with zero to learn whether every symbol in the text had a
    // Unicode counterpart.
    return out;
}

} // namespace folio::fonts

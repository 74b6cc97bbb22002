#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folio::fonts {

// Fonts whose characters are pictures in an encoding of their own: text set in them holds codes 0x20-0xFF (Publisher
// also stores them at U+F020-U+F0FF) that mean a bullet, a check box or an arrow only in that font.
enum class SymbolFont { None, Symbol, Wingdings, Wingdings2, Wingdings3, Webdings };

// The symbol font a font name names (trimmed, any letter case); None for every other name.
SymbolFont symbol_font(std::string_view name);

struct SymbolText {
    std::string text; // UTF-8: each code as the Unicode character it pictures
    std::size_t unmapped = 0; // codes without a Unicode counterpart, left out of `text`
};

// The Unicode characters that the codes of `text` (UTF-8) picture in `font`. Characters outside the font's code
// range (line breaks, text already in Unicode) are kept as they are.
SymbolText symbol_text_to_unicode(SymbolFont font, std::string_view text);

} // namespace folio::fonts

#pragma once

#include "core/utf8.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace folio::textlayout {

// The text engine reads UTF-8 through the one decoder (see core/utf8.hpp for its policy on bad bytes).
using folio::append_utf8;
using folio::next_code_point;

// Characters that may break a line before and after them: the CJK blocks and the whole of plane 2.
bool is_cjk(char32_t c);

// The character that `c` is compared as when text is searched: case folded, accents and other marks taken off
// the letter ("É" and "e" compare equal, so do "Ø" and "o"), every space-like character a plain space, curly
// quotes straight. Returns 0 for characters a search passes over: combining marks, soft hyphens, zero-width
// characters and controls.
char32_t search_fold(char32_t c);

// Full Unicode upper-case mapping (so "ß" becomes "SS"), independent of the process locale.
std::string to_upper(std::string_view text);

} // namespace folio::textlayout

#pragma once

#include "core/scene_text.hpp"
#include "pubdoc/event.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::pubdoc {

// Readers of property values. A value that cannot be read is missing (nullopt); every caller states its own
// default. Lengths come back in points, fractions as fractions (50% is 0.5).

// The value when it is a JSON string; the view lives as long as `props` is unchanged.
std::optional<std::string_view> read_text(const PropMap& props, std::string_view name);

// The elements of a JSON array value that are objects, in order; empty for anything else. The pointers live as
// long as `props` is unchanged.
std::vector<const PropMap*> read_list(const PropMap& props, std::string_view name);

// A length with its unit: "in" (also a bare number), "pt", "*" (twips), "cm", "mm" or "px", in points.
std::optional<float> read_length(const PropMap& props, std::string_view name);

// The leading number of the text ("12.0000pt" gives 12).
std::optional<float> read_number(const PropMap& props, std::string_view name);

// A percentage as a fraction; the text must end in "%".
std::optional<float> read_fraction(const PropMap& props, std::string_view name);

// A colour "#rrggbb" in lower case.
std::optional<std::string> read_colour(const PropMap& props, std::string_view name);

// The same rules applied to a text rather than to a property.
std::optional<float> parse_length(std::string_view text);
std::optional<float> parse_number(std::string_view text);
std::optional<float> parse_fraction(std::string_view text);
std::optional<std::string> parse_colour(std::string_view text);

// A whole text (not trimmed) as a finite 32-bit float: optional sign, digits, optional point and exponent.
std::optional<float> parse_float(std::string_view text);

// Length in bytes of the Unicode White_Space character (UTF-8) that starts `s`, or 0.
std::size_t white_space_length(std::string_view s);

// `text` without leading and trailing Unicode white space (UTF-8).
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

// The one writer of numbers into the page scene lives in core, below the text engine that also writes scenes.
using folio::append_scene_number;
using folio::scene_number;

} // namespace folio::pubdoc

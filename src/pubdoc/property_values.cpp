/*
 * Reads the string values of a property map as numbers, lengths in points, fractions and
 * lower-case colours. It also keeps the map itself as a vector of name–value pairs sorted by name.
 * Each numeric and colour reader looks the name up with PropMap::find and takes the value only
 * when it is a string. It then trims Unicode white space from both ends by byte length and hands
 * the rest, after any unit or suffix check, to parse_float or its own parser. from_entries sorts
 * and merges duplicates once, and find and set rely on that order for binary search.
 */
#include "pubdoc/property_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace folio::pubdoc {

// Checks the first byte for an ASCII space or the tab-to-carriage-return range, then matches whole
// two- and three-byte UTF-8 sequences byte for byte; the size tests come before any later byte is
// read, so a cut-off sequence gives 0 rather than reading past `s`.
std::size_t white_space_length(std::string_view s)
{
    if (s.empty())
        return 0;
    // The cast to unsigned char lets bytes above 0x7f compare correctly with the hex values below
    // even where char is signed.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d))
        return 1;
    if (c == 0xc2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xa0))
        return 2;
    if (s.size() >= 3) {
        if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80)
            return 3; // U+1680
        if (c == 0xe2 && b(1) == 0x80
            && ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
            return 3; // U+2000..200A, U+2028, U+2029, U+202F
        if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f)
            return 3; // U+205F
        if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80)
            return 3; // U+3000
    }
    return 0;
}

namespace {

    std::size_t leading_space(std::string_view s)
    {
        return white_space_length(s);
    }

    // Length in bytes of the White_Space character that ends `s`, or 0.
    std::size_t trailing_space(std::string_view s)
    {
        if (s.empty())
            return 0;
        unsigned char last = static_cast<unsigned char>(s.back());
        if (last < 0x80)
            return (last == ' ' || (last >= 0x09 && last <= 0x0d)) ? 1 : 0;
        // A non-ASCII last byte may end a multi-byte character, so the last two and then the last
        // three bytes are tried; leading_space must report exactly that length, so only a whole
        // space character that ends the text counts.
        for (std::size_t n : { 2u, 3u }) {
            if (s.size() >= n && leading_space(s.substr(s.size() - n)) == n)
                return n;
        }
        return 0;
    }

    bool ends_with(std::string_view s, std::string_view suffix)
    {
        return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
    }

    const std::string* text_value(const PropMap& props, std::string_view name)
    {
        const Value* v = props.find(name);
        return v ? v->string() : nullptr;
    }

} // namespace

std::string_view trim_end(std::string_view text)
{
    // Repeats until the end is no longer white space, so "a \t " comes back as "a" and a text of
    // only spaces becomes empty; trim below strips the front the same way first.
    while (std::size_t n = trailing_space(text))
        text.remove_suffix(n);
    return text;
}

std::string_view trim(std::string_view text)
{
    while (std::size_t n = leading_space(text))
        text.remove_prefix(n);
    return trim_end(text);
}

std::optional<float> parse_float(std::string_view text)
{
    std::string_view body = text;
    // std::from_chars takes no leading '+', so one is stripped here; "+-1" and "++1" are refused
    // because from_chars would otherwise read the second sign and accept "+-1" as -1.
    if (!body.empty() && body.front() == '+') {
        body.remove_prefix(1);
        if (!body.empty() && (body.front() == '+' || body.front() == '-'))
            return std::nullopt;
    }
    if (body.empty())
        return std::nullopt;
    const char* first = body.data();
    const char* last = first + body.size();
    float value = 0;
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // The whole text must be consumed: "12pt" stops at 'p' and is refused, and a text with no
    // number at all leaves end at first and is refused too, which is why callers strip units
    // first.
    if (end != last)
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too small for a float is zero (or a denormal); too large is not finite and so not a number here.
        double wide = 0;
        // Re-reading as a double sorts the out-of-range cases: "1e-50" fits a double with
        // magnitude below 1 and narrows to a float zero, while "1e40" fits a double but is not
        // below 1 and so falls through to be refused.
        auto [wend, wec] = std::from_chars(first, last, wide, std::chars_format::general);
        if (wec == std::errc() && wend == last && std::isfinite(wide) && std::fabs(wide) < 1.0)
            return static_cast<float>(wide);
        // Only when even a double cannot hold it: an exponent starting with '-', as in "-2e-400",
        // means underflow and gives a zero with the text's sign, while "1e400" is refused.
        if (wec == std::errc::result_out_of_range) {
            auto e = body.find_first_of("eE");
            if (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-')
                return body.front() == '-' ? -0.0f : 0.0f;
        }
        return std::nullopt;
    }
    // Other errors are refused, and so are the infinities and NaN that from_chars reads from "inf"
    // or "nan".
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The unit is read off the trimmed end and scaled to points: inches by 72 (also with no unit),
// "pt" as is, "*" by 0.05, "cm" and "mm" by 72/2.54 and 7.2/2.54, "px" by 0.75; " 2.5cm " gives
// 2.5 × 28.346457, about 70.87.
std::optional<float> parse_length(std::string_view text)
{
    text = trim(text);
    float factor = 72.0f;
    std::size_t drop = 0;
    // A text shorter than two characters can only carry the one-character unit; a lone "*" leaves
    // an empty number, which parse_float refuses.
    if (text.size() < 2) {
        if (ends_with(text, "*")) {
            factor = 0.05f;
            drop = 1;
        }
    } else if (ends_with(text, "in")) {
        drop = 2;
    } else if (ends_with(text, "pt")) {
        factor = 1.0f;
        drop = 2;
    } else if (ends_with(text, "*")) {
        factor = 0.05f;
        drop = 1;
    } else if (ends_with(text, "cm")) {
        factor = 28.346457f;
        drop = 2;
    } else if (ends_with(text, "mm")) {
        factor = 2.8346457f;
        drop = 2;
    } else if (ends_with(text, "px")) {
        factor = 0.75f;
        drop = 2;
    }
    // The rest is trimmed again, so a space between number and unit is allowed: "12 pt" reads as
    // 12.
    text.remove_suffix(drop);
    auto value = parse_float(trim(text));
    if (!value)
        return std::nullopt;
    // A huge value times its unit can leave the float range; such a length is as unreadable as a word.
    float points = *value * factor;
    if (!std::isfinite(points))
        return std::nullopt;
    return points;
}

// Keeps only the leading run of digits, points, a first-place sign and a lower-case 'e' after the
// first character, so "12.0000pt" gives 12; a sign after the 'e' stops the run, so "1e-3" is cut
// to "1e", which parse_float refuses.
std::optional<float> parse_number(std::string_view text)
{
    text = trim(text);
    std::size_t n = 0;
    for (; n < text.size(); ++n) {
        char c = text[n];
        bool ok = (c >= '0' && c <= '9') || c == '.' || (c == 'e' && n > 0) || ((c == '+' || c == '-') && n == 0);
        if (!ok)
            break;
    }
    return parse_float(text.substr(0, n));
}

// "50 %" gives 0.5; a text without a final "%" gives nothing rather than being read as a bare
// number.
std::optional<float> parse_fraction(std::string_view text)
{
    text = trim(text);
    if (!ends_with(text, "%"))
        return std::nullopt;
    text.remove_suffix(1);
    auto value = parse_float(trim(text));
    if (!value)
        return std::nullopt;
    return *value / 100.0f;
}

// After trimming, the text must be '#' and exactly six hex digits; upper-case A–F are folded to
// lower case, so " #FFaa00 " gives "#ffaa00".
std::optional<std::string> parse_colour(std::string_view text)
{
    text = trim(text);
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::string colour(text);
    for (std::size_t i = 1; i < 7; ++i) {
        char c = colour[i];
        if (c >= 'A' && c <= 'F')
            colour[i] = static_cast<char>(c - 'A' + 'a');
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    }
    return colour;
}

std::optional<std::string_view> read_text(const PropMap& props, std::string_view name)
{
    if (const std::string* s = text_value(props, name))
        return std::string_view(*s);
    return std::nullopt;
}

// Elements that are not objects are skipped, so positions in the returned list need not match
// positions in the array.
std::vector<const PropMap*> read_list(const PropMap& props, std::string_view name)
{
    std::vector<const PropMap*> list;
    const Value* v = props.find(name);
    if (!v || !v->array())
        return list;
    list.reserve(v->array()->size());
    for (const Value& item : *v->array()) {
        if (const PropMap* object = item.object())
            list.push_back(object);
    }
    return list;
}

std::optional<float> read_length(const PropMap& props, std::string_view name)
{
    const std::string* s = text_value(props, name);
    return s ? parse_length(*s) : std::nullopt;
}

std::optional<float> read_number(const PropMap& props, std::string_view name)
{
    const std::string* s = text_value(props, name);
    return s ? parse_number(*s) : std::nullopt;
}

std::optional<float> read_fraction(const PropMap& props, std::string_view name)
{
    const std::string* s = text_value(props, name);
    return s ? parse_fraction(*s) : std::nullopt;
}

std::optional<std::string> read_colour(const PropMap& props, std::string_view name)
{
    const std::string* s = text_value(props, name);
    return s ? parse_colour(*s) : std::nullopt;
}

PropMap PropMap::from_entries(std::vector<Entry> entries)
{
    PropMap map;
    // Strictly ascending names (the recorder writes them so) need no work.
    bool strictly = true;
    // The scan stops at the first pair not strictly ascending; equal neighbours count as out of
    // order too, so duplicates always go through the merge below.
    for (std::size_t i = 1; i < entries.size() && strictly; ++i)
        strictly = entries[i - 1].first < entries[i].first;
    if (!strictly) {
        // The stable sort keeps equal names in their given order, so the merge lets the later one
        // win: ("b",1), ("a",2), ("b",3) becomes ("a",2), ("b",3).
        std::stable_sort(
            entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
        // Among equal names keep the last one given.
        std::vector<Entry> unique;
        unique.reserve(entries.size());
        for (auto& entry : entries) {
            if (!unique.empty() && unique.back().first == entry.first)
                unique.back().second = std::move(entry.second);
            else
                unique.push_back(std::move(entry));
        }
        entries = std::move(unique);
    }
    map.m_entries = std::move(entries);
    return map;
}

// The binary search needs m_entries sorted by name with no duplicates, which from_entries and set
// keep; a missing name gives nullptr.
const Value* PropMap::find(std::string_view name) const
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name,
        [](const Entry& entry, std::string_view key) { return std::string_view(entry.first) < key; });
    if (it == m_entries.end() || it->first != name)
        return nullptr;
    return &it->second;
}

// Replaces the value in place or inserts at the sorted position, keeping the order find needs; an
// insert shifts later entries in the vector, so Value pointers taken earlier may no longer be
// valid.
void PropMap::set(std::string name, Value value)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name,
        [](const Entry& entry, const std::string& key) { return entry.first < key; });
    if (it != m_entries.end() && it->first == name)
        it->second = std::move(value);
    else
        m_entries.emplace(it, std::move(name), std::move(value));
}

} // namespace folio::pubdoc

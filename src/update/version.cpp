/*
 * Parses, prints and orders dotted release versions held as up to four unsigned numbers.
 */
#include "update/version.hpp"

namespace folio::update {

std::optional<Version> Version::parse(std::string_view text)
{
    // Only one leading "v" is dropped; "vv1" fails on its second letter.
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    Version version;
    while (true) {
        auto dot = text.find('.');
        std::string_view number = text.substr(0, dot);
        // At most nine digits keeps a number below 10^9, within uint32 range. A fifth number
        // fails, and so does an empty one, as in "1..2" or "1.".
        if (number.empty() || number.size() > 9 || version.m_numbers.size() == 4)
            return std::nullopt;
        std::uint32_t value = 0;
        for (char c : number) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + std::uint32_t(c - '0');
        }
        version.m_numbers.push_back(value);
        if (dot == std::string_view::npos)
            return version;
        text.remove_prefix(dot + 1);
    }
}

std::string Version::text() const
{
    std::string text;
    // Numbers are printed as values, so "01.2" comes back as "1.2".
    for (std::size_t i = 0; i < m_numbers.size(); ++i)
        text += (i ? "." : "") + std::to_string(m_numbers[i]);
    return text;
}

std::strong_ordering Version::operator<=>(const Version& other) const
{
    std::size_t count = std::max(m_numbers.size(), other.m_numbers.size());
    for (std::size_t i = 0; i < count; ++i) {
        // The shorter list is padded with zeros: 1.2 equals 1.2.0, and 1.10 comes after 1.9 since
        // 10 > 9.
        std::uint32_t mine = i < m_numbers.size() ? m_numbers[i] : 0;
        std::uint32_t theirs = i < other.m_numbers.size() ? other.m_numbers[i] : 0;
        if (auto order = mine <=> theirs; order != 0)
            return order;
    }
    return std::strong_ordering::equal;
}

} // namespace folio::update

#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::update {

// A release version: one to four whole numbers separated by dots ("0.2", "1.10.3"). Missing trailing numbers count
// as 0, so 1.2 and 1.2.0 are the same version.
class Version {
public:
    // Reads "1.2.3", also with a leading "v" as release tags carry it. Nothing for anything else (pre-release
    // suffixes, empty numbers, numbers of more than nine digits), so such a tag is never taken for a release.
    static std::optional<Version> parse(std::string_view text);

    // "1.2.3" as it was written, without the "v".
    std::string text() const;

    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }

private:
    std::vector<std::uint32_t> m_numbers;
};

} // namespace folio::update

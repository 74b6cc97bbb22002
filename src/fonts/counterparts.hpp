#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::fonts {

// The free families that stand in for a Windows family that is not installed, in order of preference (Liberation
// Sans and Arimo for Arial, ...); empty for a family without counterparts. Matching ignores ASCII letter case.
const std::vector<std::string>& free_counterparts(std::string_view windows_family);

// Whether `family` is a counterpart of `windows_family` with the same advances (Liberation Sans for Arial).
bool metric_compatible(std::string_view windows_family, std::string_view family);

// `families` with each family followed by its free counterparts.
std::vector<std::string> with_counterparts(const std::vector<std::string>& families);

} // namespace folio::fonts

#pragma once

// What a load in a module made as the window's is gives (window_load_module.cpp), for the test program that loads
// that module to compare with its own.
#include <cstdint>
#include <string>
#include <vector>

namespace folio::test {

struct WindowLoad {
    // bridge_record_events_apart's code, stream and binary objects.
    std::int32_t code = -1;
    std::string stream;
    std::vector<std::vector<std::uint8_t>> binaries;
    // load_publication's error sentence, or each page's scene written out and its first page's pixels at 36 dpi.
    std::string error;
    std::vector<std::string> scenes;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

} // namespace folio::test

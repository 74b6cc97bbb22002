#pragma once

#include "pubdoc/loader.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace folio::pubdoc::test {

// A font context without fonts: nothing here may depend on the machine's fonts.
inline fonts::FontContext& test_fonts()
{
    static fonts::FontContext context(std::make_shared<const fonts::FontDatabase>(std::vector<fonts::FaceInfo> {}));
    return context;
}

inline std::filesystem::path data_path(const std::string& name)
{
    return std::filesystem::path(FOLIO_TEST_DATA) / name;
}

inline std::string read_data(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// All page scenes of a document, one after the other.
inline std::string all_scenes(const Document& document)
{
    std::string scenes;
    for (const Page& page : document.pages)
        scenes += standalone_svg(page.scene);
    return scenes;
}

// Loads data/NAME.json and compares its scenes with data/NAME.scenes.svg; UPDATE_GOLDEN=1 rewrites the golden,
// which is then read before it is committed.
inline std::shared_ptr<const Document> expect_scenes_match(const std::string& name)
{
    auto loaded = load_event_stream(read_data(data_path(name + ".json")), test_fonts());
    if (!loaded) {
        ADD_FAILURE() << name << ": " << loaded.error().message();
        return nullptr;
    }
    std::string scenes = all_scenes(**loaded);
    auto golden = data_path(name + ".scenes.svg");
    if (const char* update = std::getenv("UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << scenes;
    } else {
        EXPECT_EQ(scenes, read_data(golden)) << "scenes of " << name << " differ from " << golden;
    }
    return *loaded;
}

} // namespace folio::pubdoc::test

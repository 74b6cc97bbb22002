#pragma once

// The fixed font set of the tests: files of Debian font packages that scripts/setup installs (see
// scripts/packages/fonts.txt), never the machine's own fonts. Text layout and rendering tests use the same set.
//
// What the set holds, by family: Liberation Sans, Serif, Mono (2.x; the regular faces stand for Arial, Times New
// Roman and Courier New), Liberation Sans Narrow (regular and bold), Arimo (regular), DejaVu Sans (regular, bold,
// condensed), DejaVu Sans Mono, DejaVu Serif, Carlito (regular, bold), Caladea, Comic Neue, Noto Sans, Noto Sans
// Symbols, P052, Standard Symbols PS, Noto Sans CJK (a collection: JP, KR, SC, TC, HK and their mono faces) and
// Noto Color Emoji, Roboto (regular, black), Roboto Condensed, Lato (light, regular), URW Gothic, URW Bookman and
// EB Garamond. It holds no Windows family at all.

#include "fonts/font_context.hpp"
#include "fonts/font_database.hpp"
#include "fonts/system_fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <memory>
#include <string>
#include <vector>

namespace folio::test {

inline const std::vector<std::string>& test_font_files()
{
    static const std::vector<std::string> files {
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
        "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf",
        "/usr/share/fonts/truetype/croscore/Arimo-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
        "/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf",
        "/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf",
        "/usr/share/fonts/opentype/comic-neue/ComicNeue-Regular.otf",
        "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansSymbols-Regular.ttf",
        "/usr/share/fonts/opentype/urw-base35/P052-Roman.otf",
        "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
        // Families with weights beyond regular and bold, and stand-ins for Century Gothic, Bookman and Garamond.
        "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
        "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Black.ttf",
        "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Regular.ttf",
        "/usr/share/fonts/truetype/lato/Lato-Light.ttf",
        "/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
        "/usr/share/fonts/opentype/urw-base35/URWGothic-Book.otf",
        "/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf",
        "/usr/share/fonts/opentype/ebgaramond/EBGaramond12-Regular.otf",
    };
    return files;
}

// A fontconfig configuration holding exactly `files` (and no font folder). Files that cannot be read are left out.
inline fonts::FcConfigPtr font_config_of(const std::vector<std::string>& files)
{
    fonts::FcConfigPtr config(FcConfigCreate());
    for (const auto& file : files)
        FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()));
    return config;
}

// The database of the fixed test font set, built once per process.
inline std::shared_ptr<const fonts::FontDatabase> test_font_database()
{
    static const std::shared_ptr<const fonts::FontDatabase> database = [] {
        auto config = font_config_of(test_font_files());
        return fonts::build_font_database(config.get());
    }();
    return database;
}

// A fresh context (empty caches) over the test font database.
inline std::shared_ptr<fonts::FontContext> make_test_font_context()
{
    return std::make_shared<fonts::FontContext>(test_font_database());
}

} // namespace folio::test

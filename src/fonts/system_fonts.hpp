#pragma once

#include "fonts/font_database.hpp"

#include <chrono>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <functional>
#include <memory>
#include <vector>

namespace folio::fonts {

struct FcConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
// An owned fontconfig configuration.
using FcConfigPtr = std::unique_ptr<FcConfig, FcConfigDeleter>;

// The machine's fontconfig configuration with its fonts (the system and per-user font folders it names), loaded
// from fontconfig's cache. nullptr when fontconfig cannot load a configuration. The program hands this to
// build_font_database once; tests build their own configuration from fixed files instead.
FcConfigPtr system_font_config();

// Makes fontconfig leave the user's home alone for the rest of the process: no per-user fonts or configuration, and
// no font cache written there. For one-shot runs that must write nothing (previews drawn in a file manager's
// read-only sandbox); call it before anything in the process uses fontconfig.
void ignore_user_fonts();

// build_font_database(system_font_config()).
std::shared_ptr<const FontDatabase> build_system_font_database();

// Where the catalogue of installed faces is kept between runs (font_catalogue.hpp).
struct FontCatalogueCache {
    std::filesystem::path file;
    // Files besides fontconfig's whose change makes the kept catalogue stale: the program, whose way of reading
    // fontconfig may have changed with it.
    std::vector<std::filesystem::path> watched;
    // A catalogue is kept only when none of its inputs changed within this time before fontconfig was asked: a
    // change in the same tick of the file system's clock as an earlier one may leave a stamp as it was.
    std::chrono::milliseconds settle { 2000 };
};

struct LoadedFonts {
    std::shared_ptr<const FontDatabase> database;
    bool from_cache = false; // the kept catalogue was used; fontconfig was not asked
};

// The database of the faces `load_config` gives, from the kept catalogue when nothing it was built from has changed,
// otherwise built from `load_config()` and kept for the next run (when that can be written; a catalogue that cannot
// be read or written is simply built again). Never fails: no configuration gives an empty database.
LoadedFonts load_font_catalogue(const FontCatalogueCache& cache, const std::function<FcConfigPtr()>& load_config);

// For a run that told fontconfig to leave the home folder alone (ignore_user_fonts): the kept catalogue (built by
// runs with a home folder) when nothing it was built from has changed and fontconfig found nothing of the user's
// there (reads_nothing_at_home), so that leaving the home folder out changes nothing; otherwise built from
// `load_config()`. Reads the kept catalogue but never writes it.
LoadedFonts load_font_catalogue_without_home(
    const FontCatalogueCache& cache, const std::function<FcConfigPtr()>& load_config);

// The catalogue the program keeps: in the user's cache folder, stale also when the running program's file changes.
// No file (nothing kept) when the program's own file cannot be found.
FontCatalogueCache program_font_catalogue();

// build_system_font_database() through the kept catalogue (load_font_catalogue), or, when fontconfig was told to
// leave the home folder alone (ignore_user_fonts), through load_font_catalogue_without_home, which writes nothing.
// Neither when `cache` names no file.
std::shared_ptr<const FontDatabase> build_system_font_database(const FontCatalogueCache& cache);

} // namespace folio::fonts

#pragma once

#include "fonts/font_database.hpp"

#include <fontconfig/fontconfig.h>
#include <memory>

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

} // namespace folio::fonts

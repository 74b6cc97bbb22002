#include "fonts/system_fonts.hpp"

namespace folio::fonts {

FcConfigPtr system_font_config()
{
    // A configuration of our own rather than fontconfig's shared current one, so that nothing else in the
    // process (cairo, librsvg) can change it under us.
    return FcConfigPtr(FcInitLoadConfigAndFonts());
}

void ignore_user_fonts()
{
    // Without a home, fontconfig reads and writes no per-user cache or configuration; the system's caches are
    // written only by a user allowed to (root), never from a sandbox.
    FcConfigEnableHome(FcFalse);
}

std::shared_ptr<const FontDatabase> build_system_font_database()
{
    FcConfigPtr config = system_font_config();
    return build_font_database(config.get());
}

} // namespace folio::fonts

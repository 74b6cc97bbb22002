#include "fonts/system_fonts.hpp"

namespace folio::fonts {

FcConfigPtr system_font_config()
{
    // A configuration of our own rather than fontconfig's shared current one, so that nothing else in the
    // process (cairo, librsvg) can change it under us.
    return FcConfigPtr(FcInitLoadConfigAndFonts());
}

std::shared_ptr<const FontDatabase> build_system_font_database()
{
    FcConfigPtr config = system_font_config();
    return build_font_database(config.get());
}

} // namespace folio::fonts

#include "pictures/base64.hpp"

#include <glib.h>

namespace folio::pictures {

std::string encode_base64(std::span<const std::uint8_t> bytes)
{
    // GLib's incremental encoder writes straight into the string: at most 4 * (n / 3 + 1) + 4 characters for the
    // step and the close without line breaks.
    std::string out;
    out.resize((bytes.size() / 3 + 1) * 4 + 4);
    gint state = 0;
    gint save = 0;
    auto* dest = reinterpret_cast<gchar*>(out.data());
    gsize written = g_base64_encode_step(bytes.data(), bytes.size(), FALSE, dest, &state, &save);
    written += g_base64_encode_close(FALSE, dest + written, &state, &save);
    out.resize(written);
    return out;
}

} // namespace folio::pictures

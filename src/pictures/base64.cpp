#include "pictures/base64.hpp"

#include <array>
#include <glib.h>

namespace folio::pictures {

namespace {

    constexpr std::uint8_t INVALID = 0xFF;

    constexpr std::array<std::uint8_t, 256> make_table()
    {
        std::array<std::uint8_t, 256> table {};
        table.fill(INVALID);
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
        return table;
    }

    constexpr auto TABLE = make_table();

} // namespace

// GLib's decoder skips characters it does not know and accepts missing padding, so decoding is done here.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t values[4];
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Pads only at the end of the last quantum: "xx==" or "xxx=".
                if (!last || k < 2)
                    return std::nullopt;
                ++pads;
                values[k] = 0;
                continue;
            }
            if (pads > 0)
                return std::nullopt;
            const std::uint8_t v = TABLE[static_cast<unsigned char>(c)];
            if (v == INVALID)
                return std::nullopt;
            values[k] = v;
        }
        const std::uint32_t group = values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3];
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pads == 2) {
            if ((group & 0xFFFF) != 0)
                return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pads == 1) {
            if ((group & 0xFF) != 0)
                return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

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

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace folio {

namespace detail {

    inline constexpr std::uint8_t BASE64_INVALID = 0xFF;

    constexpr std::array<std::uint8_t, 256> make_base64_table()
    {
        std::array<std::uint8_t, 256> table {};
        table.fill(BASE64_INVALID);
        constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
        return table;
    }

    inline constexpr auto BASE64_TABLE = make_base64_table();

} // namespace detail

// The one base64 decoder: standard base64 (RFC 4648 alphabet, "=" padding required). Returns nothing for any
// character outside the alphabet (white space inside the text included), a length that is not a multiple of 4, a
// missing or misplaced pad, or leftover bits that are not zero: a picture whose text is damaged is not guessed at,
// and the painter reads only data the walker wrote this way. (GLib's decoder skips characters it does not know and
// accepts missing padding, so decoding is done here.)
inline std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    if (text.empty())
        return out;
    // Every quantum before the last has no pad: its four characters are looked up and checked together ("=" is
    // outside the table too), a few instructions a character for pictures of megabytes.
    const std::size_t whole = text.size() / 4 - 1;
    out.reserve(whole * 3 + 3); // the last quantum's bytes too, so the vector is allocated once
    out.resize(whole * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t* to = out.data();
    for (std::size_t q = 0; q < whole; ++q, in += 4, to += 3) {
        const std::uint32_t a = detail::BASE64_TABLE[in[0]], b = detail::BASE64_TABLE[in[1]],
                            c = detail::BASE64_TABLE[in[2]], d = detail::BASE64_TABLE[in[3]];
        if ((a | b | c | d) & 0x80)
            return std::nullopt;
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        to[0] = static_cast<std::uint8_t>(group >> 16);
        to[1] = static_cast<std::uint8_t>(group >> 8);
        to[2] = static_cast<std::uint8_t>(group);
    }
    for (std::size_t i = whole * 4; i < text.size(); i += 4) {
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
            const std::uint8_t v = detail::BASE64_TABLE[static_cast<unsigned char>(c)];
            if (v == detail::BASE64_INVALID)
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

} // namespace folio

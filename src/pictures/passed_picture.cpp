/*
 * Names passed-through pictures by index, turns a picture into a data URL, and resolves a picture
 * property to bytes. A "binary:N" value indexes the store's list; other text is Base64-decoded
 * once, and the result is remembered under its exact text.
 */
#include "pictures/passed_picture.hpp"

#include "pictures/base64.hpp"

#include <charconv>

namespace folio::pictures {

namespace {

    constexpr std::string_view PASSED_PREFIX = "passed:";
    constexpr std::string_view BINARY_PREFIX = "binary:";

    std::string_view trim(std::string_view text)
    {
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
        while (!text.empty() && space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && space(text.back()))
            text.remove_suffix(1);
        return text;
    }

} // namespace

std::optional<std::size_t> picture_number(std::string_view prefix, std::string_view name)
{
    // The nine-digit cap keeps index * 10 from overflowing, and a bare prefix gives nothing;
    // "passed:12" gives 12.
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 9)
        return std::nullopt;
    std::size_t index = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        index = index * 10 + std::size_t(c - '0');
    }
    return index;
}

std::string passed_picture_name(std::size_t index)
{
    return std::string(PASSED_PREFIX) + std::to_string(index);
}

std::optional<std::size_t> passed_picture_index(std::string_view name)
{
    return picture_number(PASSED_PREFIX, name);
}

std::string data_url(const PassedPicture& picture)
{
    std::string url = "data:" + picture.media_type + ";base64,";
    if (picture.bytes)
        url += encode_base64(*picture.bytes);
    return url;
}

PictureBytes PictureStore::find(std::string_view value)
{
    if (const auto index = picture_number(BINARY_PREFIX, value))
        return *index < m_named.size() ? m_named[*index] : nullptr;
    const auto found = m_decoded.find(value);
    if (found != m_decoded.end())
        return found->second;
    PictureBytes bytes;
    if (auto decoded = decode_base64(trim(value)))
        bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*decoded));
    // Failed decodes are stored too, so repeated text returns the same null without decoding
    // again; the key is the untrimmed text.
    m_decoded.emplace(std::string(value), bytes);
    return bytes;
}

} // namespace folio::pictures

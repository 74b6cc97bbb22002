#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folio::pictures {

// The bytes of one embedded picture as the file holds them: read once by a load and shared, never changed, by
// everything that shows the picture (pages, their scenes, the pictures a PDF embeds).
using PictureBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A PNG or JPEG picture that pages show as the file holds it.
struct PassedPicture {
    std::string media_type; // "image/png", "image/jpeg", or empty when only its declared type called it a web picture
    PictureBytes bytes;
};

// The N of a picture's name "prefixN" (N decimal, at most nine digits); nothing for any other text.
std::optional<std::size_t> picture_number(std::string_view prefix, std::string_view name);

// A page scene names the passed-through pictures it shows instead of carrying them: "passed:N" is picture N
// (decimal, from 0) of the scene's list.
std::string passed_picture_name(std::size_t index);
// The N of such a name; nothing for any other text (a data URL or a drawn picture's name, say).
std::optional<std::size_t> passed_picture_index(std::string_view name);

// The picture as a data URL with its Base64 text ("data:image/png;base64,..."), as scenes written for other
// programs carry it.
std::string data_url(const PassedPicture& picture);

// The pictures of one load, from what a picture's property gives. The parser's bridge hands pictures over beside
// its event stream, each once, and the stream names them ("binary:N" is the bridge's binary object N); a stream
// written by hand carries each picture as its Base64 text instead. Not shared between threads.
class PictureStore {
public:
    PictureStore() = default;
    explicit PictureStore(std::vector<PictureBytes> named)
        : m_named(std::move(named))
    {
    }

    // The bytes a picture's property gives: the picture it names, or its Base64 text decoded (white space around
    // it ignored). Null for a name with nothing behind it and for text that is not Base64. The same property text
    // gives the same bytes object every time, so that it can stand for the picture in keys.
    PictureBytes find(std::string_view value);

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    std::vector<PictureBytes> m_named;
    std::unordered_map<std::string, PictureBytes, TextHash, std::equal_to<>> m_decoded;
};

} // namespace folio::pictures

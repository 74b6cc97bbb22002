#pragma once

#include "renderer/display_list.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace folio::renderer {

// Pictures larger than this, in pixels, or wider or higher than 32767 pixels, are not decoded: a scene cannot make
// the reader allocate more than about 256 MB for one picture.
constexpr std::uint64_t MAX_PICTURE_PIXELS = std::uint64_t(1) << 26;
// All pictures of one scene together: those decoded after this many pixels are left out, so that a scene of many
// large pictures stays within about 1 GB.
constexpr std::uint64_t MAX_SCENE_PICTURE_PIXELS = std::uint64_t(1) << 28;

// Decodes a "data:" URL holding a PNG or JPEG picture (the format is recognised by its signature) into a cairo image
// surface. Returns a Picture with a null surface when the URL, its base64 text or the picture cannot be read, or the
// picture is too large; never throws.
Picture decode_picture(std::string_view data_url);

} // namespace folio::renderer

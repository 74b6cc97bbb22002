#pragma once

#include "core/result.hpp"
#include "renderer/display_list.hpp"
#include "renderer/picture_decoder.hpp"

#include <string_view>

namespace folio::renderer {

// Reads a page scene (the SVG text the page walker writes) into a display list, decoding every picture it carries
// once. Returns the display list, or an error text describing the fault when the text is not well-formed XML, uses
// an element, attribute or value outside what page scenes contain, or refers to an id it does not define. Pictures
// that cannot be decoded are left out, not faults. Bounded in time and memory by the length of the text (pictures are
// limited to MAX_PICTURE_PIXELS each). With PictureData::Encoded, PNG and JPEG pictures keep their bytes instead of
// being decoded (see decode_picture).
Result<DisplayList> read_page_scene(std::string_view scene, PictureData pictures = PictureData::Pixels);

} // namespace folio::renderer

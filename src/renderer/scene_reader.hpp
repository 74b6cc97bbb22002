#pragma once

#include "core/result.hpp"
#include "pictures/drawn_picture.hpp"
#include "renderer/display_list.hpp"
#include "renderer/picture_decoder.hpp"

#include <memory>
#include <span>
#include <string_view>

namespace folio::renderer {

// Reads a page scene (the SVG text the page walker writes) into a display list, decoding every picture it carries
// once. Returns the display list, or an error text describing the fault when the text is not well-formed XML, uses
// an element, attribute or value outside what page scenes contain, or refers to an id it does not define. Pictures
// that cannot be decoded are left out, not faults. Bounded in time and memory by the length of the text (pictures are
// limited to MAX_PICTURE_PIXELS each). With PictureData::Encoded, PNG and JPEG pictures keep their bytes instead of
// being decoded (see decode_picture). A picture the scene names (pictures::drawn_picture_name) is taken from `drawn`,
// the pictures beside the scene (see read_drawn_picture), and one passed through (pictures::passed_picture_name) from
// `passed`; a name with no picture there is one that cannot be read.
Result<DisplayList> read_page_scene(std::string_view scene, PictureData pictures = PictureData::Pixels,
    std::span<const std::shared_ptr<const pictures::DrawnPicture>> drawn = {},
    std::span<const pictures::PassedPicture> passed = {});

} // namespace folio::renderer

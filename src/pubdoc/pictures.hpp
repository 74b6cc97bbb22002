#pragma once

#include "pictures/picture_convert.hpp"
#include "pictures/picture_prefetch.hpp"
#include "pubdoc/event.hpp"
#include "pubdoc/shapes.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace folio::pubdoc {

class PageWalker;

// The walker's picture state: the conversion cache of one document load, and the pictures recoloured so far, so
// that a recoloured picture met again (on each page of a master page, say) is one picture. The scan-only pass
// converts nothing; it lists the pictures the drawing pass will convert, in the order it will, so that they can be
// drawn ahead.
struct PictureState {
    // The load's pictures; both passes of one walk share it, so that a picture is one bytes object in both.
    std::shared_ptr<pictures::PictureStore> store = std::make_shared<pictures::PictureStore>();
    pictures::PictureCache cache;
    pictures::PictureRequests requests;
    bool list_requests = false; // whether the scan-only pass lists them
    // By what was recoloured (a drawn picture's serial, or a passed-through picture's bytes) and the colour
    // (0xRRGGBB).
    std::map<std::tuple<bool, std::uintptr_t, std::uint32_t>, std::shared_ptr<const pictures::DrawnPicture>>
        recoloured;
};

// The markup of a picture fill ("draw:fill" "bitmap") for a closed outline, placed between the shape's shadow and
// its own path: the picture stretched over the shape's unrotated size and clipped to the outline when the style's
// "style:repeat" is "stretch", repeated tiles of the picture's own size otherwise. Empty when nothing is to be
// drawn; a picture that cannot be converted is counted on the open page. The scan-only pass lists the picture.
std::string paint_picture_fill(PageWalker& walker, const PropMap& style, const Outline& outline);

// Draws one drawGraphicObject event into the open page as one <image> (the scan-only pass only lists the picture).
// Its rectangle is recorded for text wrapping even when the picture is too small to draw.
void draw_image_object(PageWalker& walker, const PropMap& props);

// The size of one tile of a tiled picture fill, in points: the pixel size in the picture's header at 96 pixels per
// inch, or 32 x 32 when it cannot be read.
std::pair<float, float> picture_tile_size(std::span<const std::uint8_t> bytes);

} // namespace folio::pubdoc

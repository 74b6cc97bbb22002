#pragma once

#include "pictures/passed_picture.hpp"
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

// What reading a picture gives: its pixels, or, for vector output that embeds pictures as they are, the bytes of PNG
// pictures and of JPEG pictures of one or three components (the ones a PDF takes as they are) with the size their
// header gives. Other pictures are decoded either way. Both reads each picture both ways at once, for a display list
// kept for the screen and vector output alike (DisplayList::vector_pictures).
enum class PictureData { Pixels, Encoded, Both };

// Decodes a "data:" URL holding a PNG or JPEG picture (the format is recognised by its signature) into a cairo image
// surface, or with PictureData::Encoded keeps its bytes where it can (see above; only the header is checked then).
// Returns a Picture with a null surface and no bytes when the URL, its base64 text or the picture cannot be read, or
// the picture is too large; never throws. Both reads as Pixels here.
Picture decode_picture(std::string_view data_url, PictureData data = PictureData::Pixels);

// A picture read both ways at once, from one decoding of its text: `pixels` as PictureData::Pixels gives it and
// `encoded` as PictureData::Encoded does (sharing the surface when that one is decoded too).
struct PictureForms {
    Picture pixels;
    Picture encoded;
};
PictureForms decode_picture_forms(std::string_view data_url);

// A picture passed through beside the scene, read as `data` asks, its bytes shared rather than copied: in `pixels`,
// or with Both in both members, as decode_picture and decode_picture_forms read the same bytes from a data URL.
PictureForms read_passed_picture(const pictures::PictureBytes& bytes, PictureData data);

// A picture drawn beside the scene, read as `data` asks: in `pixels`, or with Both in both members. Its pixels become
// the surface (premultiplied exactly as cairo reads the PNG of them); encoded, it is the picture itself (Picture::
// drawn), or its PNG when it keeps only that. A picture keeping only its PNG is read as that PNG is.
PictureForms read_drawn_picture(const std::shared_ptr<const pictures::DrawnPicture>& picture, PictureData data);

} // namespace folio::renderer

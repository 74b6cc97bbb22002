#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace folio::output {

enum class PictureFormat { Png, Jpeg };

// Pixels to encode: `width` × `height` non-premultiplied RGBA, 4 bytes a pixel, rows top to bottom, no padding.
struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> bytes;
};

inline constexpr int MIN_PICTURE_DPI = 36;
inline constexpr int MAX_PICTURE_DPI = 600;

// The resolution the user asked for, kept within 36 to 600 dots per inch.
int clamp_picture_dpi(int dpi);

// The resolution a page is drawn at: the asked one, but at most 1200 dpi and at most what keeps the page under
// about 60 million pixels. Sizes are in points.
float effective_dpi(float requested_dpi, float width_pt, float height_pt);

// The name the pictures of a file share: the file name without its extension, "Page" when there is none.
std::string picture_base_name(const std::filesystem::path& document_path);

// "jpg" or "png".
const char* picture_extension(PictureFormat format);

// The file name of the picture of page `page_index` (from 0): "Base.png" for a one-page document, otherwise
// "Base-page-07.png" with the page number padded to the digits of the document's page count.
std::string picture_file_name(
    const std::string& base, std::size_t page_index, std::size_t page_count, PictureFormat format);

// PNG bytes: 8-bit RGBA, not interlaced, no physical-size chunk. Fails with the encoder's text, or with
// "bad image size" when the pixels are fewer than the size says.
Result<std::string> encode_png(const RgbaPixels& pixels);

// JPEG bytes: baseline, YCbCr without chroma subsampling, quality 92, a JFIF 1.2 header with a 1:1 aspect ratio
// and no resolution. Pixels that are not opaque are laid on white. Fails like `encode_png`.
Result<std::string> encode_jpeg(const RgbaPixels& pixels);

Result<std::string> encode_picture(const RgbaPixels& pixels, PictureFormat format);

} // namespace folio::output

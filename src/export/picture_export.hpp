#pragma once

#include "core/result.hpp"
#include "core/rgba_raster.hpp"
#include "pubdoc/document.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace folio::output {

enum class PictureFormat { Png, Jpeg };

// Pixels to encode: `width` × `height` non-premultiplied RGBA, 4 bytes a pixel, rows top to bottom, no padding.
using RgbaPixels = RgbaView;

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
// The same naming with any extension ("svg").
std::string page_file_name(
    const std::string& base, std::size_t page_index, std::size_t page_count, const std::string& extension);

// PNG bytes: 8-bit RGBA, not interlaced, no physical-size chunk. Fails with the encoder's text, or with
// "bad image size" when the pixels are fewer than the size says.
Result<std::string> encode_png(const RgbaPixels& pixels);

// JPEG bytes: baseline, YCbCr without chroma subsampling, quality 92, a JFIF 1.2 header with a 1:1 aspect ratio
// and no resolution. Pixels that are not opaque are laid on white. Fails like `encode_png`.
Result<std::string> encode_jpeg(const RgbaPixels& pixels);

Result<std::string> encode_picture(const RgbaPixels& pixels, PictureFormat format);
// The same, using up the page's raster: a PNG is written without a second copy of the pixels when the raster has
// room for it (see `pictures::encode_png`).
// A page drawn alone (no other page drawn beside it) may have its PNG deflated by helpers on free places.
enum class PageAlone { No, Yes };
Result<std::string> encode_picture(RgbaRaster&& pixels, PictureFormat format, PageAlone alone = PageAlone::No);

// Draws a page at a resolution in dots per inch, or fails with the text shown to the user.
using PageRasteriser = std::function<Result<RgbaRaster>(const pubdoc::Page& page, float dpi)>;

// Saving pages of a document as pictures, one file per page.
struct PictureJob {
    std::shared_ptr<const pubdoc::Document> document;
    std::vector<std::size_t> page_indices; // from 0, in the order they are saved
    std::vector<std::filesystem::path> targets; // one per page index
    float dpi = 150;
    PictureFormat format = PictureFormat::Png;
    // Counts the pages saved so far; shared with whoever shows the progress. May be null.
    std::shared_ptr<std::atomic<std::uint32_t>> progress;
    // Called after each saved page (the window asks for a repaint). May be empty.
    std::function<void()> on_progress;
};

// The job for saving the pages of `document`, opened from `document_path`, into `folder`: every page, or only
// `only_page`; PNG unless `picture_format` is exactly "jpg"; the resolution kept within 36..600 dpi.
PictureJob make_picture_job(std::shared_ptr<const pubdoc::Document> document,
    const std::filesystem::path& document_path, const std::filesystem::path& folder,
    std::optional<std::size_t> only_page, const std::string& picture_format, int picture_dpi);

// Draws, encodes and saves each page of the job, replacing files of the same name. Pages are saved in order;
// they are drawn and encoded side by side by helpers when the process's WorkerBudget has places free (and the
// pages are not too large to hold several at once), so `rasterise`, `progress` and `on_progress` may be called
// on several threads (the last two never at once). Returns the first target on success. Stops at the first
// failure in page order with its text; pictures saved before it stay, none after it is saved.
Result<std::filesystem::path> export_pictures(const PictureJob& job, const PageRasteriser& rasterise);

} // namespace folio::output

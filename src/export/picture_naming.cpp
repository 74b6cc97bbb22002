/*
 * Works out the numbers and names the picture export uses: the resolution a page is drawn at, the
 * base name shared by a document's pictures, and each page's file name with its zero-padded page
 * number. Each function here is pure, and picture_file_name only maps the format to its extension
 * before deferring to page_file_name.
 */
#include "export/picture_export.hpp"
#include "export/text_checks.hpp"

#include <algorithm>
#include <cmath>

namespace folio::output {

int clamp_picture_dpi(int dpi)
{
    return std::clamp(dpi, MIN_PICTURE_DPI, MAX_PICTURE_DPI);
}

float effective_dpi(float requested_dpi, float width_pt, float height_pt)
{
    // A page never exceeds about 60 million pixels, which bounds one raster to about 240 MB.
    double area = std::max(double(width_pt) / 72.0 * (double(height_pt) / 72.0), 0.01);
    if (!std::isfinite(area))
        area = 1e12;
    // For an A4 page of 595 × 842 pt, about 96.6 square inches, the cap is sqrt(60e6 / 96.6),
    // about 788 dpi, so a 600 dpi request is kept.
    double cap = std::sqrt(60'000'000.0 / area);
    return float(std::min({ double(requested_dpi), 1200.0, cap }));
}

std::string picture_base_name(const std::filesystem::path& document_path)
{
    std::string stem = document_path.stem().string();
    return stem.empty() || !is_valid_utf8(stem) ? std::string("Page") : stem;
}

const char* picture_extension(PictureFormat format)
{
    return format == PictureFormat::Jpeg ? "jpg" : "png";
}

std::string picture_file_name(
    const std::string& base, std::size_t page_index, std::size_t page_count, PictureFormat format)
{
    return page_file_name(base, page_index, page_count, picture_extension(format));
}

std::string page_file_name(
    const std::string& base, std::size_t page_index, std::size_t page_count, const std::string& extension)
{
    if (page_count == 1)
        return base + "." + extension;
    std::string number = std::to_string(page_index + 1);
    // With 12 pages, the count has two digits, so page index 6 becomes "07".
    std::size_t digits = std::to_string(page_count).size();
    if (number.size() < digits)
        number.insert(0, digits - number.size(), '0');
    return base + "-page-" + number + "." + extension;
}

} // namespace folio::output

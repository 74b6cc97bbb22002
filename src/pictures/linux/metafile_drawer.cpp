// EMF pictures are turned into SVG by libemf2svg and drawn by librsvg; WMF pictures are played with cairo.
#include "pictures/linux/emf_gradients.hpp"
#include "pictures/linux/emf_guard.hpp"
#include "pictures/linux/svg_raster.hpp"
#include "pictures/linux/wmf_player.hpp"
#include "pictures/picture_drawer.hpp"
#include "pictures/wmf_header.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emf2svg.h>
#include <string>
#include <vector>

namespace folio::pictures {

namespace {

    std::int32_t le32s(std::span<const std::uint8_t> b, std::size_t at)
    {
        return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t { b[at + 3] } << 24);
    }

    // libemf2svg reads a record's type before it checks that the record fits, and reads 8-bit text up to a NUL, so
    // the copy it gets carries zeros past the end.
    constexpr std::size_t READ_SLACK = 64;

    // An EMF as the SVG document libemf2svg makes of it, and the part of that document that is the picture.
    struct EmfAsSvg {
        std::string svg;
        linux_impl::SourceRect source;
    };

    std::optional<EmfAsSvg> emf_as_svg(std::span<const std::uint8_t> bytes, PixelSize size)
    {
        constexpr std::size_t HEADER_SIZE = 88;
        if (bytes.size() < HEADER_SIZE)
            return std::nullopt;
        // The header's bounds (device pixels) are where libemf2svg puts the SVG origin; the frame (0.01 mm) is the
        // picture's extent, which is what gets stretched over the target.
        const double bounds_left = le32s(bytes, 8), bounds_top = le32s(bytes, 12);
        const double bounds_right = le32s(bytes, 16), bounds_bottom = le32s(bytes, 20);
        const double frame_left = le32s(bytes, 24), frame_top = le32s(bytes, 28);
        const double frame_right = le32s(bytes, 32), frame_bottom = le32s(bytes, 36);
        const double device_x = le32s(bytes, 72), device_y = le32s(bytes, 76);
        const double mm_x = le32s(bytes, 80), mm_y = le32s(bytes, 84);

        linux_impl::SourceRect source;
        if (device_x > 0 && device_y > 0 && mm_x > 0 && mm_y > 0 && frame_right > frame_left
            && frame_bottom > frame_top) {
            const double px_x = device_x / (mm_x * 100.0), px_y = device_y / (mm_y * 100.0);
            source = { frame_left * px_x - bounds_left, frame_top * px_y - bounds_top,
                (frame_right - frame_left) * px_x, (frame_bottom - frame_top) * px_y };
        } else {
            source = { 0, 0, bounds_right - bounds_left, bounds_bottom - bounds_top };
        }
        if (!(source.width > 0) || !(source.height > 0))
            return std::nullopt;

        // Checked first, on the file as it came: the gradient rewrite only adds small bitmap records.
        std::vector<std::uint8_t> contents(bytes.begin(), bytes.end());
        if (!linux_impl::defuse_emf(contents, size))
            return std::nullopt;
        contents = linux_impl::gradients_as_bitmaps(contents);
        const std::size_t length = contents.size();
        contents.resize(length + READ_SLACK, 0);
        generatorOptions options {};
        options.nameSpace = const_cast<char*>("");
        options.verbose = false;
        options.emfplus = false;
        options.svgDelimiter = true;
        char* svg = nullptr;
        std::size_t svg_length = 0;
        const int ok = emf2svg(reinterpret_cast<char*>(contents.data()), length, &svg, &svg_length, &options);
        std::string text;
        if (svg) {
            text.assign(svg, svg_length);
            std::free(svg);
        }
        if (!ok || text.empty())
            return std::nullopt;
        return EmfAsSvg { std::move(text), source };
    }

    bool acceptable(PixelSize size)
    {
        return size.width != 0 && size.height != 0 && size.width <= MAX_PICTURE_SIDE && size.height <= MAX_PICTURE_SIDE;
    }

} // namespace

std::optional<RgbaRaster> draw_metafile(MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size)
{
    if (!acceptable(size))
        return std::nullopt;
    if (format == MetafileFormat::Emf) {
        auto emf = emf_as_svg(bytes, size);
        return emf ? linux_impl::rasterize_svg(emf->svg, emf->source, size) : std::nullopt;
    }
    return linux_impl::draw_wmf(bytes, size);
}

bool draw_metafile_rows(
    MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size, std::uint32_t band_rows, RowSink& sink)
{
    if (!acceptable(size))
        return false;
    if (format == MetafileFormat::Emf) {
        auto emf = emf_as_svg(bytes, size);
        return emf && linux_impl::rasterize_svg_rows(emf->svg, emf->source, size, band_rows, sink);
    }
    return linux_impl::draw_wmf_rows(bytes, size, band_rows, sink);
}

} // namespace folio::pictures

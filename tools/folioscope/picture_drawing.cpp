// The program's drawing of metafiles and bitmaps: the picture module (WMF pictures and bitmaps) and the EMF module,
// each loaded the first time a file has such a picture. Linking this file keeps the platform's drawing library
// (folio_picture_drawing) out of the program.
#include "modules.hpp"
#include "pictures/picture_drawer.hpp"

namespace folio::pictures {

namespace {

    struct DrawingModule {
        cli::DrawMetafileFunction draw_metafile = nullptr;
        cli::DrawMetafileRowsFunction draw_metafile_rows = nullptr;
        cli::DrawBitmapFunction draw_bitmap = nullptr; // the picture module's only
    };

    // A module that cannot be loaded leaves its functions missing, and every such picture is then one that cannot
    // be shown.
    DrawingModule load_drawing_module(const char* file, bool draws_bitmaps)
    {
        DrawingModule loaded;
        auto metafile = cli::load_program_module(file, cli::DRAW_METAFILE_SYMBOL);
        auto rows = cli::load_program_module(file, cli::DRAW_METAFILE_ROWS_SYMBOL);
        if (!metafile || !rows)
            return loaded;
        cli::DrawBitmapFunction draw_bitmap = nullptr;
        if (draws_bitmaps) {
            auto bitmap = cli::load_program_module(file, cli::DRAW_BITMAP_SYMBOL);
            if (!bitmap)
                return loaded;
            draw_bitmap = reinterpret_cast<cli::DrawBitmapFunction>(*bitmap);
        }
        loaded.draw_metafile = reinterpret_cast<cli::DrawMetafileFunction>(*metafile);
        loaded.draw_metafile_rows = reinterpret_cast<cli::DrawMetafileRowsFunction>(*rows);
        loaded.draw_bitmap = draw_bitmap;
        return loaded;
    }

    // Each module is loaded once, by whichever thread needs it first.
    const DrawingModule& picture_module()
    {
        static const DrawingModule module = load_drawing_module(cli::PICTURE_MODULE_FILE, true);
        return module;
    }

    const DrawingModule& emf_module()
    {
        static const DrawingModule module = load_drawing_module(cli::EMF_MODULE_FILE, false);
        return module;
    }

} // namespace

std::optional<RgbaRaster> draw_metafile(MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size)
{
    std::optional<RgbaRaster> drawn;
    auto draw = format == MetafileFormat::Emf ? emf_module().draw_metafile : picture_module().draw_metafile;
    if (draw)
        draw(static_cast<int>(format), bytes.data(), bytes.size(), &size, &drawn);
    return drawn;
}

bool draw_metafile_rows(
    MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size, std::uint32_t band_rows, RowSink& sink)
{
    auto draw = format == MetafileFormat::Emf ? emf_module().draw_metafile_rows : picture_module().draw_metafile_rows;
    return draw && draw(static_cast<int>(format), bytes.data(), bytes.size(), &size, band_rows, &sink);
}

std::optional<RgbaRaster> draw_bitmap(std::span<const std::uint8_t> bytes)
{
    std::optional<RgbaRaster> drawn;
    if (auto draw = picture_module().draw_bitmap)
        draw(bytes.data(), bytes.size(), &drawn);
    return drawn;
}

} // namespace folio::pictures

// The program's drawing of metafiles and bitmaps: the picture module (WMF pictures and bitmaps) and the EMF module,
// each loaded the first time a file has such a picture. Linking this file keeps the platform's drawing library
// (folio_picture_drawing) out of the program.
#include "modules.hpp"
#include "pictures/picture_drawer.hpp"

namespace folio::pictures {

namespace {

    struct PictureModule {
        cli::DrawMetafileFunction draw_metafile = nullptr;
        cli::DrawBitmapFunction draw_bitmap = nullptr;
    };

    // Each module is loaded once, by whichever thread needs it first; a module that cannot be loaded leaves its
    // functions missing, and every such picture is then one that cannot be shown.
    const PictureModule& picture_module()
    {
        static const PictureModule module = [] {
            PictureModule loaded;
            auto metafile = cli::load_program_module(cli::PICTURE_MODULE_FILE, cli::DRAW_METAFILE_SYMBOL);
            auto bitmap = cli::load_program_module(cli::PICTURE_MODULE_FILE, cli::DRAW_BITMAP_SYMBOL);
            if (metafile && bitmap) {
                loaded.draw_metafile = reinterpret_cast<cli::DrawMetafileFunction>(*metafile);
                loaded.draw_bitmap = reinterpret_cast<cli::DrawBitmapFunction>(*bitmap);
            }
            return loaded;
        }();
        return module;
    }

    cli::DrawMetafileFunction emf_drawing()
    {
        static const cli::DrawMetafileFunction draw = [] {
            auto metafile = cli::load_program_module(cli::EMF_MODULE_FILE, cli::DRAW_METAFILE_SYMBOL);
            return metafile ? reinterpret_cast<cli::DrawMetafileFunction>(*metafile) : nullptr;
        }();
        return draw;
    }

} // namespace

std::optional<RgbaRaster> draw_metafile(MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size)
{
    std::optional<RgbaRaster> drawn;
    auto draw = format == MetafileFormat::Emf ? emf_drawing() : picture_module().draw_metafile;
    if (draw)
        draw(static_cast<int>(format), bytes.data(), bytes.size(), &size, &drawn);
    return drawn;
}

std::optional<RgbaRaster> draw_bitmap(std::span<const std::uint8_t> bytes)
{
    std::optional<RgbaRaster> drawn;
    if (auto draw = picture_module().draw_bitmap)
        draw(bytes.data(), bytes.size(), &drawn);
    return drawn;
}

} // namespace folio::pictures

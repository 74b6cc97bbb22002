// The program's drawing of metafiles and bitmaps. WMF pictures are played by the program itself: the player needs
// nothing but cairo, which the program loads anyway; plain GIFs are decoded by the program too, with giflib. Other
// bitmaps are decoded by the picture module (gdk-pixbuf, with GIO, GObject and their chain) and EMF pictures drawn by
// the EMF module (libemf2svg, librsvg), each loaded the first time a file has such a picture. Linking this file keeps
// the rest of the platform's drawing library (folio_picture_drawing) and the libraries it names out of the program.
#include "modules.hpp"
#include "pictures/linux/gif_decoder.hpp"
#include "pictures/linux/wmf_player.hpp"
#include "pictures/picture_drawer.hpp"

#include <atomic>

namespace folio::pictures {

namespace {

    // A module that cannot be loaded leaves its functions missing, and every such picture is then one that cannot
    // be shown. Each module is loaded once, by whichever thread needs it first.
    struct EmfModule {
        cli::DrawMetafileFunction draw_metafile = nullptr;
        cli::DrawMetafileRowsFunction draw_metafile_rows = nullptr;
    };

    const EmfModule& emf_module()
    {
        static const EmfModule module = [] {
            EmfModule loaded;
            auto metafile = cli::load_program_module(cli::EMF_MODULE_FILE, cli::DRAW_METAFILE_SYMBOL);
            auto rows = cli::load_program_module(cli::EMF_MODULE_FILE, cli::DRAW_METAFILE_ROWS_SYMBOL);
            if (metafile && rows) {
                loaded.draw_metafile = reinterpret_cast<cli::DrawMetafileFunction>(*metafile);
                loaded.draw_metafile_rows = reinterpret_cast<cli::DrawMetafileRowsFunction>(*rows);
            }
            return loaded;
        }();
        return module;
    }

    // The EMF module's libraries (librsvg, pango, libxml2, GLib: about 12 MB of code and tables) are let go from
    // memory after a large EMF drawing (one drawn in bands, hundreds of milliseconds), once no other EMF drawing is
    // running: a file seldom has more than one, and the next drawing reads the pages it needs again from the
    // system's file cache for a few milliseconds of page faults. Small drawings keep them, since a file of clip art
    // may draw hundreds one after the other.
    std::atomic<int> s_emf_drawings { 0 };

    enum class LetGoAfter { No, Yes };

    class EmfDrawing {
    public:
        explicit EmfDrawing(LetGoAfter let_go)
            : m_let_go(let_go)
        {
            s_emf_drawings.fetch_add(1);
        }
        ~EmfDrawing()
        {
            if (s_emf_drawings.fetch_sub(1) == 1 && m_let_go == LetGoAfter::Yes)
                cli::release_program_module_pages(cli::EMF_MODULE_FILE);
        }
        EmfDrawing(const EmfDrawing&) = delete;
        EmfDrawing& operator=(const EmfDrawing&) = delete;

    private:
        LetGoAfter m_let_go;
    };

    cli::DrawBitmapFunction bitmap_module()
    {
        static const cli::DrawBitmapFunction draw = [] {
            auto bitmap = cli::load_program_module(cli::PICTURE_MODULE_FILE, cli::DRAW_BITMAP_SYMBOL);
            return bitmap ? reinterpret_cast<cli::DrawBitmapFunction>(*bitmap) : nullptr;
        }();
        return draw;
    }

} // namespace

std::optional<RgbaRaster> draw_metafile(MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size)
{
    if (format == MetafileFormat::Wmf)
        return linux_impl::draw_wmf(bytes, size);
    std::optional<RgbaRaster> drawn;
    EmfDrawing drawing(LetGoAfter::No);
    if (auto draw = emf_module().draw_metafile)
        draw(static_cast<int>(format), bytes.data(), bytes.size(), &size, &drawn);
    return drawn;
}

bool draw_metafile_rows(
    MetafileFormat format, std::span<const std::uint8_t> bytes, PixelSize size, std::uint32_t band_rows, RowSink& sink)
{
    if (format == MetafileFormat::Wmf)
        return linux_impl::draw_wmf_rows(bytes, size, band_rows, sink);
    EmfDrawing drawing(LetGoAfter::Yes);
    auto draw = emf_module().draw_metafile_rows;
    return draw && draw(static_cast<int>(format), bytes.data(), bytes.size(), &size, band_rows, &sink);
}

std::optional<RgbaRaster> draw_bitmap(std::span<const std::uint8_t> bytes)
{
    if (auto gif = linux_impl::decode_plain_gif(bytes))
        return gif;
    std::optional<RgbaRaster> drawn;
    if (auto draw = bitmap_module())
        draw(bytes.data(), bytes.size(), &drawn);
    return drawn;
}

} // namespace folio::pictures

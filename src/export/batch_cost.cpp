#include "export/batch_cost.hpp"

#include "pictures/pixel_size.hpp"
#include "pictures/wmf_header.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace folio::output {

namespace {

    constexpr std::uint32_t MOST_PIXELS_A_SIDE = 4000;
    constexpr double DRAWN_DPI = 300;
    constexpr double EMUS_PER_INCH = 914400;
    constexpr double TWIPS_PER_INCH = 1440;
    constexpr std::uint64_t MIB = std::uint64_t(1) << 20;
    // Drawings of at least this many bytes of pixels are drawn a band at a time, one at a time, into their samples.
    constexpr std::uint64_t LARGE_DRAWING = 8 * MIB;
    // What a band holds, twice over: one drawn while the other is split.
    constexpr std::uint64_t BANDS = 2 * 4 * MIB;
    // The pixels of small drawings a load keeps whole; later ones are compressed.
    constexpr std::uint64_t KEPT_DRAWINGS = 16 * MIB;
    // The libraries that draw EMF pictures, loaded for the first one.
    constexpr std::uint64_t EMF_LIBRARIES = 12 * MIB;
    // An EMF picture is drawn through SVG, each band of a large one replaying the whole picture: it takes several
    // times the work of a WMF picture of the same size.
    constexpr std::uint64_t EMF_WORK = 4;

    std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at)
    {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
    }
    std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
    {
        return le16(b, at) | le16(b, at + 2) << 16;
    }

    std::uint32_t drawn_side(double inches)
    {
        if (!(inches > 0))
            return 1;
        double pixels = std::round(inches * DRAWN_DPI);
        return std::uint32_t(std::clamp(pixels, 1.0, double(MOST_PIXELS_A_SIDE)));
    }

    // What the pictures found so far come to.
    class Tally {
    public:
        void add_bitmap(std::uint64_t pixels, bool decoded)
        {
            // A decoded bitmap is held whole (interlaced) or as its samples while they are compressed; one passed
            // through is copied into the PDF.
            m_memory += decoded ? 4 * pixels : pixels;
            if (decoded)
                m_work += 4 * pixels;
            m_found = true;
        }

        enum class Metafile { Wmf, Emf };
        // Whether width x height is the size the picture is drawn at or only an upper guess of it, whose memory
        // counts as a small drawing's at most (its work as it is).
        enum class Size { Sure, Unsure };
        void add_drawing(Metafile kind, std::uint32_t width, std::uint32_t height, Size size = Size::Sure)
        {
            const std::uint64_t drawn = std::uint64_t(width) * height;
            const std::uint64_t pixels = size == Size::Unsure ? std::min(drawn, LARGE_DRAWING / 4 - 1) : drawn;
            if (4 * pixels >= LARGE_DRAWING)
                m_largest_drawing = std::max(m_largest_drawing, 3 * pixels + BANDS);
            else
                m_kept_drawings += 4 * pixels;
            m_emf = m_emf || kind == Metafile::Emf;
            m_work += 4 * drawn * (kind == Metafile::Emf ? EMF_WORK : 1);
            m_found = true;
        }

        // Whether a picture has been counted.
        bool found() const { return m_found; }

        FileCost cost(std::uint64_t file_bytes) const
        {
            return { file_bytes + m_memory + std::min(m_kept_drawings, KEPT_DRAWINGS) + m_largest_drawing
                    + (m_emf ? EMF_LIBRARIES : 0),
                file_bytes + m_work };
        }

    private:
        std::uint64_t m_memory = 0; // bitmaps
        std::uint64_t m_kept_drawings = 0;
        std::uint64_t m_largest_drawing = 0;
        bool m_emf = false;
        std::uint64_t m_work = 0;
        bool m_found = false;
    };

    // The bitmap whose header starts `bytes`: a PNG decoded unless it is opaque and not interlaced, or a JPEG.
    void add_bitmap(std::span<const std::uint8_t> bytes, Tally& tally)
    {
        auto size = pictures::read_pixel_size(bytes.first(std::min<std::size_t>(bytes.size(), 64 * 1024)));
        if (!size)
            return;
        // A PNG's IHDR: width and height from byte 16, then depth, colour type, compression, filter and interlace.
        const bool png = bytes[0] == 0x89;
        const bool decoded = png && bytes.size() > 28 && (bytes[25] == 4 || bytes[25] == 6 || bytes[28] != 0);
        tally.add_bitmap(std::uint64_t(size->width) * size->height, decoded);
    }

    // The picture whose drawing-layer record (a blip) starts at `at`, if one does. A record header is 8 bytes:
    // version and instance (16 bits, the version in the low 4), type (16 bits), length (32 bits). One 16-byte id
    // follows, two when the instance is odd. Bitmaps (JPEG, PNG) then have a tag byte before the picture's own bytes;
    // metafiles (EMF, WMF) a 34-byte header: uncompressed size, bounds, size in EMUs, saved size, compression (0
    // deflate, 0xFE none) and filter (always 0xFE).
    void add_blip(std::span<const std::uint8_t> bytes, std::size_t at, Tally& tally)
    {
        const std::uint32_t version_instance = le16(bytes, at);
        if ((version_instance & 0xF) != 0)
            return;
        const std::uint32_t instance = version_instance >> 4;
        const std::uint32_t type = le16(bytes, at + 2);
        const std::size_t start = at + 8 + ((instance & 1) ? 32 : 16);
        const bool jpeg = type == 0xF01D && (instance >> 1 == 0x46A >> 1 || instance >> 1 == 0x6E2 >> 1);
        const bool png = type == 0xF01E && instance >> 1 == 0x6E0 >> 1;
        if (jpeg || png) {
            if (start + 1 < bytes.size())
                add_bitmap(bytes.subspan(start + 1), tally);
            return;
        }
        const bool emf = type == 0xF01A && instance >> 1 == 0x3D4 >> 1;
        const bool wmf = type == 0xF01B && instance >> 1 == 0x216 >> 1;
        if ((!emf && !wmf) || start + 34 > bytes.size())
            return;
        const std::uint8_t compression = bytes[start + 32];
        const std::uint8_t filter = bytes[start + 33];
        if ((compression != 0 && compression != 0xFE) || filter != 0xFE)
            return;
        const auto width = std::int32_t(le32(bytes, start + 20));
        const auto height = std::int32_t(le32(bytes, start + 24));
        if (width <= 0 || height <= 0)
            return;
        tally.add_drawing(emf ? Tally::Metafile::Emf : Tally::Metafile::Wmf, drawn_side(width / EMUS_PER_INCH),
            drawn_side(height / EMUS_PER_INCH));
    }

    // The metafile of an older file's picture block, if its 18-byte header (type 1 or 2, header size 9, version 1 or
    // 3, size in 16-bit words, ...) starts at `at`, after the block's length: its own size, or up to a few bytes more.
    // Its window counts in twips; a placeable header before the metafile header gives the frame in its own units.
    void add_picture_block(std::span<const std::uint8_t> bytes, std::size_t at, Tally& tally)
    {
        if (at < 4 || at + 18 > bytes.size())
            return;
        const std::uint64_t length = le32(bytes, at - 4);
        auto wmf = bytes.subspan(at);
        std::size_t header_at = 0;
        std::optional<pictures::PlaceableHeader> placeable;
        if (le32(wmf, 0) == pictures::PLACEABLE_WMF_KEY) {
            placeable = pictures::read_placeable_header(wmf);
            header_at = 22;
            if (!placeable || placeable->units_per_inch == 0 || wmf.size() < header_at + 18)
                return;
        }
        const std::uint32_t kind = le16(wmf, header_at);
        const std::uint32_t version = le16(wmf, header_at + 4);
        if ((kind != 1 && kind != 2) || le16(wmf, header_at + 2) != 9 || (version != 0x100 && version != 0x300))
            return;
        const std::uint64_t size = header_at + 2 * std::uint64_t(le32(wmf, header_at + 6));
        if (length < size || length > size + 8)
            return;
        double width, height;
        if (placeable) {
            const auto& frame = placeable->frame;
            width = double(frame.right - frame.left) / placeable->units_per_inch;
            height = double(frame.bottom - frame.top) / placeable->units_per_inch;
        } else {
            auto window = pictures::read_wmf_window(wmf.first(std::min<std::size_t>(wmf.size(), size)));
            if (!window)
                return;
            width = double(window->right - window->left) / TWIPS_PER_INCH;
            height = double(window->bottom - window->top) / TWIPS_PER_INCH;
        }
        // Clip art often fills a window of a page's twips whatever size it is shown at.
        tally.add_drawing(Tally::Metafile::Wmf, drawn_side(width), drawn_side(height),
            placeable ? Tally::Size::Sure : Tally::Size::Unsure);
    }

    // The pictures of the drawing layer, and the older files' picture blocks. Files of Publisher 2002 and later may
    // hold copies of their metafiles in blocks of the older kind as well, which are not shown: where the drawing layer
    // has pictures, only they count.
    struct Tallies {
        Tally blips;
        Tally blocks;
        FileCost cost(std::uint64_t file_bytes) const { return (blips.found() ? blips : blocks).cost(file_bytes); }
    };

    // The pictures whose records have a telling byte at a place from `from` up to `end`: a blip's type's high byte
    // (every blip type is 0xF0xx, 3 bytes into its record) or a picture block's metafile header size (9, 2 bytes
    // into it, or 24 with a placeable header). memchr finds those bytes fast. Records may run past `end`, not past
    // the bytes.
    void add_pictures(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t end, Tallies& tallies)
    {
        const std::uint8_t* data = bytes.data();
        auto each = [&](std::uint8_t telling, std::size_t first, auto&& add) {
            for (std::size_t at = std::max(from, first); at < end;) {
                const void* hit = std::memchr(data + at, telling, end - at);
                if (!hit)
                    break;
                const std::size_t found = std::size_t(static_cast<const std::uint8_t*>(hit) - data);
                add(found);
                at = found + 1;
            }
        };
        each(0xF0, 3, [&](std::size_t found) {
            if (found + 5 <= bytes.size())
                add_blip(bytes, found - 3, tallies.blips);
        });
        each(0x09, 2, [&](std::size_t found) {
            add_picture_block(bytes, found - 2, tallies.blocks);
            if (found >= 24)
                add_picture_block(bytes, found - 24, tallies.blocks);
        });
    }

} // namespace

FileCost guess_cost(std::span<const std::uint8_t> bytes)
{
    Tallies tallies;
    add_pictures(bytes, 0, bytes.size(), tallies);
    return tallies.cost(bytes.size());
}

FileCost guess_file_cost(const std::filesystem::path& file)
{
    // Read a window at a time; consecutive windows overlap by what one record needs to be read whole (a JPEG's
    // frame header may come after 64 KiB of other segments), so a record is counted once, in the window where its
    // telling byte lies before the overlap.
    constexpr std::size_t WINDOW = std::size_t(1) << 20;
    constexpr std::size_t OVERLAP = 64 * 1024 + 128;
    // Bytes before the first place not looked at that a record's start may lie in (a placeable picture block's
    // length is 28 bytes before its telling byte).
    constexpr std::size_t BEFORE = 28;
    // Only regular files: opening a pipe named like a Publisher file would wait for a writer.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return {};
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!stream)
        return {};
    std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[WINDOW]);
    Tallies tallies;
    std::uint64_t file_bytes = 0;
    std::size_t kept = 0; // bytes at the start of the window carried over from the previous one
    for (;;) {
        const std::size_t read = std::fread(window.get() + kept, 1, WINDOW - kept, stream.get());
        const std::size_t size = kept + read;
        file_bytes += read;
        const bool last = read < WINDOW - kept;
        const std::size_t end = last ? size : size - OVERLAP;
        // The first BEFORE bytes of a later window were looked at in the one before.
        add_pictures({ window.get(), size }, kept == 0 ? 0 : BEFORE, end, tallies);
        if (last)
            return tallies.cost(file_bytes);
        kept = size - (end - BEFORE);
        std::memmove(window.get(), window.get() + end - BEFORE, kept);
    }
}

} // namespace folio::output

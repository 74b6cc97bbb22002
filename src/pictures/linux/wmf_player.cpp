/*
 * Plays the records of a Windows metafile onto a cairo context, mapping the file's logical window
 * onto the pixel canvas. play_records walks the record stream after the headers and hands each
 * record's parameter words to Player::play, which dispatches by record group to handlers that
 * update State (pen, brush, font, window origin and extent, colours, alignment, current point),
 * keep created objects in an index table, or build cairo paths and fill or stroke them. Every
 * drawing step is charged against a budget proportional to the canvas area, and exhausting it
 * stops playback. The Player also notes whether bitmaps or patterns were painted, so draw_wmf_rows
 * falls back to one whole drawing when bands could differ.
 */
#include "pictures/linux/wmf_player.hpp"

#include "pictures/linux/cairo_pixels.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace folio::pictures::linux_impl {

namespace {

    constexpr double PI = 3.14159265358979323846;

    // The parameters of one record, read by 16-bit word index; reads past the end give 0 and mark the record short.
    class Params {
    public:
        // The span holds only the record's parameters, after its 6-byte size and function prefix.
        explicit Params(std::span<const std::uint8_t> bytes)
            : m_bytes(bytes)
        {
        }
        // A trailing odd byte is not counted as a word.
        std::size_t words() const { return m_bytes.size() / 2; }
        // Handlers that check this skip a short record instead of drawing from zeros.
        bool has(std::size_t words) const { return m_bytes.size() >= words * 2; }
        std::uint16_t u16(std::size_t word) const
        {
            // Past the end the read yields 0 rather than failing.
            if (word * 2 + 2 > m_bytes.size())
                return 0;
            return static_cast<std::uint16_t>(m_bytes[word * 2] | m_bytes[word * 2 + 1] << 8);
        }
        std::int16_t s16(std::size_t word) const { return static_cast<std::int16_t>(u16(word)); }
        // Low word first: words 0x3456 and 0x0012 give 0x00123456.
        std::uint32_t u32(std::size_t word) const { return u16(word) | std::uint32_t { u16(word + 1) } << 16; }
        std::span<const std::uint8_t> bytes_from(std::size_t word) const
        {
            // An empty span when the start lies at or past the end, so callers never index outside
            // the record.
            return word * 2 >= m_bytes.size() ? std::span<const std::uint8_t> {} : m_bytes.subspan(word * 2);
        }

    private:
        std::span<const std::uint8_t> m_bytes;
    };

    // Components in 0 to 1, the range cairo takes.
    struct Colour {
        double r = 0, g = 0, b = 0;
    };
    // The low byte is red: 0x0000FF gives red 1, green 0, blue 0.
    Colour colorref(std::uint32_t v)
    {
        return { (v & 0xFF) / 255.0, (v >> 8 & 0xFF) / 255.0, (v >> 16 & 0xFF) / 255.0 };
    }

    // Deleter for SharedSurface, so a decoded pattern shared by copies of a brush in State, the
    // saved states and the object table is destroyed when the last copy goes.
    struct SurfaceRelease {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    using SharedSurface = std::shared_ptr<cairo_surface_t>;

    // These are the low four bits of a pen's style word; stroke_current reads the end cap from
    // bits 0x0F00 and the join from bits 0xF000.
    enum PenStyle { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5 };
    struct Pen {
        std::uint16_t style = PS_SOLID;
        double width = 0; // logical units; 0 is one device pixel
        Colour colour {};
    };

    // CreateBrushIndirect turns every style but solid, null and hatched into solid, so only
    // DibCreatePatternBrush yields a pattern brush.
    enum BrushStyle { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5 };
    struct Brush {
        std::uint16_t style = BS_SOLID;
        // White until a brush is selected.
        Colour colour { 1, 1, 1 };
        std::uint16_t hatch = 0;
        // The decoded bitmap of a pattern brush; null for every other style.
        SharedSurface pattern;
    };

    // Height is in logical units; draw_text scales it by the vertical mapping.
    struct Font {
        double height = 0;
        double escapement = 0; // tenths of a degree, counter-clockwise
        bool bold = false;
        bool italic = false;
        bool underline = false;
        // Kept when the record's face name is empty.
        std::string face = "sans-serif";
    };

    // A placeholder so palettes, regions and device-dependent pattern brushes take an index as
    // they would in Windows, keeping the indices of later SelectObject and DeleteObject records
    // aligned.
    struct OtherObject { };
    using Object = std::variant<OtherObject, Pen, Brush, Font>;

    // Everything SaveDc copies and RestoreDc brings back; origin and extent map a logical x to (x
    // - org_x) * canvas width / ext_x.
    struct State {
        Pen pen;
        Brush brush;
        Font font;
        double org_x = 0, org_y = 0, ext_x = 1, ext_y = 1;
        int fill_mode = 1; // ALTERNATE
        int bk_mode = 2; // OPAQUE
        Colour bk_colour { 1, 1, 1 };
        Colour text_colour {};
        std::uint16_t text_align = 0;
        // In logical units; set by MoveTo, LineTo and by text drawn with the update-position flag.
        double cur_x = 0, cur_y = 0;
    };

    // Decodes a device-independent bitmap (BITMAPINFOHEADER or BITMAPCOREHEADER, uncompressed, 1 to 32 bits a pixel)
    // into an ARGB32 surface. Nothing for compressed or damaged bitmaps or ones above the pixel limit.
    SharedSurface decode_dib(std::span<const std::uint8_t> dib, bool palette_indices, bool* bottom_up = nullptr)
    {
        constexpr std::uint64_t MAX_PIXELS = MAX_DECODED_PIXELS;
        // Unchecked little-endian reads: the size is tested against 12 and 40 bytes before the
        // fields behind them are read.
        const auto u16 = [&](std::size_t at) -> std::uint32_t { return dib[at] | dib[at + 1] << 8; };
        const auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | u16(at + 2) << 16; };
        if (dib.size() < 12)
            return nullptr;
        const std::uint32_t header = u32(0);
        std::int64_t width, height;
        std::uint32_t bits, compression = 0, used = 0, entry = 4;
        // BITMAPCOREHEADER: 16-bit sides and 3-byte palette entries.
        if (header == 12) {
            width = u16(4);
            height = static_cast<std::int16_t>(u16(6));
            bits = u16(10);
            entry = 3;
        } else if (header >= 40 && dib.size() >= 40) {
            width = static_cast<std::int32_t>(u32(4));
            height = static_cast<std::int32_t>(u32(8));
            bits = u16(14);
            compression = u32(16);
            used = u32(32);
        } else {
            return nullptr;
        }
        // A negative height marks a top-down bitmap; the caller learns the order so it can flip a
        // source rectangle's y.
        const bool top_down = height < 0;
        if (bottom_up)
            *bottom_up = !top_down;
        height = std::llabs(height);
        // Both sides are at most 65535 here, so their product fits in 64 bits before it is
        // compared with the pixel limit.
        if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || std::uint64_t(width * height) > MAX_PIXELS)
            return nullptr;
        if (!(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
            return nullptr;
        // Uncompressed, or 16/32-bit with the standard masks (BI_BITFIELDS) which are skipped.
        std::size_t masks = 0;
        // With BI_BITFIELDS and a 40-byte header three 4-byte masks follow the header; they are
        // skipped and the pixels read as the fixed layouts below.
        if (compression == 3 && (bits == 16 || bits == 32) && header == 40)
            masks = 12;
        else if (compression != 0)
            return nullptr;
        // A table size of 0 means the full 2^bits entries: 4 bits gives 16, 8 bits 256; a larger
        // stated count is cut to 256.
        std::size_t colours = bits <= 8 ? (used ? std::min<std::size_t>(used, 256) : std::size_t(1) << bits) : 0;
        const std::size_t palette_at = header + masks;
        // Palette-index bitmaps carry 2-byte entries instead of colours.
        const std::size_t palette_size = colours * (palette_indices ? 2 : entry);
        const std::size_t pixels_at = palette_at + palette_size;
        // Rows are padded to 4 bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
        const std::size_t stride = (std::size_t(width) * bits + 31) / 32 * 4;
        // The subtraction form keeps the size test from overflowing on huge strides.
        if (pixels_at > dib.size() || stride * std::size_t(height) > dib.size() - pixels_at)
            return nullptr;

        // Entries default to opaque black.
        std::vector<std::uint32_t> palette(colours, 0xFF000000);
        for (std::size_t i = 0; i < colours; ++i) {
            if (palette_indices) {
                // No logical palette is kept, so the low byte of each palette index is used as a
                // grey level.
                const std::uint32_t grey = (u16(palette_at + i * 2) & 0xFF);
                palette[i] = 0xFF000000 | grey << 16 | grey << 8 | grey;
            } else {
                const std::size_t at = palette_at + i * entry;
                // Palette entries are stored blue, green, red.
                palette[i]
                    = 0xFF000000 | std::uint32_t { dib[at + 2] } << 16 | std::uint32_t { dib[at + 1] } << 8 | dib[at];
            }
        }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
        // A failed surface is still an object and must be destroyed.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        unsigned char* out = cairo_image_surface_get_data(surface);
        const int out_stride = cairo_image_surface_get_stride(surface);
        for (std::int64_t row = 0; row < height; ++row) {
            // For a bottom-up bitmap output row 0 reads the last stored row.
            const std::uint8_t* in = dib.data() + pixels_at + stride * std::size_t(top_down ? row : height - 1 - row);
            auto* line = reinterpret_cast<std::uint32_t*>(out + std::size_t(row) * out_stride);
            for (std::int64_t x = 0; x < width; ++x) {
                std::uint32_t argb = 0xFF000000;
                switch (bits) {
                case 1:
                case 4:
                case 8: {
                    const std::size_t bit = std::size_t(x) * bits;
                    // Pixels are packed from the high bits down: at 4 bits, x = 3 is bit 12, byte
                    // 1, shift 8 - 4 - 4 = 0, the low nibble.
                    const std::uint32_t index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                    // An index beyond the table draws black.
                    argb = index < colours ? palette[index] : 0xFF000000;
                    break;
                }
                case 16: {
                    const std::uint32_t v = in[x * 2] | in[x * 2 + 1] << 8;
                    // Five bits each of red, green and blue, stretched to 8 bits: 31 becomes 255.
                    const std::uint32_t r = (v >> 10 & 31) * 255 / 31, g = (v >> 5 & 31) * 255 / 31,
                                        b = (v & 31) * 255 / 31;
                    argb = 0xFF000000 | r << 16 | g << 8 | b;
                    break;
                }
                case 24:
                    argb = 0xFF000000 | std::uint32_t { in[x * 3 + 2] } << 16 | std::uint32_t { in[x * 3 + 1] } << 8
                        | in[x * 3];
                    break;
                case 32: // the fourth byte is unused in metafile bitmaps
                    argb = 0xFF000000 | std::uint32_t { in[x * 4 + 2] } << 16 | std::uint32_t { in[x * 4 + 1] } << 8
                        | in[x * 4];
                    break;
                }
                line[x] = argb;
            }
        }
        // cairo must be told after its pixel data was written directly.
        cairo_surface_mark_dirty(surface);
        return SharedSurface(surface, SurfaceRelease {});
    }

    // Windows-1252 bytes to UTF-8 (text records carry the ANSI code page's bytes).
    std::string ansi_to_utf8(std::span<const std::uint8_t> text)
    {
        // Code points for bytes 0x80 to 0x9F, the only range where this code page differs from
        // Latin-1; bytes from 0xA0 up are their own code points.
        static constexpr std::uint16_t HIGH[32] = { 0x20AC, 0x81, 0x201A, 0x192, 0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,
            0x2030, 0x160, 0x2039, 0x152, 0x8D, 0x17D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
            0x2014, 0x2DC, 0x2122, 0x161, 0x203A, 0x153, 0x9D, 0x17E, 0x178 };
        std::string out;
        for (std::uint8_t c : text) {
            // Text ends at the first NUL, even inside the counted length.
            if (c == 0)
                break;
            const std::uint32_t cp = c >= 0x80 && c < 0xA0 ? HIGH[c - 0x80] : c;
            // Every code point here is below 0x10000, so at most three UTF-8 bytes are needed:
            // 0xE9 becomes C3 A9.
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xC0 | cp >> 6);
                out += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | cp >> 12);
                out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
                out += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        return out;
    }

    // The record types played; every other one changes nothing drawn.
    enum class Record : std::uint16_t {
        // window and mapping
        SaveDc = 0x001E,
        SetBkMode = 0x0102,
        SetPolyFillMode = 0x0107,
        RestoreDc = 0x0127,
        SelectClipRegion = 0x012C,
        SetBkColor = 0x0201,
        SetWindowOrg = 0x020B,
        SetWindowExt = 0x020C,
        OffsetWindowOrg = 0x020F,
        ScaleWindowExt = 0x0410,
        ExcludeClipRect = 0x0415,
        IntersectClipRect = 0x0416,
        // objects
        CreatePalette = 0x00F7,
        SelectObject = 0x012D,
        DibCreatePatternBrush = 0x0142,
        DeleteObject = 0x01F0,
        CreatePatternBrush = 0x01F9,
        CreatePenIndirect = 0x02FA,
        CreateFontIndirect = 0x02FB,
        CreateBrushIndirect = 0x02FC,
        CreateRegion = 0x06FF,
        // shapes
        LineTo = 0x0213,
        MoveTo = 0x0214,
        Polygon = 0x0324,
        Polyline = 0x0325,
        Ellipse = 0x0418,
        Rectangle = 0x041B,
        PolyPolygon = 0x0538,
        RoundRect = 0x061C,
        Arc = 0x0817,
        Pie = 0x081A,
        Chord = 0x0830,
        // text
        SetTextColor = 0x0209,
        SetTextAlign = 0x012E,
        TextOut = 0x0521,
        ExtTextOut = 0x0A32,
        // bitmaps
        DibBitBlt = 0x0940,
        DibStretchBlt = 0x0B41,
        StretchDib = 0x0F43,
    };

    // The raster operations of bitmap records that draw other than by copying.
    enum RasterOperation : std::uint32_t {
        // draw_bitmap paints these as multiply, lighten and difference, and PATCOPY without a
        // bitmap as a brush fill; any other operation is a plain copy.
        SRCINVERT = 0x00660046,
        SRCAND = 0x008800C6,
        SRCPAINT = 0x00EE0086,
        PATCOPY = 0x00F00021,
    };

    enum class RecordGroup { WindowAndMapping, Objects, Shapes, Text, Bitmaps, Ignored };

    // Open is stroked only; Chord closes with a straight line between the arc's ends; Pie closes
    // through the centre.
    enum class ArcKind { Open, Chord, Pie };

    // One Player serves one pass over the records, so each band or whole drawing starts again from
    // the file's first record with fresh state.
    class Player {
    public:
        // The window starts as the frame, so a file that never sets one still maps its frame onto
        // the canvas; extents of at least 1 keep sx and sy finite.
        Player(cairo_t* cr, PixelSize size, const LogicalRect& frame)
            : m_cr(cr)
            , m_size(size)
        {
            m_state.org_x = frame.left;
            m_state.org_y = frame.top;
            m_state.ext_x = std::max(1, frame.right - frame.left);
            m_state.ext_y = std::max(1, frame.bottom - frame.top);
            // Filling every pixel of the canvas this many times is the most a picture may ask for.
            m_budget = 64.0 * size.width * size.height + 4e7;
        }

        // Plays one record; false stops the playback.
        bool play(std::uint16_t function, const Params& p);
        // Set by spend, i.e. once any record was charged for drawing.
        bool drew_something() const { return m_drawn; }
        // Whether a picture or pattern was painted: cairo samples those at positions it rounds relative to what it
        // draws, so such a drawing comes out the same only when drawn whole.
        bool sampled_pictures() const { return m_sampled; }

    private:
        // One handler for each group of records; those that can stop the playback return false to do so.
        void play_window_and_mapping(Record record, const Params& p);
        bool play_object(Record record, const Params& p);
        bool play_shape(Record record, const Params& p);
        bool play_rectangle(bool rounded, const Params& p);
        bool play_text(Record record, const Params& p);
        void play_bitmap(Record record, const Params& p);

        // Pixels per logical unit, negative when the extent is: a canvas 800 wide over an extent
        // of 1600 gives 0.5.
        double sx() const { return m_size.width / m_state.ext_x; }
        double sy() const { return m_size.height / m_state.ext_y; }
        // Keeps device coordinates within a million pixels so extreme logical values stay in a
        // range cairo handles.
        static double clamp(double v) { return std::clamp(v, -1e6, 1e6); }
        double dx(double x) const { return clamp((x - m_state.org_x) * sx()); }
        double dy(double y) const { return clamp((y - m_state.org_y) * sy()); }

        // Charges the box's pixel area, each side clamped between 1 and the canvas side, plus 64
        // per call: a 10 by 0.2 box costs 10 * 1 + 64 = 74. False once the budget is spent.
        bool spend(double x0, double y0, double x1, double y1)
        {
            const double w = std::clamp(std::fabs(x1 - x0), 1.0, double(m_size.width));
            const double h = std::clamp(std::fabs(y1 - y0), 1.0, double(m_size.height));
            m_budget -= w * h + 64;
            m_drawn = true;
            return m_budget > 0;
        }

        void set_source(const Colour& c) { cairo_set_source_rgb(m_cr, c.r, c.g, c.b); }

        // Returns false for a null brush; `preserve` keeps the path for the stroke that follows.
        bool fill_current(bool preserve)
        {
            const Brush& brush = m_state.brush;
            if (brush.style == BS_NULL) {
                if (!preserve)
                    cairo_new_path(m_cr);
                return false;
            }
            // Mode 2 is WINDING; anything else fills even-odd, as ALTERNATE does.
            cairo_set_fill_rule(m_cr, m_state.fill_mode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
            if ((brush.style == BS_PATTERN || brush.style == BS_DIBPATTERN) && brush.pattern) {
                m_sampled = true;
                cairo_pattern_t* pattern = cairo_pattern_create_for_surface(brush.pattern.get());
                cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
                cairo_set_source(m_cr, pattern);
                // cairo holds its own reference to the source, so the pattern can be released
                // here.
                cairo_pattern_destroy(pattern);
            } else if (brush.style == BS_HATCHED) {
                m_sampled = true;
                cairo_pattern_t* pattern = hatch_pattern(brush);
                cairo_set_source(m_cr, pattern);
                cairo_pattern_destroy(pattern);
            } else {
                set_source(brush.colour);
            }
            if (preserve)
                cairo_fill_preserve(m_cr);
            else
                cairo_fill(m_cr);
            return true;
        }

        // Builds a 12-pixel tile, painted with the background colour first only in opaque mode,
        // with the hatch lines in the brush colour; styles 4 and 5 draw the lines of 0 and 1, and
        // of 2 and 3, together.
        cairo_pattern_t* hatch_pattern(const Brush& brush)
        {
            constexpr int SIDE = 12;
            cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SIDE, SIDE);
            cairo_t* t = cairo_create(tile);
            if (m_state.bk_mode == 2) {
                cairo_set_source_rgb(t, m_state.bk_colour.r, m_state.bk_colour.g, m_state.bk_colour.b);
                cairo_paint(t);
            }
            cairo_set_source_rgb(t, brush.colour.r, brush.colour.g, brush.colour.b);
            cairo_set_line_width(t, 1.5);
            const int h = brush.hatch;
            if (h == 0 || h == 4)
                cairo_move_to(t, 0, SIDE / 2.0), cairo_line_to(t, SIDE, SIDE / 2.0);
            if (h == 1 || h == 4)
                cairo_move_to(t, SIDE / 2.0, 0), cairo_line_to(t, SIDE / 2.0, SIDE);
            if (h == 2 || h == 5)
                cairo_move_to(t, 0, 0), cairo_line_to(t, SIDE, SIDE);
            if (h == 3 || h == 5)
                cairo_move_to(t, 0, SIDE), cairo_line_to(t, SIDE, 0);
            cairo_stroke(t);
            cairo_destroy(t);
            cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
            // The pattern keeps its own reference to the tile.
            cairo_surface_destroy(tile);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            return pattern;
        }

        void stroke_current()
        {
            const Pen& pen = m_state.pen;
            // A null pen still clears the path so it cannot join the next figure.
            if ((pen.style & 0x0F) == PS_NULL) {
                cairo_new_path(m_cr);
                return;
            }
            // Width scaled horizontally, at least one pixel (pen width 0 means one device pixel),
            // at most 10 000: 20 logical units at sx 0.5 give 10 pixels.
            const double width = std::max(1.0, std::min(std::fabs(pen.width * sx()), 1e4));
            cairo_set_line_width(m_cr, width);
            const std::uint16_t cap = pen.style & 0x0F00, join = pen.style & 0xF000;
            cairo_set_line_cap(m_cr,
                cap == 0x0100       ? CAIRO_LINE_CAP_SQUARE
                    : cap == 0x0200 ? CAIRO_LINE_CAP_BUTT
                                    : CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(m_cr,
                join == 0x1000       ? CAIRO_LINE_JOIN_BEVEL
                    : join == 0x2000 ? CAIRO_LINE_JOIN_MITER
                                     : CAIRO_LINE_JOIN_ROUND);
            // Dashes scale with the width: width 2 gives dashes of 6, dots and gaps of 2.
            const double dash = 3 * width, dot = width, gap = width;
            switch (pen.style & 0x0F) {
            case PS_DASH: {
                const double d[] = { dash, gap };
                cairo_set_dash(m_cr, d, 2, 0);
                break;
            }
            case PS_DOT: {
                const double d[] = { dot, gap };
                cairo_set_dash(m_cr, d, 2, 0);
                break;
            }
            case PS_DASHDOT: {
                const double d[] = { dash, gap, dot, gap };
                cairo_set_dash(m_cr, d, 4, 0);
                break;
            }
            case PS_DASHDOTDOT: {
                const double d[] = { dash, gap, dot, gap, dot, gap };
                cairo_set_dash(m_cr, d, 6, 0);
                break;
            }
            default:
                // A solid pen clears any dash left by the previous one.
                cairo_set_dash(m_cr, nullptr, 0, 0);
            }
            set_source(pen.colour);
            cairo_stroke(m_cr);
        }

        // Fills with the brush, then outlines with the pen: the order Windows draws closed figures in.
        void fill_and_stroke()
        {
            // The fill keeps the path, even for a null brush, so the stroke can outline the same
            // figure.
            fill_current(true);
            stroke_current();
        }

        // Reads `count` (x, y) pairs from word `at`, widening x0..y1 to their bounds in pixels for
        // spend; false for no points or too few words, before anything is added to the path.
        bool points_path(const Params& p, std::size_t at, std::size_t count, bool close, double& x0, double& y0,
            double& x1, double& y1)
        {
            if (!p.has(at + count * 2) || count == 0)
                return false;
            for (std::size_t i = 0; i < count; ++i) {
                const double x = dx(p.s16(at + i * 2)), y = dy(p.s16(at + i * 2 + 1));
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                if (i == 0)
                    cairo_move_to(m_cr, x, y);
                else
                    cairo_line_to(m_cr, x, y);
            }
            if (close)
                cairo_close_path(m_cr);
            return true;
        }

        // The ellipse inscribed in a box given as (left, top, right, bottom) in logical units.
        void ellipse_path(double l, double t, double r, double b)
        {
            // The unit circle is scaled into the box; radii of at least 0.01 keep the scale
            // invertible so cairo does not enter an error state.
            const double cx = (dx(l) + dx(r)) / 2, cy = (dy(t) + dy(b)) / 2;
            const double rx = std::max(std::fabs(dx(r) - dx(l)) / 2, 0.01),
                         ry = std::max(std::fabs(dy(b) - dy(t)) / 2, 0.01);
            // Saving and restoring undoes the transform only; the path stays in place for the fill
            // and stroke.
            cairo_save(m_cr);
            cairo_translate(m_cr, cx, cy);
            cairo_scale(m_cr, rx, ry);
            cairo_new_sub_path(m_cr);
            cairo_arc(m_cr, 0, 0, 1, 0, 2 * PI);
            cairo_close_path(m_cr);
            cairo_restore(m_cr);
        }

        // Arcs run counter-clockwise from the radial through the start point to the one through the end point.
        void arc_path(const Params& p, ArcKind kind)
        {
            // Parameters run backwards: end y and x, start y and x, then the box as bottom, right,
            // top, left.
            const double ye = p.s16(0), xe = p.s16(1), ys = p.s16(2), xs = p.s16(3);
            const double b = p.s16(4), r = p.s16(5), t = p.s16(6), l = p.s16(7);
            const double cx = (dx(l) + dx(r)) / 2, cy = (dy(t) + dy(b)) / 2;
            const double rx = std::max(std::fabs(dx(r) - dx(l)) / 2, 0.01),
                         ry = std::max(std::fabs(dy(b) - dy(t)) / 2, 0.01);
            // Angles are taken on the unit circle after dividing by the radii, so the start and
            // end points need not lie on the ellipse.
            const double a0 = std::atan2((dy(ys) - cy) / ry, (dx(xs) - cx) / rx);
            const double a1 = std::atan2((dy(ye) - cy) / ry, (dx(xe) - cx) / rx);
            // With y growing downward, counter-clockwise on screen is cairo's negative direction;
            // a single mirrored axis reverses that, so the positive direction is used instead.
            const bool flipped = (sx() < 0) != (sy() < 0);
            cairo_save(m_cr);
            cairo_translate(m_cr, cx, cy);
            cairo_scale(m_cr, rx, ry);
            // Starting at the centre makes the closing segment run back through it; a new sub-path
            // makes closing draw the chord.
            if (kind == ArcKind::Pie)
                cairo_move_to(m_cr, 0, 0);
            else
                cairo_new_sub_path(m_cr);
            if (flipped)
                cairo_arc(m_cr, 0, 0, 1, a0, a1);
            else
                cairo_arc_negative(m_cr, 0, 0, 1, a0, a1);
            if (kind != ArcKind::Open)
                cairo_close_path(m_cr);
            cairo_restore(m_cr);
        }

        void draw_text(double x, double y, std::span<const std::uint8_t> bytes, bool update_position);
        void draw_bitmap(const Params& p, std::size_t dib_word, double dest_x, double dest_y, double dest_w,
            double dest_h, double src_x, double src_y, double src_w, double src_h, std::uint32_t rop,
            bool palette_indices);

        // Reuses the lowest free slot first: with objects 0, 1 and 2 and 1 deleted, the next
        // object lands at 1.
        std::size_t add_object(Object object)
        {
            for (std::size_t i = 0; i < m_objects.size(); ++i) {
                if (!m_objects[i]) {
                    m_objects[i] = std::move(object);
                    return i;
                }
            }
            // Indices are 16-bit: a file that never deletes objects gets no more than that.
            if (m_objects.size() < 65535)
                m_objects.push_back(std::move(object));
            return m_objects.size() - 1;
        }

        cairo_t* m_cr;
        PixelSize m_size;
        State m_state;
        // At most 1000 entries; SaveDc beyond that is ignored.
        std::vector<State> m_saved;
        // An empty optional is a free slot that add_object may reuse.
        std::vector<std::optional<Object>> m_objects;
        double m_budget = 0;
        // Total pixels of decoded pattern brushes; once it reaches MAX_PATTERN_PIXELS further
        // patterns are not decoded.
        double m_pattern_pixels = 0;
        bool m_drawn = false;
        bool m_sampled = false;
        static constexpr double MAX_PATTERN_PIXELS = double(MAX_DECODED_PIXELS);
    };

    void Player::draw_text(double x, double y, std::span<const std::uint8_t> bytes, bool update_position)
    {
        const std::string text = ansi_to_utf8(bytes);
        if (text.empty())
            return;
        const Font& font = m_state.font;
        // A negative height is the em size; a positive one the cell height, about 1.15 em in common fonts.
        double size = font.height < 0 ? -font.height : font.height > 0 ? font.height / 1.15 : 12;
        // Height -20 at sy 2 gives 40 pixels; height 23 gives 20 em and so 40 pixels.
        size = std::clamp(size * std::fabs(sy()), 0.5, 4.0 * MAX_PICTURE_SIDE);
        cairo_save(m_cr);
        cairo_select_font_face(m_cr, font.face.c_str(), font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
            font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(m_cr, size);
        cairo_font_extents_t fe;
        cairo_font_extents(m_cr, &fe);
        cairo_text_extents_t te;
        cairo_text_extents(m_cr, text.c_str(), &te);
        const double px = dx(x), py = dy(y);
        cairo_translate(m_cr, px, py);
        // Escapement is counter-clockwise in tenths of a degree; with y downward the rotation is
        // negated, so 900 turns the text to read upward.
        cairo_rotate(m_cr, -font.escapement / 10.0 * PI / 180.0);
        double ox = 0, oy = 0;
        const std::uint16_t align = m_state.text_align;
        // Horizontal alignment: 6 centres on the run's advance, 2 ends it at the point, otherwise
        // it starts there. Vertically 24 keeps the baseline, 8 lifts it by the descent, otherwise
        // the point is the text's top.
        if ((align & 6) == 6)
            ox = -te.x_advance / 2;
        else if (align & 2)
            ox = -te.x_advance;
        if ((align & 24) == 24)
            oy = 0;
        else if (align & 8)
            oy = -fe.descent;
        else
            oy = fe.ascent;
        // The charge covers the run's advance plus a margin of one font size all round; over
        // budget, nothing is drawn and the caller stops playback.
        if (spend(px - size, py - size, px + te.x_advance + size, py + size)) {
            if (m_state.bk_mode == 2) {
                set_source(m_state.bk_colour);
                // Opaque mode paints the text cell, from ascent to descent over the advance,
                // behind the glyphs.
                cairo_rectangle(m_cr, ox, oy - fe.ascent, te.x_advance, fe.ascent + fe.descent);
                cairo_fill(m_cr);
            }
            set_source(m_state.text_colour);
            cairo_move_to(m_cr, ox, oy);
            cairo_show_text(m_cr, text.c_str());
            if (font.underline) {
                // A bar a tenth of the font size below the baseline, at least one pixel thick.
                cairo_rectangle(m_cr, ox, oy + size * 0.1, te.x_advance, std::max(1.0, size * 0.05));
                cairo_fill(m_cr);
            }
        }
        cairo_restore(m_cr);
        // The advance is converted back to logical units; y stays put.
        if (update_position && sx() != 0)
            m_state.cur_x = x + te.x_advance / sx();
    }

    void Player::draw_bitmap(const Params& p, std::size_t dib_word, double dest_x, double dest_y, double dest_w,
        double dest_h, double src_x, double src_y, double src_w, double src_h, std::uint32_t rop, bool palette_indices)
    {
        const double x0 = dx(dest_x), y0 = dy(dest_y), x1 = dx(dest_x + dest_w), y1 = dy(dest_y + dest_h);
        // The destination is charged before decoding; the decoded pixels are charged again below.
        if (!spend(x0, y0, x1, y1))
            return;
        // PATCOPY and friends without a bitmap paint the brush.
        bool bottom_up = false;
        SharedSurface image = decode_dib(p.bytes_from(dib_word), palette_indices, &bottom_up);
        cairo_save(m_cr);
        // Clipping to the destination keeps the padded edges and the filter from spreading past
        // it.
        cairo_rectangle(m_cr, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
        cairo_clip(m_cr);
        if (!image) {
            // PATCOPY without a bitmap fills the destination with the brush; any other operation
            // without a bitmap draws nothing.
            if (rop == PATCOPY) {
                cairo_rectangle(m_cr, std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0));
                fill_current(false);
            }
            cairo_restore(m_cr);
            return;
        }
        const int iw = cairo_image_surface_get_width(image.get()), ih = cairo_image_surface_get_height(image.get());
        m_budget -= double(iw) * ih;
        // A zero source size means the whole image.
        if (src_w == 0 || src_h == 0)
            src_x = 0, src_y = 0, src_w = iw, src_h = ih;
        else if (bottom_up) // the source rectangle of a bottom-up bitmap is measured from its lower-left corner
            src_y = ih - src_y - src_h;
        // Masks drawn with AND and OR combine like darken and lighten for black-and-white masks.
        if (rop == SRCAND)
            cairo_set_operator(m_cr, CAIRO_OPERATOR_MULTIPLY);
        else if (rop == SRCPAINT)
            cairo_set_operator(m_cr, CAIRO_OPERATOR_LIGHTEN);
        else if (rop == SRCINVERT)
            cairo_set_operator(m_cr, CAIRO_OPERATOR_DIFFERENCE);
        // Maps the source rectangle onto the destination corners; a reversed destination mirrors
        // the image.
        cairo_translate(m_cr, x0, y0);
        cairo_scale(m_cr, (x1 - x0) / src_w, (y1 - y0) / src_h);
        cairo_translate(m_cr, -src_x, -src_y);
        m_sampled = true;
        cairo_set_source_surface(m_cr, image.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
        cairo_paint(m_cr);
        cairo_restore(m_cr);
    }

    // Every function value that matches no case, known or not, is Ignored.
    RecordGroup group_of(Record record)
    {
        switch (record) {
        case Record::SaveDc:
        case Record::RestoreDc:
        case Record::SetWindowOrg:
        case Record::SetWindowExt:
        case Record::OffsetWindowOrg:
        case Record::ScaleWindowExt:
        case Record::SetPolyFillMode:
        case Record::SetBkMode:
        case Record::SetBkColor:
        case Record::IntersectClipRect:
        case Record::ExcludeClipRect:
        case Record::SelectClipRegion:
            return RecordGroup::WindowAndMapping;
        case Record::CreatePenIndirect:
        case Record::CreateBrushIndirect:
        case Record::DibCreatePatternBrush:
        case Record::CreateFontIndirect:
        case Record::CreatePalette:
        case Record::CreateRegion:
        case Record::CreatePatternBrush:
        case Record::SelectObject:
        case Record::DeleteObject:
            return RecordGroup::Objects;
        case Record::MoveTo:
        case Record::LineTo:
        case Record::Polygon:
        case Record::Polyline:
        case Record::PolyPolygon:
        case Record::Rectangle:
        case Record::RoundRect:
        case Record::Ellipse:
        case Record::Arc:
        case Record::Pie:
        case Record::Chord:
            return RecordGroup::Shapes;
        case Record::SetTextColor:
        case Record::SetTextAlign:
        case Record::TextOut:
        case Record::ExtTextOut:
            return RecordGroup::Text;
        case Record::StretchDib:
        case Record::DibStretchBlt:
        case Record::DibBitBlt:
            return RecordGroup::Bitmaps;
        }
        return RecordGroup::Ignored;
    }

    bool Player::play(std::uint16_t function, const Params& p)
    {
        const auto record = static_cast<Record>(function);
        bool go_on = true;
        switch (group_of(record)) {
        case RecordGroup::WindowAndMapping:
            play_window_and_mapping(record, p);
            break;
        case RecordGroup::Objects:
            go_on = play_object(record, p);
            break;
        case RecordGroup::Shapes:
            go_on = play_shape(record, p);
            break;
        case RecordGroup::Text:
            go_on = play_text(record, p);
            break;
        case RecordGroup::Bitmaps:
            play_bitmap(record, p);
            break;
        case RecordGroup::Ignored: // palettes, escapes, mapping flags and raster operations change nothing drawn here
            break;
        }
        // A cairo error also stops playback, since nothing further would draw.
        return go_on && cairo_status(m_cr) == CAIRO_STATUS_SUCCESS;
    }

    void Player::play_window_and_mapping(Record record, const Params& p)
    {
        State& s = m_state;
        switch (record) {
        case Record::SetWindowOrg:
            if (p.has(2))
                s.org_y = p.s16(0), s.org_x = p.s16(1);
            break;
        case Record::SetWindowExt:
            // A zero extent is refused because sx and sy divide by it.
            if (p.has(2) && p.s16(0) != 0 && p.s16(1) != 0)
                s.ext_y = p.s16(0), s.ext_x = p.s16(1);
            break;
        case Record::OffsetWindowOrg:
            if (p.has(2))
                s.org_y += p.s16(0), s.org_x += p.s16(1);
            break;
        case Record::ScaleWindowExt:
            if (p.has(4) && p.s16(0) != 0 && p.s16(2) != 0) {
                // Words are y denominator, y numerator, x denominator, x numerator: ext_x 1000
                // with 3 over 2 becomes 1500.
                const double ey = s.ext_y * p.s16(1) / p.s16(0), ex = s.ext_x * p.s16(3) / p.s16(2);
                if (ex != 0 && ey != 0)
                    s.ext_x = ex, s.ext_y = ey;
            }
            break;
        case Record::SaveDc:
            if (m_saved.size() < 1000) {
                m_saved.push_back(s);
                cairo_save(m_cr);
            }
            break;
        case Record::RestoreDc: {
            // A negative value pops that many levels; a positive one returns to that absolute
            // level: with 3 saved, 2 pops 2 and leaves 1. Zero or a level above the stack pops
            // nothing.
            const int which = p.s16(0);
            std::size_t pops = which < 0
                ? std::size_t(-which)
                : (std::size_t(which) <= m_saved.size() && which > 0 ? m_saved.size() - which + 1 : 0);
            pops = std::min(pops, m_saved.size());
            for (std::size_t i = 0; i < pops; ++i) {
                // State and cairo state, clip included, are popped together so they stay paired.
                s = m_saved.back();
                m_saved.pop_back();
                cairo_restore(m_cr);
            }
            break;
        }
        case Record::SetPolyFillMode:
            s.fill_mode = p.u16(0);
            break;
        case Record::SetBkMode:
            s.bk_mode = p.u16(0);
            break;
        case Record::SetBkColor:
            s.bk_colour = colorref(p.u32(0));
            break;
        case Record::IntersectClipRect:
            if (p.has(4)) {
                // Words are bottom, right, top, left; the clip is fixed in device pixels under the
                // mapping current at this record.
                const double b = dy(p.s16(0)), r = dx(p.s16(1)), t = dy(p.s16(2)), l = dx(p.s16(3));
                cairo_rectangle(m_cr, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
                cairo_clip(m_cr);
            }
            break;
        case Record::ExcludeClipRect:
            if (p.has(4)) {
                const double b = dy(p.s16(0)), r = dx(p.s16(1)), t = dy(p.s16(2)), l = dx(p.s16(3));
                // A huge rectangle with the excluded one as a hole, clipped even-odd, leaves
                // everything but the hole.
                cairo_rectangle(m_cr, -1e6, -1e6, 2e6, 2e6);
                cairo_rectangle(m_cr, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
                cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_clip(m_cr);
            }
            break;
        case Record::SelectClipRegion: // regions are not kept, so the clip is lifted
            cairo_reset_clip(m_cr);
            break;
        default:
            break;
        }
    }

    bool Player::play_object(Record record, const Params& p)
    {
        State& s = m_state;
        switch (record) {
        case Record::CreatePenIndirect: {
            Pen pen;
            // Words are style, width, an unused second width, then the colour.
            pen.style = p.u16(0);
            pen.width = p.s16(1);
            pen.colour = colorref(p.u32(3));
            add_object(pen);
            break;
        }
        case Record::CreateBrushIndirect: {
            Brush brush;
            brush.style = p.u16(0);
            // Words are style, colour (two words), hatch.
            brush.colour = colorref(p.u32(1));
            brush.hatch = p.u16(3);
            if (brush.style != BS_SOLID && brush.style != BS_NULL && brush.style != BS_HATCHED)
                brush.style = BS_SOLID;
            add_object(brush);
            break;
        }
        case Record::DibCreatePatternBrush: {
            Brush brush;
            brush.style = BS_DIBPATTERN;
            // Decoding costs time like drawing does; kept patterns are limited in memory as a whole.
            if (m_pattern_pixels < MAX_PATTERN_PIXELS)
                brush.pattern = decode_dib(p.bytes_from(2), p.u16(1) == 1);
            if (brush.pattern) {
                const double pixels = double(cairo_image_surface_get_width(brush.pattern.get()))
                    * cairo_image_surface_get_height(brush.pattern.get());
                m_pattern_pixels += pixels;
                // Decoding is charged to the budget; running out stops playback here.
                m_budget -= pixels;
                if (m_budget <= 0)
                    return false;
            }
            brush.colour = { 0.5, 0.5, 0.5 };
            // An undecoded pattern becomes a solid mid-grey brush.
            if (!brush.pattern)
                brush.style = BS_SOLID;
            add_object(brush);
            break;
        }
        case Record::CreateFontIndirect: {
            Font font;
            // Words are height, width, escapement, orientation, weight, italic and underline
            // bytes, then the remaining fields; the face name starts at word 9.
            font.height = p.s16(0);
            font.escapement = p.s16(2);
            // Weights of 600 and above are drawn bold.
            font.bold = p.s16(4) >= 600;
            const std::uint16_t italic_underline = p.u16(5);
            font.italic = (italic_underline & 0xFF) != 0;
            font.underline = (italic_underline >> 8) != 0;
            const auto name = p.bytes_from(9);
            std::string face;
            // At most 32 bytes up to a NUL; bytes outside ASCII become '?'.
            for (std::size_t i = 0; i < name.size() && i < 32 && name[i]; ++i)
                face += static_cast<char>(name[i] < 0x80 ? name[i] : '?');
            if (!face.empty())
                font.face = face;
            add_object(font);
            break;
        }
        case Record::CreatePalette:
        case Record::CreateRegion:
        case Record::CreatePatternBrush: // a device-dependent bitmap
            add_object(OtherObject {});
            break;
        case Record::SelectObject: {
            const std::uint16_t index = p.u16(0);
            // The object is copied into State, so deleting it later leaves the selection as it is;
            // palettes, regions and free slots change nothing.
            if (index < m_objects.size() && m_objects[index]) {
                if (auto* pen = std::get_if<Pen>(&*m_objects[index]))
                    s.pen = *pen;
                else if (auto* brush = std::get_if<Brush>(&*m_objects[index]))
                    s.brush = *brush;
                else if (auto* font = std::get_if<Font>(&*m_objects[index]))
                    s.font = *font;
            }
            break;
        }
        case Record::DeleteObject: {
            const std::uint16_t index = p.u16(0);
            // Frees the slot for the next created object.
            if (index < m_objects.size())
                m_objects[index].reset();
            break;
        }
        default:
            break;
        }
        return true;
    }

    bool Player::play_shape(Record record, const Params& p)
    {
        State& s = m_state;
        switch (record) {
        case Record::MoveTo:
            s.cur_y = p.s16(0), s.cur_x = p.s16(1);
            break;
        case Record::LineTo: {
            const double y = p.s16(0), x = p.s16(1);
            // The segment's bounding box is charged before it is drawn.
            if (!spend(dx(s.cur_x), dy(s.cur_y), dx(x), dy(y)))
                return false;
            cairo_move_to(m_cr, dx(s.cur_x), dy(s.cur_y));
            cairo_line_to(m_cr, dx(x), dy(y));
            stroke_current();
            // The current point moves even when the pen is null.
            s.cur_x = x, s.cur_y = y;
            break;
        }
        case Record::Polygon:
        case Record::Polyline: {
            const bool closed = record == Record::Polygon;
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            // Word 0 is the point count, the points follow from word 1; an empty or short record
            // clears the path and draws nothing.
            if (!points_path(p, 1, p.u16(0), closed, x0, y0, x1, y1)) {
                cairo_new_path(m_cr);
                break;
            }
            if (!spend(x0, y0, x1, y1))
                return false;
            if (closed)
                fill_and_stroke();
            else
                stroke_current();
            break;
        }
        case Record::PolyPolygon: {
            // Word 0 counts polygons, one count word per polygon follows, then all points: with 3
            // and 4 points the first starts at word 3, the second at 3 + 6 = 9.
            const std::size_t polygons = p.u16(0);
            std::size_t at = 1 + polygons;
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            for (std::size_t i = 0; i < polygons && p.has(at); ++i) {
                const std::size_t count = p.u16(1 + i);
                if (!points_path(p, at, count, true, x0, y0, x1, y1))
                    break;
                at += count * 2;
            }
            // The union of all polygons' bounds is charged once.
            if (!spend(x0, y0, x1, y1))
                return false;
            fill_and_stroke();
            break;
        }
        case Record::Rectangle:
        case Record::RoundRect:
            return play_rectangle(record == Record::RoundRect, p);
        case Record::Ellipse: {
            if (!p.has(4))
                break;
            // Words are bottom, right, top, left.
            const double b = p.s16(0), r = p.s16(1), t = p.s16(2), l = p.s16(3);
            if (!spend(dx(l), dy(t), dx(r), dy(b)))
                return false;
            ellipse_path(l, t, r, b);
            fill_and_stroke();
            break;
        }
        case Record::Arc:
        case Record::Pie:
        case Record::Chord: {
            if (!p.has(8))
                break;
            // The box is in words 7 to 4 (left, top, right, bottom).
            if (!spend(dx(p.s16(7)), dy(p.s16(6)), dx(p.s16(5)), dy(p.s16(4))))
                return false;
            arc_path(p, record == Record::Arc ? ArcKind::Open : record == Record::Pie ? ArcKind::Pie : ArcKind::Chord);
            if (record == Record::Arc)
                stroke_current();
            else
                fill_and_stroke();
            break;
        }
        default:
            break;
        }
        return true;
    }

    // A rectangle's parameters are (bottom, right, top, left); a rounded one's start with the corner height and width.
    bool Player::play_rectangle(bool rounded, const Params& p)
    {
        // A rounded rectangle's box follows its two corner-size words.
        const std::size_t o = rounded ? 2 : 0;
        if (!p.has(o + 4))
            return true;
        const double b = dy(p.s16(o)), r = dx(p.s16(o + 1)), t = dy(p.s16(o + 2)), l = dx(p.s16(o + 3));
        if (!spend(l, t, r, b))
            return false;
        if (rounded) {
            // Corner sizes are the full corner ellipse, so they are halved, and capped at half the
            // box: 40 logical units at sy 0.5 give a 10-pixel radius.
            const double rh = std::min(std::fabs(p.s16(0) * sy()) / 2, std::fabs(b - t) / 2);
            const double rw = std::min(std::fabs(p.s16(1) * sx()) / 2, std::fabs(r - l) / 2);
            const double x0 = std::min(l, r), y0 = std::min(t, b), x1 = std::max(l, r), y1 = std::max(t, b);
            // Corners too small to draw fall back to a plain rectangle.
            if (rw > 0.01 && rh > 0.01) {
                cairo_save(m_cr);
                cairo_new_sub_path(m_cr);
                // Each corner is a quarter of a scaled unit circle, taken clockwise on screen from
                // the top right, so the four join into one outline.
                auto corner = [&](double cx, double cy, double a0) {
                    cairo_save(m_cr);
                    cairo_translate(m_cr, cx, cy);
                    cairo_scale(m_cr, rw, rh);
                    cairo_arc(m_cr, 0, 0, 1, a0, a0 + PI / 2);
                    cairo_restore(m_cr);
                };
                corner(x1 - rw, y0 + rh, -PI / 2);
                corner(x1 - rw, y1 - rh, 0);
                corner(x0 + rw, y1 - rh, PI / 2);
                corner(x0 + rw, y0 + rh, PI);
                cairo_close_path(m_cr);
                cairo_restore(m_cr);
            } else {
                cairo_rectangle(m_cr, x0, y0, x1 - x0, y1 - y0);
            }
        } else {
            cairo_rectangle(m_cr, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
        }
        fill_and_stroke();
        return true;
    }

    bool Player::play_text(Record record, const Params& p)
    {
        State& s = m_state;
        switch (record) {
        case Record::SetTextColor:
            s.text_colour = colorref(p.u32(0));
            break;
        case Record::SetTextAlign:
            s.text_align = p.u16(0);
            break;
        case Record::TextOut: {
            const std::size_t count = p.u16(0);
            // Word 0 is the byte count, the string is padded to whole words, then y and x follow:
            // 5 bytes take 3 words, so y is word 4 and x word 5.
            const std::size_t words = (count + 1) / 2;
            if (!p.has(1 + words + 2))
                break;
            const auto text = p.bytes_from(1).first(count);
            // Flag 1 draws at the current position and advances it, ignoring the record's own
            // point.
            const bool update = s.text_align & 1;
            draw_text(update ? s.cur_x : p.s16(1 + words + 1), update ? s.cur_y : p.s16(1 + words), text, update);
            // draw_text charges the budget itself, so it is checked here to stop playback.
            if (m_budget <= 0)
                return false;
            break;
        }
        case Record::ExtTextOut: {
            // Words are y, x, byte count, options, an optional rectangle of four words, then the
            // string.
            if (!p.has(4))
                break;
            const double y = p.s16(0), x = p.s16(1);
            const std::size_t count = p.u16(2);
            const std::uint16_t options = p.u16(3);
            std::size_t at = 4;
            // The rectangle is present for either flag, but only the opaque one paints it; the
            // clip is not applied.
            if (options & 0x0006) { // ETO_OPAQUE, ETO_CLIPPED: a rectangle follows
                if (options & 0x0002 && p.has(8)) {
                    const double l = dx(p.s16(4)), t = dy(p.s16(5)), r = dx(p.s16(6)), b = dy(p.s16(7));
                    if (!spend(l, t, r, b))
                        return false;
                    set_source(s.bk_colour);
                    cairo_rectangle(m_cr, std::min(l, r), std::min(t, b), std::fabs(r - l), std::fabs(b - t));
                    cairo_fill(m_cr);
                }
                at = 8;
            }
            const auto bytes = p.bytes_from(at);
            // A string shorter than its stated count is skipped.
            if (bytes.size() < count)
                break;
            const bool update = s.text_align & 1;
            draw_text(update ? s.cur_x : x, update ? s.cur_y : y, bytes.first(count), update);
            if (m_budget <= 0)
                return false;
            break;
        }
        default:
            break;
        }
        return true;
    }

    void Player::play_bitmap(Record record, const Params& p)
    {
        switch (record) {
        // Word 2 being 1 means the palette holds indices.
        case Record::StretchDib: // rop, usage, source h, w, y, x, destination h, w, y, x, bitmap
            if (p.has(11))
                draw_bitmap(p, 11, p.s16(10), p.s16(9), p.s16(8), p.s16(7), p.s16(6), p.s16(5), p.s16(4), p.s16(3),
                    p.u32(0), p.u16(2) == 1);
            break;
        case Record::DibStretchBlt: // rop, source h, w, y, x, destination h, w, y, x, bitmap
            // Exactly 11 words means no bitmap follows.
            if (p.words() == 11) // without a bitmap: rop, reserved, then the rectangles
                draw_bitmap(p, 11, p.s16(10), p.s16(9), p.s16(8), p.s16(7), 0, 0, 0, 0, p.u32(0), false);
            else if (p.has(10))
                draw_bitmap(p, 10, p.s16(9), p.s16(8), p.s16(7), p.s16(6), p.s16(5), p.s16(4), p.s16(3), p.s16(2),
                    p.u32(0), false);
            break;
        case Record::DibBitBlt: // rop, source y, x, height, width, destination y, x, bitmap
            // With a bitmap the source size is the destination size.
            if (p.words() == 9) // without a bitmap
                draw_bitmap(p, 9, p.s16(8), p.s16(7), p.s16(6), p.s16(5), 0, 0, 0, 0, p.u32(0), false);
            else if (p.has(8))
                draw_bitmap(p, 8, p.s16(7), p.s16(6), p.s16(5), p.s16(4), p.s16(3), p.s16(2), p.s16(5), p.s16(4),
                    p.u32(0), false);
            break;
        default:
            break;
        }
    }

} // namespace

namespace {

    // The records after the headers, or nothing when there are none.
    std::optional<std::span<const std::uint8_t>> wmf_records(std::span<const std::uint8_t> bytes)
    {
        // A placeable header is skipped; 18 bytes is the standard header every file needs.
        constexpr std::size_t PLACEABLE_SIZE = 22;
        if (read_placeable_header(bytes))
            bytes = bytes.subspan(PLACEABLE_SIZE);
        if (bytes.size() < 18)
            return std::nullopt;
        return bytes;
    }

    // Plays every record onto cr.
    BandDrawing play_records(std::span<const std::uint8_t> bytes, const LogicalRect& frame, PixelSize size, cairo_t* cr)
    {
        Player player(cr, size, frame);
        // Header word 1 gives its own size in words, so records start at twice that: the usual 9
        // words put them at byte 18.
        std::size_t at = std::size_t(bytes[2] | bytes[3] << 8) * 2;
        bool damaged = false;
        while (at + 6 <= bytes.size()) {
            // A record's size is in words and includes its 6-byte prefix; fewer than 3 words or
            // one running past the end marks the file damaged.
            const std::uint32_t words
                = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t { bytes[at + 3] } << 24;
            if (words < 3 || words > (bytes.size() - at) / 2) {
                damaged = true;
                break;
            }
            const std::uint16_t function = static_cast<std::uint16_t>(bytes[at + 4] | bytes[at + 5] << 8);
            // Function 0 is the end-of-file record.
            if (function == 0)
                break;
            if (!player.play(function, Params(bytes.subspan(at + 6, std::size_t(words) * 2 - 6))))
                break;
            at += std::size_t(words) * 2;
        }
        // Fails on a cairo error, or when the file was damaged and nothing was drawn; a damaged
        // file that drew something keeps what was drawn.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || !(player.drew_something() || !damaged))
            return BandDrawing::Failed;
        // OnlyWhole tells banded drawing that bands could differ from one whole drawing.
        return player.sampled_pictures() ? BandDrawing::OnlyWhole : BandDrawing::Drawn;
    }

} // namespace

std::optional<RgbaRaster> play_wmf(std::span<const std::uint8_t> bytes, const LogicalRect& frame, PixelSize size)
{
    const auto records = wmf_records(bytes);
    if (!records)
        return std::nullopt;
    cairo_surface_t* surface = create_canvas(size);
    if (!surface)
        return std::nullopt;
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    // OnlyWhole is acceptable here, since this is already a whole drawing.
    const bool usable = play_records(*records, frame, size, cr) != BandDrawing::Failed;
    cairo_destroy(cr);
    std::optional<RgbaRaster> image;
    if (usable)
        image = canvas_pixels(surface);
    cairo_surface_destroy(surface);
    return image;
}

namespace {

    // The picture's frame: the placeable header's box, or the window a plain file sets first.
    std::optional<LogicalRect> wmf_frame(std::span<const std::uint8_t> bytes, PixelSize size)
    {
        // Zero and oversized canvases are refused before anything is read.
        if (size.width == 0 || size.height == 0 || size.width > MAX_PICTURE_SIDE || size.height > MAX_PICTURE_SIDE)
            return std::nullopt;
        std::optional<LogicalRect> frame;
        // The placeable header's box wins; otherwise the window the file sets first.
        if (auto placeable = read_placeable_header(bytes))
            frame = placeable->frame;
        else
            frame = read_wmf_window(bytes);
        // An empty or inverted frame would give zero or negative extents, so the file is refused.
        if (!frame || frame->right <= frame->left || frame->bottom <= frame->top)
            return std::nullopt;
        return frame;
    }

} // namespace

std::optional<RgbaRaster> draw_wmf(std::span<const std::uint8_t> bytes, PixelSize size)
{
    const auto frame = wmf_frame(bytes, size);
    return frame ? play_wmf(bytes, *frame, size) : std::nullopt;
}

bool draw_wmf_rows(std::span<const std::uint8_t> bytes, PixelSize size, std::uint32_t band_rows, RowSink& sink)
{
    const auto frame = wmf_frame(bytes, size);
    const auto records = frame ? wmf_records(bytes) : std::nullopt;
    if (!records)
        return false;
    // Each call replays every record with a fresh Player onto the context it is given.
    const auto play = [&](cairo_t* cr) { return play_records(*records, *frame, size, cr); };
    switch (draw_bands(size, band_rows, sink, play)) {
    case BandDrawing::Drawn:
        return true;
    case BandDrawing::Failed:
        return false;
    // The bands could differ from a whole drawing, so the picture is played again on one canvas
    // and handed over whole.
    case BandDrawing::OnlyWhole:
        break;
    }
    return hand_over_whole(play_wmf(bytes, *frame, size), sink);
}

} // namespace folio::pictures::linux_impl

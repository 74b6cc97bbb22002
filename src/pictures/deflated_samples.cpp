#include "pictures/deflated_samples.hpp"

#include "core/worker_budget.hpp"
#include "platform/scratch_memory.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <libdeflate.h>
#include <new>
#include <system_error>
#include <vector>
#include <zlib.h>

namespace folio::pictures {

namespace {

    // The picture's own compression is gone once it is drawn or decoded: libdeflate's quickest level took less than
    // half the work of zlib's quickest for smaller streams, and its next levels cost more than zlib's on photographs.
    constexpr int SAMPLE_LEVEL = 1;
    // Samples that mostly repeat the pixel before them (drawings: flat fills, clear backgrounds, opaque alpha) are
    // deflated at the next level: its matching finds their long runs in half to nine tenths of the quickest level's
    // work and writes about as much (a few bytes more or less a picture, fewer in all). Photographs, which repeat
    // little, stay at the quickest level, which is the faster there.
    constexpr int REPEATING_SAMPLE_LEVEL = 2;
    // How many samples are compared with the pixel before them to tell, and how many of them must repeat it.
    constexpr std::size_t LEVEL_PROBES = 4096;
    constexpr std::size_t REPEATING_PERCENT = 75;
    // Pictures of this many pixels or more deflate their alpha beside their colour when a place is free.
    constexpr std::size_t SPLIT_ALPHA_ASIDE_PIXELS = std::size_t(1) << 20;

    // The colour cairo gives a translucent pixel: premultiplied and divided again, black where fully transparent.
    // Keeping it keeps the edges a viewer smooths as they were. Held as a table by alpha and colour (64 KiB, made
    // once), which spares a division for every translucent sample; an opaque pixel's colour is its own.
    struct CairoColours {
        std::uint8_t by_alpha[256][256];
        CairoColours()
        {
            for (unsigned alpha = 0; alpha < 256; ++alpha)
                for (unsigned value = 0; value < 256; ++value) {
                    const unsigned premultiplied = premultiplied_channel(alpha, value);
                    by_alpha[alpha][value] = alpha == 0 ? 0 : std::uint8_t((premultiplied * 255 + alpha / 2) / alpha);
                }
        }
    };

    const CairoColours& cairo_colours()
    {
        static const CairoColours colours;
        return colours;
    }

    // Splits a row of pixels with alpha into colour and alpha; returns the AND of every alpha.
    template <int COLOURS>
    unsigned split_pixels(const std::uint8_t* row, std::uint32_t width, std::uint8_t* colour, std::uint8_t* alpha)
    {
        const CairoColours& table = cairo_colours();
        unsigned all = 0xff;
        for (std::uint32_t x = 0; x < width; ++x, row += COLOURS + 1, colour += COLOURS) {
            const unsigned a = row[COLOURS];
            all &= a;
            alpha[x] = std::uint8_t(a);
            const std::uint8_t* by_value = table.by_alpha[a];
            for (int c = 0; c < COLOURS; ++c)
                colour[c] = by_value[row[c]];
        }
        return all;
    }

    // split_pixels<3> for RGBA rows that also tells whether every colour is grey (`differs` stays 0). Runs of four
    // opaque or four clear pixels, most of a picture, are split a word at a time.
    unsigned split_rgba(
        const std::uint8_t* row, std::uint32_t width, std::uint8_t* colour, std::uint8_t* alpha, std::uint32_t& differs)
    {
        const CairoColours& table = cairo_colours();
        unsigned all = 0xff;
        std::uint32_t x = 0;
        std::uint32_t not_grey = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; x + 4 <= width; x += 4, row += 16, colour += 12, alpha += 4) {
                std::uint32_t p[4];
                std::memcpy(p, row, 16);
                const std::uint32_t both = p[0] & p[1] & p[2] & p[3];
                const std::uint32_t either = p[0] | p[1] | p[2] | p[3];
                if (both >> 24 == 0xff) {
                    const std::uint32_t words[3] = { (p[0] & 0xffffff) | p[1] << 24, (p[1] >> 8 & 0xffff) | p[2] << 16,
                        (p[2] >> 16 & 0xff) | p[3] << 8 };
                    std::memcpy(colour, words, 12);
                    std::memset(alpha, 0xff, 4);
                    for (const std::uint32_t pixel : p)
                        not_grey |= (pixel ^ pixel >> 8) & 0xffff; // red against green, green against blue
                } else if (either >> 24 == 0) {
                    std::memset(colour, 0, 12);
                    std::memset(alpha, 0, 4);
                    all = 0;
                } else {
                    for (int i = 0; i < 4; ++i) {
                        const unsigned a = row[i * 4 + 3];
                        all &= a;
                        alpha[i] = std::uint8_t(a);
                        const std::uint8_t* by_value = table.by_alpha[a];
                        const std::uint8_t r = by_value[row[i * 4]], g = by_value[row[i * 4 + 1]],
                                           b = by_value[row[i * 4 + 2]];
                        colour[i * 3] = r;
                        colour[i * 3 + 1] = g;
                        colour[i * 3 + 2] = b;
                        not_grey |= unsigned(r ^ g) | unsigned(g ^ b);
                    }
                }
            }
        }
        for (; x < width; ++x, row += 4, colour += 3, ++alpha) {
            const unsigned a = row[3];
            all &= a;
            *alpha = std::uint8_t(a);
            const std::uint8_t* by_value = table.by_alpha[a];
            const std::uint8_t r = by_value[row[0]], g = by_value[row[1]], b = by_value[row[2]];
            colour[0] = r;
            colour[1] = g;
            colour[2] = b;
            not_grey |= unsigned(r ^ g) | unsigned(g ^ b);
        }
        differs |= not_grey;
        return all;
    }

    bool grey_row(const std::uint8_t* rgb, std::uint32_t width)
    {
        unsigned differs = 0;
        for (std::uint32_t x = 0; x < width; ++x, rgb += 3)
            differs |= unsigned(rgb[0] ^ rgb[1]) | unsigned(rgb[0] ^ rgb[2]);
        return differs == 0;
    }

    // The level for samples of `pixel_bytes` a pixel: probes spread evenly over them say how many repeat the pixel
    // before.
    int sample_level(const std::uint8_t* bytes, std::size_t size, std::size_t pixel_bytes)
    {
        if (pixel_bytes == 0 || size <= pixel_bytes)
            return SAMPLE_LEVEL;
        const std::size_t span = size - pixel_bytes;
        const std::size_t step = std::max<std::size_t>(1, span / LEVEL_PROBES);
        std::size_t probes = 0, repeats = 0;
        for (std::size_t at = pixel_bytes; at < size; at += step, ++probes)
            repeats += bytes[at] == bytes[at - pixel_bytes];
        return repeats * 100 >= probes * REPEATING_PERCENT ? REPEATING_SAMPLE_LEVEL : SAMPLE_LEVEL;
    }

    std::optional<std::string> deflate(const std::uint8_t* bytes, std::size_t size, std::size_t pixel_bytes)
    {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(sample_level(bytes, size, pixel_bytes)), libdeflate_free_compressor);
        if (!compressor)
            return std::nullopt;
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
        // Room for the worst case is taken but only what is written is ever touched.
        platform::ScratchBlock compressed(bound);
        if (!compressed.data())
            return std::nullopt;
        const std::size_t written = libdeflate_zlib_compress(compressor.get(), bytes, size, compressed.data(), bound);
        if (written == 0)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(compressed.data()), written);
    }

    bool inflate(const std::string& stream, std::uint8_t* out, std::size_t size)
    {
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        // Without a place for the size written, libdeflate succeeds only when the stream fills `out` exactly.
        return decompressor
            && libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), out, size, nullptr)
            == LIBDEFLATE_SUCCESS;
    }

    std::unique_ptr<std::uint8_t[]> room(std::size_t size)
    {
        return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
    }

} // namespace

// Samples of one kind (colour or alpha), `row_bytes` a row of `pixel_bytes` a pixel, gathered whole for libdeflate
// or deflated row by row by zlib, finding runs.
class SampleSplitter::Store {
public:
    Store(SampleCompression compression, std::size_t row_bytes, std::size_t rows, std::size_t pixel_bytes)
        : m_row_bytes(row_bytes)
        , m_pixel_bytes(pixel_bytes)
    {
        if (compression == SampleCompression::Whole) {
            // Memory written by earlier pictures where there is some, else left unwritten until rows arrive.
            m_whole = platform::ScratchBlock(row_bytes * rows);
            m_ok = m_whole.data() != nullptr;
        } else {
            m_ok = deflateInit2(&m_stream, 1, Z_DEFLATED, 15, 9, Z_RLE) == Z_OK;
            m_started = m_ok;
        }
    }
    ~Store()
    {
        if (m_started)
            deflateEnd(&m_stream);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool ok() const { return m_ok; }

    void add_row(const std::uint8_t* row)
    {
        if (!m_ok)
            return;
        if (m_whole.data())
            std::memcpy(m_whole.data() + m_row_bytes * m_rows, row, m_row_bytes);
        else
            m_ok = pump(row, m_row_bytes, Z_NO_FLUSH);
        ++m_rows;
    }

    // Hands every row taken so far to `take`, in order; only for samples gathered whole.
    template <typename Take> bool replay(Take&& take)
    {
        if (!m_ok || !m_whole.data())
            return false;
        for (std::size_t y = 0; y < m_rows; ++y)
            take(m_whole.data() + m_row_bytes * y);
        return true;
    }

    // The samples as one zlib stream, or nothing when compression failed. Ends the store.
    std::optional<std::string> finish()
    {
        if (!m_ok)
            return std::nullopt;
        if (m_whole.data()) {
            auto out = deflate(m_whole.data(), m_row_bytes * m_rows, m_pixel_bytes);
            m_whole = {};
            m_ok = false;
            return out;
        }
        m_ok = pump(nullptr, 0, Z_FINISH);
        deflateEnd(&m_stream);
        m_started = false;
        if (!m_ok)
            return std::nullopt;
        m_ok = false;
        return std::move(m_out);
    }

private:
    bool pump(const std::uint8_t* bytes, std::size_t size, int flush)
    {
        m_stream.next_in = const_cast<Bytef*>(bytes);
        m_stream.avail_in = static_cast<uInt>(size);
        std::uint8_t chunk[16384];
        int status = Z_OK;
        do {
            m_stream.next_out = chunk;
            m_stream.avail_out = sizeof chunk;
            status = ::deflate(&m_stream, flush);
            if (status == Z_STREAM_ERROR)
                return false;
            m_out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - m_stream.avail_out);
        } while (m_stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        return m_stream.avail_in == 0;
    }

    std::size_t m_row_bytes;
    std::size_t m_pixel_bytes;
    std::size_t m_rows = 0;
    bool m_ok = false;
    platform::ScratchBlock m_whole;
    z_stream m_stream {};
    bool m_started = false;
    std::string m_out;
};

SampleSplitter::SampleSplitter(std::uint32_t width, std::uint32_t height, int channels, SampleCompression compression)
    : m_width(width)
    , m_height(height)
    , m_channels(channels < 1 || channels > 4 ? 0 : channels)
    , m_compression(compression)
{
    if (m_channels != 0 && width != 0 && height != 0)
        m_colour = std::make_unique<Store>(SampleCompression::Whole, width, height, 1);
    m_failed = !m_colour || !m_colour->ok();
}

SampleSplitter::~SampleSplitter() = default;

void SampleSplitter::become_colour()
{
    auto rgb = std::make_unique<Store>(SampleCompression::Whole, std::size_t(m_width) * 3, m_height, 3);
    std::vector<std::uint8_t> expanded(std::size_t(m_width) * 3);
    const bool replayed = rgb->ok() && m_colour->replay([&](const std::uint8_t* grey) {
        for (std::size_t x = 0; x < m_width; ++x)
            std::memset(expanded.data() + x * 3, grey[x], 3);
        rgb->add_row(expanded.data());
    });
    m_colour = std::move(rgb);
    m_grey = false;
    m_failed = m_failed || !replayed || !m_colour->ok();
}

void SampleSplitter::become_translucent()
{
    m_alpha = std::make_unique<Store>(m_compression, m_width, m_height, 1);
    const std::vector<std::uint8_t> opaque(m_width, 0xff);
    for (std::uint32_t y = 0; y < m_rows; ++y)
        m_alpha->add_row(opaque.data());
    m_failed = m_failed || !m_alpha->ok();
}

void SampleSplitter::add_row(const std::uint8_t* row)
{
    if (m_failed || m_rows >= m_height)
        return;
    const std::size_t width = m_width;
    const bool has_alpha = m_channels == 2 || m_channels == 4;
    const int colours = m_channels >= 3 ? 3 : 1;
    std::vector<std::uint8_t>& colour_row = m_colour_row;
    std::vector<std::uint8_t>& alpha_row = m_alpha_row;
    const std::uint8_t* colour = row;
    if (has_alpha) {
        colour_row.resize(width * colours);
        alpha_row.resize(width);
        std::uint32_t differs = 0;
        const unsigned all = colours == 3 ? split_rgba(row, m_width, colour_row.data(), alpha_row.data(), differs)
                                          : split_pixels<1>(row, m_width, colour_row.data(), alpha_row.data());
        colour = colour_row.data();
        if (all != 0xff && !m_alpha)
            become_translucent();
        if (m_alpha)
            m_alpha->add_row(alpha_row.data());
        if (colours == 3 && m_grey && differs != 0)
            become_colour();
    } else if (colours == 3 && m_grey && !grey_row(colour, m_width)) {
        become_colour();
    }
    if (m_failed)
        return;
    if (colours == 1 || !m_grey) {
        m_colour->add_row(colour);
    } else {
        m_grey_row.resize(width);
        for (std::size_t x = 0; x < width; ++x)
            m_grey_row[x] = colour[x * 3];
        m_colour->add_row(m_grey_row.data());
    }
    ++m_rows;
}

std::optional<DeflatedSamples> SampleSplitter::finish()
{
    if (m_failed || m_rows != m_height)
        return std::nullopt;
    DeflatedSamples samples;
    samples.width = m_width;
    samples.height = m_height;
    samples.grey = m_grey;
    std::optional<std::string> colour;
    std::optional<std::string> alpha;
    if (m_alpha && m_compression == SampleCompression::Whole
        && std::size_t(m_width) * m_height >= SPLIT_ALPHA_ASIDE_PIXELS) {
        // The alpha is deflated on a free place while the colour is, when one is free: the same bytes, sooner.
        share_work(2, [&](std::size_t which) {
            if (which == 0)
                colour = m_colour->finish();
            else
                alpha = m_alpha->finish();
        });
    } else {
        colour = m_colour->finish();
        if (m_alpha)
            alpha = m_alpha->finish();
    }
    const bool had_alpha = m_alpha != nullptr;
    m_colour = nullptr;
    m_alpha = nullptr;
    if (!colour || (had_alpha && !alpha))
        return std::nullopt;
    samples.colour = std::move(*colour);
    if (had_alpha)
        samples.alpha = std::move(*alpha);
    return samples;
}

BandSplitter::BandSplitter(
    std::uint32_t width, std::uint32_t height, int channels, SampleCompression compression, WorkerBudget& budget)
    : m_splitter(width, height, channels, compression)
    , m_row_bytes(std::size_t(width) * std::size_t(channels < 1 || channels > 4 ? 0 : channels))
    , m_budget(budget)
{
}

BandSplitter::~BandSplitter()
{
    stop();
}

void BandSplitter::split(const std::uint8_t* rows, std::uint32_t count)
{
    for (std::uint32_t y = 0; y < count; ++y)
        m_splitter.add_row(rows + m_row_bytes * y);
}

void BandSplitter::add_rows(const std::uint8_t* rows, std::uint32_t count)
{
    if (!m_asked) {
        m_asked = true;
        // A first band that is the whole picture leaves nothing to overlap.
        if (!m_splitter.complete() && count < m_splitter.rows_left() && m_budget.try_take()) {
            try {
                m_helper = std::thread([this] {
                    run();
                    m_budget.give_back();
                });
            } catch (const std::system_error&) {
                m_budget.give_back(); // no thread to be had: split here
            }
        }
    }
    if (!m_helper.joinable()) {
        split(rows, count);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_waiting; });
    if (m_failed)
        return;
    try {
        m_band.assign(rows, rows + m_row_bytes * count);
    } catch (const std::bad_alloc&) {
        m_failed = true;
        return;
    }
    m_band_rows = count;
    m_waiting = true;
    m_changed.notify_all();
}

void BandSplitter::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [&] { return m_waiting || m_stopping; });
        if (!m_waiting)
            return;
        lock.unlock();
        bool failed = false;
        try {
            split(m_band.data(), m_band_rows);
        } catch (...) {
            failed = true; // out of memory, say: the samples are not made
        }
        lock.lock();
        m_failed = m_failed || failed;
        m_waiting = false;
        m_changed.notify_all();
    }
}

void BandSplitter::stop()
{
    if (!m_helper.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_helper.join();
    std::vector<std::uint8_t>().swap(m_band);
}

std::optional<DeflatedSamples> BandSplitter::finish()
{
    stop();
    if (m_failed)
        return std::nullopt;
    return m_splitter.finish();
}

std::optional<DeflatedSamples> deflate_samples(const RgbaRaster& pixels)
{
    if (pixels.width == 0 || pixels.height == 0 || !RgbaView(pixels).complete())
        return std::nullopt;
    SampleSplitter splitter(pixels.width, pixels.height, 4);
    const std::size_t row_bytes = std::size_t(pixels.width) * 4;
    for (std::uint32_t y = 0; y < pixels.height; ++y)
        splitter.add_row(pixels.pixels.data() + row_bytes * y);
    return splitter.finish();
}

std::optional<RgbaRaster> DeflatedSamples::pixels() const
{
    if (width == 0 || height == 0)
        return std::nullopt;
    const std::size_t count = std::size_t(width) * height;
    RgbaRaster raster;
    raster.width = width;
    raster.height = height;
    try {
        raster.pixels.resize(count * 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    std::uint8_t* out = raster.pixels.data();
    // The colour is inflated into the raster's own bytes, at their end, and spread from the front: each pixel is
    // written no further along than the samples of the pixels after it.
    const std::size_t colour_size = count * (grey ? 1 : 3);
    const std::uint8_t* colour_at = out + count * 4 - colour_size;
    std::unique_ptr<std::uint8_t[]> alpha_samples;
    if (!alpha.empty()) {
        alpha_samples = room(count);
        if (!alpha_samples || !inflate(alpha, alpha_samples.get(), count))
            return std::nullopt;
    }
    if (!inflate(colour, out + count * 4 - colour_size, colour_size)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        const std::uint8_t a = alpha_samples ? alpha_samples[i] : 0xff;
        std::uint8_t r, g, b;
        if (grey) {
            r = g = b = colour_at[i];
        } else {
            r = colour_at[i * 3];
            g = colour_at[i * 3 + 1];
            b = colour_at[i * 3 + 2];
        }
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = a;
    }
    return raster;
}

} // namespace folio::pictures

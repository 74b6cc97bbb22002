#include "pictures/deflated_samples.hpp"

#include <cstring>
#include <libdeflate.h>
#include <new>
#include <vector>

namespace folio::pictures {

namespace {

    // The picture's own compression is gone once it is drawn or decoded: libdeflate's quickest level took less than
    // half the work of zlib's quickest for smaller streams, and its next levels cost more than zlib's on photographs.
    constexpr int SAMPLE_LEVEL = 1;

    // The colour cairo gives a translucent pixel: premultiplied and divided again, black where fully transparent.
    // Keeping it keeps the edges a viewer smooths as they were.
    std::uint8_t cairo_colour(unsigned value, unsigned alpha)
    {
        if (alpha == 0)
            return 0;
        const unsigned premultiplied = premultiplied_channel(alpha, value);
        return std::uint8_t((premultiplied * 255 + alpha / 2) / alpha);
    }

    // Splits a row of pixels with alpha into colour and alpha; returns the AND of every alpha.
    template <int COLOURS>
    unsigned split_pixels(const std::uint8_t* row, std::uint32_t width, std::uint8_t* colour, std::uint8_t* alpha)
    {
        unsigned all = 0xff;
        for (std::uint32_t x = 0; x < width; ++x, row += COLOURS + 1, colour += COLOURS) {
            const unsigned a = row[COLOURS];
            all &= a;
            alpha[x] = std::uint8_t(a);
            if (a == 255) {
                for (int c = 0; c < COLOURS; ++c)
                    colour[c] = row[c];
            } else {
                for (int c = 0; c < COLOURS; ++c)
                    colour[c] = cairo_colour(row[c], a);
            }
        }
        return all;
    }

    bool grey_row(const std::uint8_t* rgb, std::uint32_t width)
    {
        unsigned differs = 0;
        for (std::uint32_t x = 0; x < width; ++x, rgb += 3)
            differs |= unsigned(rgb[0] ^ rgb[1]) | unsigned(rgb[0] ^ rgb[2]);
        return differs == 0;
    }

    std::optional<std::string> deflate(const std::uint8_t* bytes, std::size_t size)
    {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            libdeflate_alloc_compressor(SAMPLE_LEVEL), libdeflate_free_compressor);
        if (!compressor)
            return std::nullopt;
        const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
        // Room for the worst case is taken but only what is written is ever touched.
        std::unique_ptr<char[]> compressed(new (std::nothrow) char[bound]);
        if (!compressed)
            return std::nullopt;
        const std::size_t written = libdeflate_zlib_compress(compressor.get(), bytes, size, compressed.get(), bound);
        if (written == 0)
            return std::nullopt;
        return std::string(compressed.get(), written);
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

SampleSplitter::SampleSplitter(std::uint32_t width, std::uint32_t height, int channels)
    : m_width(width)
    , m_height(height)
    , m_channels(channels < 1 || channels > 4 ? 0 : channels)
    , m_grey(true)
{
    // Left unwritten until a row arrives: pages never written cost no memory.
    if (m_channels != 0 && width != 0 && height != 0)
        m_colour = room(std::size_t(width) * height);
}

SampleSplitter::~SampleSplitter() = default;

void SampleSplitter::become_colour()
{
    const std::size_t pixels = std::size_t(m_width) * m_height;
    auto rgb = room(pixels * 3);
    if (rgb) {
        const std::size_t written = std::size_t(m_width) * m_rows;
        for (std::size_t i = 0; i < written; ++i)
            std::memset(rgb.get() + i * 3, m_colour[i], 3);
    }
    m_colour = std::move(rgb);
    m_grey = false;
}

void SampleSplitter::become_translucent()
{
    m_alpha = room(std::size_t(m_width) * m_height);
    if (m_alpha)
        std::memset(m_alpha.get(), 0xff, std::size_t(m_width) * m_rows);
}

void SampleSplitter::add_row(const std::uint8_t* row)
{
    if (!m_colour || m_rows >= m_height)
        return;
    const std::size_t width = m_width;
    const std::size_t at = width * m_rows;
    const bool has_alpha = m_channels == 2 || m_channels == 4;
    const int colours = m_channels >= 3 ? 3 : 1;
    std::vector<std::uint8_t>& colour_row = m_colour_row;
    std::vector<std::uint8_t>& alpha_row = m_alpha_row;
    colour_row.resize(width * colours);
    const std::uint8_t* colour = row;
    if (has_alpha) {
        alpha_row.resize(width);
        const unsigned all = colours == 3 ? split_pixels<3>(row, m_width, colour_row.data(), alpha_row.data())
                                          : split_pixels<1>(row, m_width, colour_row.data(), alpha_row.data());
        colour = colour_row.data();
        if (all != 0xff && !m_alpha)
            become_translucent();
        if (m_alpha)
            std::memcpy(m_alpha.get() + at, alpha_row.data(), width);
        else if (all != 0xff) {
            m_colour = nullptr; // out of memory: the picture fails
            return;
        }
    }
    if (colours == 3 && m_grey && !grey_row(colour, m_width)) {
        become_colour();
        if (!m_colour)
            return;
    }
    if (colours == 1 || !m_grey) {
        std::memcpy(m_colour.get() + at * colours, colour, width * colours);
    } else {
        std::uint8_t* out = m_colour.get() + at;
        for (std::size_t x = 0; x < width; ++x)
            out[x] = colour[x * 3];
    }
    ++m_rows;
}

std::optional<DeflatedSamples> SampleSplitter::finish()
{
    if (!m_colour || m_rows != m_height)
        return std::nullopt;
    const std::size_t pixels = std::size_t(m_width) * m_height;
    DeflatedSamples samples;
    samples.width = m_width;
    samples.height = m_height;
    samples.grey = m_grey;
    auto colour = deflate(m_colour.get(), pixels * (m_grey ? 1 : 3));
    m_colour = nullptr;
    if (!colour)
        return std::nullopt;
    samples.colour = std::move(*colour);
    if (m_alpha) {
        auto alpha = deflate(m_alpha.get(), pixels);
        m_alpha = nullptr;
        if (!alpha)
            return std::nullopt;
        samples.alpha = std::move(*alpha);
    }
    return samples;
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
    if (!inflate(colour, out + count * 4 - colour_size, colour_size))
        return std::nullopt;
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

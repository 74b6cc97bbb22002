#include "export/png_rows.hpp"

#include "platform/scratch_memory.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace folio::output {

namespace {

    constexpr std::uint8_t SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // libpng's own limits: larger pictures and larger chunks before the data are its errors, so they are left to it.
    constexpr std::uint32_t MOST_PIXELS_A_SIDE = 1000000;
    constexpr std::uint32_t LARGEST_CHUNK = 0x7fffffff;
    constexpr std::uint32_t LARGEST_EARLY_CHUNK = 8000000;

    std::uint32_t read_be32(const std::uint8_t* p)
    {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }

    bool letters(const std::uint8_t* name)
    {
        return std::all_of(
            name, name + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    }

    std::uint8_t paeth(int a, int b, int c)
    {
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        if (pa <= pb && pa <= pc)
            return std::uint8_t(a);
        return std::uint8_t(pb <= pc ? b : c);
    }

    // Undoes one row's filter in place; `prev` is the row above, already undone (zeros above the first row).
    template <int B> void unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n)
    {
        switch (filter) {
        case 1:
            for (std::size_t i = B; i < n; ++i)
                row[i] = std::uint8_t(row[i] + row[i - B]);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i)
                row[i] = std::uint8_t(row[i] + prev[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < B; ++i)
                row[i] = std::uint8_t(row[i] + (prev[i] >> 1));
            for (std::size_t i = B; i < n; ++i)
                row[i] = std::uint8_t(row[i] + ((row[i - B] + prev[i]) >> 1));
            break;
        case 4:
            for (std::size_t i = 0; i < B; ++i)
                row[i] = std::uint8_t(row[i] + prev[i]);
            for (std::size_t i = B; i < n; ++i)
                row[i] = std::uint8_t(row[i] + paeth(row[i - B], prev[i], prev[i - B]));
            break;
        default:
            break;
        }
    }

    // Undoes the filters of `height` rows of `width` pixels, each after its filter type, handing every row on.
    template <int B, typename Take>
    bool unfilter_rows(std::uint8_t* rows, std::uint32_t width, std::uint32_t height, Take&& take)
    {
        const std::size_t row_bytes = std::size_t(width) * B;
        const std::vector<std::uint8_t> zeros(row_bytes, 0);
        const std::uint8_t* prev = zeros.data();
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* at = rows + std::size_t(y) * (row_bytes + 1);
            if (at[0] > 4)
                return false;
            unfilter<B>(at[0], at + 1, prev, row_bytes);
            take(y, at + 1);
            prev = at + 1;
        }
        return true;
    }

    template <typename Take>
    bool unfilter_image(int channels, std::uint8_t* rows, std::uint32_t width, std::uint32_t height, Take&& take)
    {
        switch (channels) {
        case 1:
            return unfilter_rows<1>(rows, width, height, take);
        case 2:
            return unfilter_rows<2>(rows, width, height, take);
        case 3:
            return unfilter_rows<3>(rows, width, height, take);
        default:
            return unfilter_rows<4>(rows, width, height, take);
        }
    }

    // The seven passes of an interlaced picture: where each starts and how far apart its pixels are.
    struct Pass {
        std::uint32_t x, y, dx, dy;
    };
    constexpr Pass ADAM7[7] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 },
        { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };

    struct Extent {
        std::uint32_t width, height;
    };

    Extent extent_of(const Pass& pass, std::uint32_t width, std::uint32_t height)
    {
        return { width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0,
            height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0 };
    }

    // Puts `count` pixels of B samples each, side by side in `from`, every `dx` pixels of `to`.
    template <int B> void spread(const std::uint8_t* from, std::uint32_t count, std::uint8_t* to, std::uint32_t dx)
    {
        const std::size_t step = std::size_t(dx) * B;
        for (std::uint32_t x = 0; x < count; ++x, to += step, from += B)
            std::memcpy(to, from, B);
    }

    void spread(int channels, const std::uint8_t* from, std::uint32_t count, std::uint8_t* to, std::uint32_t dx)
    {
        switch (channels) {
        case 1:
            return spread<1>(from, count, to, dx);
        case 2:
            return spread<2>(from, count, to, dx);
        case 3:
            return spread<3>(from, count, to, dx);
        default:
            return spread<4>(from, count, to, dx);
        }
    }

    // A picture's inflated rows, in memory written by earlier pictures where there is some. A large picture's
    // rows are given back page by page once handed on while the rest are read: the rows and the samples they become
    // are then never both held whole.
    class InflatedRows {
    public:
        static constexpr std::size_t LET_GO_FROM = std::size_t(8) << 20;
        static constexpr std::size_t LET_GO_STEP = std::size_t(2) << 20; // whole large pages

        explicit InflatedRows(std::size_t size)
            : m_block(size)
        {
        }

        std::uint8_t* data() { return m_block.data(); }

        // The bytes from `from` up to `to` are no longer read: their whole pages are given back, and `from` moves
        // on to where the next part begins.
        void done_with(std::size_t& from, std::size_t to)
        {
            if (m_block.size() >= LET_GO_FROM && to >= from + LET_GO_STEP)
                from = m_block.release_pages(from, to);
        }

    private:
        platform::ScratchBlock m_block;
    };

    struct Decompressor {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Decompressor()
        {
            if (d)
                libdeflate_free_decompressor(d);
        }
    };

} // namespace

int png_channels(std::uint8_t colour_type)
{
    switch (colour_type) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

bool read_plain_png(std::span<const std::uint8_t> png, std::optional<pictures::SampleSplitter>& out)
{
    out.reset();
    if (png.size() < 8 + 25 || std::memcmp(png.data(), SIGNATURE, 8) != 0)
        return false;
    const std::uint8_t* header = png.data() + 8;
    if (read_be32(header) != 13 || std::memcmp(header + 4, "IHDR", 4) != 0)
        return false;
    const std::uint8_t* ihdr = header + 8;
    const std::uint32_t width = read_be32(ihdr);
    const std::uint32_t height = read_be32(ihdr + 4);
    const int channels = ihdr[9] == 3 ? 0 : png_channels(ihdr[9]); // palettes are left to libpng
    if (width == 0 || height == 0 || width > MOST_PIXELS_A_SIDE || height > MOST_PIXELS_A_SIDE || ihdr[8] != 8
        || channels == 0 || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1)
        return false;
    const bool interlaced = ihdr[12] == 1;
    const std::size_t row_bytes = std::size_t(width) * std::size_t(channels);
    std::uint64_t wanted = 0;
    if (!interlaced)
        wanted = std::uint64_t(row_bytes + 1) * height;
    else
        for (const Pass& pass : ADAM7) {
            const Extent extent = extent_of(pass, width, height);
            if (extent.width != 0 && extent.height != 0)
                wanted += (std::uint64_t(extent.width) * channels + 1) * extent.height;
        }

    // The largest IDAT chunk libpng takes: the rows stored uncompressed, with zlib's framing.
    const std::uint64_t row_factor = row_bytes + 1 + (interlaced ? 6 : 0);
    const std::uint64_t factor = std::min<std::uint64_t>(row_factor, 32566);
    const std::uint64_t idat_limit = std::min<std::uint64_t>(
        std::max<std::uint64_t>(row_factor * height + 6 + 5 * (row_factor * height / factor + 1), LARGEST_EARLY_CHUNK),
        LARGEST_CHUNK);

    // The first run of IDAT chunks holds the data; libpng reads no further than that.
    std::vector<std::span<const std::uint8_t>> data;
    std::size_t data_size = 0;
    for (std::size_t at = 8 + 25; at + 12 <= png.size();) {
        const std::uint32_t length = read_be32(png.data() + at);
        const std::uint8_t* name = png.data() + at + 4;
        if (length > png.size() - at - 12 || !letters(name))
            return false;
        const std::string_view type(reinterpret_cast<const char*>(name), 4);
        if (type == "IDAT") {
            if (length > idat_limit)
                return false;
            data.emplace_back(name + 4, length);
            data_size += length;
        } else if (!data.empty() || type == "IEND") {
            break;
        } else if ((name[0] & 0x20) == 0 || type == "tRNS" || length > LARGEST_EARLY_CHUNK) {
            // A palette, a second header or an unknown critical chunk, or transparency the samples do not carry.
            return false;
        }
        at += 12 + std::size_t(length);
    }
    // Deflate shrinks data at most 1032 times; rows past that cannot be there, and are not made room for.
    if (data.empty() || wanted / 1032 > data_size + 1)
        return false;

    std::unique_ptr<std::uint8_t[]> joined;
    const std::uint8_t* compressed = data.front().data();
    if (data.size() > 1) {
        joined = std::make_unique_for_overwrite<std::uint8_t[]>(data_size);
        std::size_t filled = 0;
        for (const auto& chunk : data) {
            std::memcpy(joined.get() + filled, chunk.data(), chunk.size());
            filled += chunk.size();
        }
        compressed = joined.get();
    }

    Decompressor decompressor;
    if (!decompressor.d)
        return false;
    InflatedRows rows { std::size_t(wanted) };
    if (!rows.data())
        return false;
    // Exactly the rows, no byte fewer or more; a bad checksum of the zlib stream is left to libpng too, which
    // ignores it.
    if (libdeflate_zlib_decompress(decompressor.d, compressed, data_size, rows.data(), std::size_t(wanted), nullptr)
        != LIBDEFLATE_SUCCESS)
        return false;
    joined.reset();

    out.emplace(width, height, channels);
    bool ok = false;
    if (!interlaced) {
        std::size_t kept_from = 0;
        ok = unfilter_image(channels, rows.data(), width, height, [&](std::uint32_t y, const std::uint8_t* row) {
            out->add_row(row);
            // The row is kept: the next one's filter reads it.
            rows.done_with(kept_from, (row_bytes + 1) * y);
        });
    } else {
        // Every pass is a small picture of its own, its filters undone in place; each row of the whole picture is
        // then gathered from the passes that hold its pixels, so the picture is never held a second time.
        std::size_t starts[7] = {};
        std::uint8_t* at = rows.data();
        ok = true;
        for (int p = 0; p < 7 && ok; ++p) {
            const Extent extent = extent_of(ADAM7[p], width, height);
            starts[p] = std::size_t(at - rows.data());
            if (extent.width == 0 || extent.height == 0)
                continue;
            ok = unfilter_image(channels, at, extent.width, extent.height, [](std::uint32_t, const std::uint8_t*) {});
            at += (std::size_t(extent.width) * channels + 1) * extent.height;
        }
        std::size_t kept_from[7];
        std::copy(std::begin(starts), std::end(starts), std::begin(kept_from));
        std::vector<std::uint8_t> row(row_bytes);
        for (std::uint32_t y = 0; ok && y < height; ++y) {
            for (int p = 0; p < 7; ++p) {
                const Pass& pass = ADAM7[p];
                const Extent extent = extent_of(pass, width, height);
                if (extent.width == 0 || y < pass.y || (y - pass.y) % pass.dy != 0)
                    continue;
                const std::size_t pass_row = (y - pass.y) / pass.dy;
                const std::uint8_t* from
                    = rows.data() + starts[p] + (std::size_t(extent.width) * channels + 1) * pass_row + 1;
                spread(channels, from, extent.width, row.data() + std::size_t(pass.x) * channels, pass.dx);
                rows.done_with(kept_from[p], std::size_t(from - rows.data()) + std::size_t(extent.width) * channels);
            }
            out->add_row(row.data());
        }
    }
    if (!ok)
        out.reset();
    return ok;
}

} // namespace folio::output

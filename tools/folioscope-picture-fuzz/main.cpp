// Feeds mutated pictures to the converter for a bounded time and reports what happened: how many cases ran, how
// many were drawn or refused, the slowest case and the peak memory. Seeds are the corpus's pictures and a few
// bitmaps built here. The case about to run is written to --save DIR/current.bin, so a crash leaves it behind.
//
//   folioscope-picture-fuzz [--seconds N] [--seed S] [--save DIR] [--max-side PX]
#include "pictures/base64.hpp"
#include "pictures/picture_builders.hpp"
#include "pictures/picture_convert.hpp"
#include "support/corpus_pictures.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <random>
#include <sys/resource.h>

namespace {

// A picture to mutate, with the size in points that its conversion is asked to fit.
struct Seed {
    std::string mime_type;
    std::vector<std::uint8_t> bytes;
    float width_pt, height_pt;
};

// Encodes a 37 by 23 pixel, 8-bit RGB bitmap with alpha, filled with one colour, in the given
// gdk-pixbuf format. If saving fails the vector stays empty and main drops the seed.
std::vector<std::uint8_t> saved_by_gdk_pixbuf(const char* type)
{
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 37, 23);
    gdk_pixbuf_fill(pb, 0x3366CCFF);
    gchar* buffer = nullptr;
    gsize length = 0;
    std::vector<std::uint8_t> bytes;
    if (gdk_pixbuf_save_to_buffer(pb, &buffer, &length, type, nullptr, nullptr))
        bytes.assign(buffer, buffer + length);
    g_free(buffer);
    g_object_unref(pb);
    return bytes;
}

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> b, std::mt19937_64& rng)
{
    // Returns an index below n, or 0 when n is 0, so an empty range never divides by zero.
    auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::size_t(rng() % n); };
    static constexpr std::uint32_t EXTREMES[]
        = { 0, 1, 0x7F, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 100000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF };
    // One to four mutations are applied, stopping early once the bytes are empty, since the
    // mutations index into them.
    const int rounds = 1 + int(rng() % 4);
    for (int r = 0; r < rounds && !b.empty(); ++r) {
        switch (rng() % 6) {
        case 0: // flip bytes
            for (int i = 0, n = 1 + int(rng() % 16); i < n; ++i)
                b[pick(b.size())] ^= std::uint8_t(1 + rng() % 255);
            break;
        case 1: // truncate
            // pick returns less than the size, so each truncation removes at least one byte and
            // may empty the vector.
            b.resize(pick(b.size()));
            break;
        case 2: { // an extreme value in a header field
            // An even offset within the first 128 bytes. The value is written low byte first, and
            // bytes past the end are skipped, so near the end fewer than four bytes change.
            const std::size_t at = pick(std::min<std::size_t>(b.size(), 128)) & ~std::size_t(1);
            const std::uint32_t v = EXTREMES[rng() % std::size(EXTREMES)];
            for (std::size_t k = 0; k < 4 && at + k < b.size(); ++k)
                b[at + k] = std::uint8_t(v >> (8 * k));
            break;
        }
        case 3: { // an extreme value anywhere (record sizes, counts)
            const std::size_t at = pick(b.size()) & ~std::size_t(1);
            const std::uint32_t v = EXTREMES[rng() % std::size(EXTREMES)];
            for (std::size_t k = 0; k < 4 && at + k < b.size(); ++k)
                b[at + k] = std::uint8_t(v >> (8 * k));
            break;
        }
        case 4: { // repeat a slice
            // from is inside the vector, and length is between 1 and 4096 and never runs past the
            // end, because pick(b.size() - from) is below the bytes remaining.
            const std::size_t from = pick(b.size()), length = std::min<std::size_t>(pick(b.size() - from) + 1, 4096);
            std::vector<std::uint8_t> slice(b.begin() + from, b.begin() + from + length);
            const std::size_t to = pick(b.size());
            // One to eight copies are inserted at one place, stopping once the vector reaches 8
            // MiB (8 << 20 bytes).
            for (int k = 0, n = 1 + int(rng() % 8); k < n && b.size() < (8u << 20); ++k)
                b.insert(b.begin() + to, slice.begin(), slice.end());
            break;
        }
        case 5: // random bytes at the end
            for (int i = 0, n = int(rng() % 64); i < n; ++i)
                b.push_back(std::uint8_t(rng()));
            break;
        }
    }
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    std::uint64_t seed = 1;
    const char* save = nullptr;
    float max_side_pt = 288; // metafiles drawn at up to 1200 px a side by default, so that many cases run
    // Options are read in name and value pairs: an unknown name is skipped with its value, and a
    // name without a value is ignored. --max-side takes pixels at 300 per inch and stores points,
    // so 1200 px gives 1200 * 72 / 300 = 288 pt, the default.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--save"))
            save = argv[i + 1];
        else if (!std::strcmp(argv[i], "--max-side"))
            max_side_pt = float(std::atof(argv[i + 1]) * 72 / 300);
    }

    std::vector<Seed> seeds;
    for (auto& p : folio::test::corpus_pictures()) {
        auto bytes = folio::pictures::decode_base64(p.base64);
        // A corpus picture whose base64 does not decode is left out. The others have each side
        // capped at max_side_pt.
        if (bytes)
            seeds.push_back({ p.mime_type, std::move(*bytes), std::min(p.width_pt, max_side_pt),
                std::min(p.height_pt, max_side_pt) });
    }
    seeds.push_back({ "image/bmp", saved_by_gdk_pixbuf("bmp"), 100, 100 });
    seeds.push_back({ "image/tiff", saved_by_gdk_pixbuf("tiff"), 100, 100 });
    seeds.push_back({ "image/gif", folio::test::gif_red(19, 7), 100, 100 });
    seeds.push_back({ "image/bmp", folio::test::bmp_filled(50, 20, 9, 8, 7), 100, 100 });
    seeds.push_back({ "image/emf", folio::test::emf_filled(300, 200, 0xFF), 100, 100 });
    {
        // A horizontal gradient fill with two rectangles over three vertices.
        folio::test::Bytes r;
        for (std::uint32_t v : { 118u, 100u, 0u, 0u, 300u, 200u, 3u, 2u, 0u, 0u, 0u, 0xFF00u, 0u, 150u, 200u, 0u,
                 0xFF00u, 300u, 100u, 0xFF000000u, 0xFF00u, 0u, 1u, 1u, 2u })
            folio::test::put32(r, v);
        seeds.push_back({ "image/emf", folio::test::emf_of(300, 200, r, 1), 100, 100 });
    }
    // Removes seeds whose building produced no bytes, such as a failed gdk-pixbuf save.
    std::erase_if(seeds, [](const Seed& s) { return s.bytes.empty(); });
    std::printf("seeds: %zu\n", seeds.size());
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    std::mt19937_64 rng(seed);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::size_t cases = 0, drawn = 0, refused = 0;
    double slowest = 0;
    std::string slowest_desc;
    while (Clock::now() < end) {
        // The same --seed gives the same sequence of seeds and mutations, though how many cases
        // run depends on the time limit.
        const Seed& s = seeds[rng() % seeds.size()];
        const auto bytes = mutate(s.bytes, rng);
        if (save)
            std::ofstream(std::string(save) + "/current.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const auto t0 = Clock::now();
        auto url = folio::pictures::convert_picture_bytes(s.mime_type,
            std::make_shared<const std::vector<std::uint8_t>>(bytes),
            folio::pictures::target_pixel_size(s.width_pt, s.height_pt));
        // Only the conversion is timed, not the mutation or the save.
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        ++cases;
        (url ? drawn : refused) += 1;
        // A new slowest case replaces slowest.bin, so the file holds the slowest case seen so far.
        if (t > slowest) {
            slowest = t;
            slowest_desc = s.mime_type + ", " + std::to_string(bytes.size()) + " bytes";
            if (save)
                std::ofstream(std::string(save) + "/slowest.bin", std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("cases: %zu (drawn %zu, cannot be drawn %zu); slowest %.0f ms (%s); peak memory %ld MB\n", cases, drawn,
        refused, slowest * 1e3, slowest_desc.c_str(), usage.ru_maxrss / 1024);
    return 0;
}

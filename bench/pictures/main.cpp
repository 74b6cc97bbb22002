// Converts every embedded picture of the corpus, each with a fresh cache, and prints the time per media type, the
// total and the slowest pictures. The baseline measured in the same run is decoding the base64 text alone.
// With --write DIR every converted picture is also written there as a file, for looking at.
#include "pictures/base64.hpp"
#include "pictures/picture_convert.hpp"
#include "support/corpus_pictures.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    // The write directory is taken only when "--write" is the first argument and a second one
    // follows: "--write out" writes into out, while "out --write" or a lone "--write" leaves it
    // null and nothing is written.
    const char* write_dir = argc > 2 && std::strcmp(argv[1], "--write") == 0 ? argv[2] : nullptr;
    const auto pictures = folio::test::corpus_pictures();
    if (pictures.empty()) {
        std::fprintf(stderr, "no corpus pictures (set FOLIOSCOPE_CORPUS)\n");
        return 1;
    }
    struct Row {
        int met = 0, drawn = 0, refused = 0;
        double seconds = 0;
    };
    std::map<std::string, Row> rows;
    std::vector<std::pair<double, std::size_t>> times;
    double total = 0, baseline = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& p = pictures[i];
        // This timer covers the base64 decoding alone, which becomes the baseline. The decoded
        // bytes are used again only to write the .source file.
        const auto b0 = Clock::now();
        auto decoded = folio::pictures::decode_base64(p.base64);
        baseline += std::chrono::duration<double>(Clock::now() - b0).count();

        // Declared inside the loop, so each picture starts with an empty cache and store and no
        // picture reuses an earlier one's result.
        folio::pictures::PictureCache cache;
        folio::pictures::PictureStore store;
        const auto t0 = Clock::now();
        // The timed span covers the store lookup and convert_picture together. The decoding above
        // is excluded from it.
        auto url = folio::pictures::convert_picture(cache, p.mime_type, store.find(p.base64), p.width_pt, p.height_pt);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        total += seconds;
        // Each time is paired with its picture's index so that, after sorting, the slowest entries
        // still lead back to their pictures.
        times.emplace_back(seconds, i);
        Row& row = rows[p.mime_type];
        ++row.met;
        row.seconds += seconds;
        (url ? row.drawn : row.refused) += 1;
        if (write_dir && decoded) {
            char name[64];
            // Names are zero-padded to three digits, so picture 7 becomes "007.source".
            std::snprintf(name, sizeof name, "%03zu.source", i);
            std::ofstream(std::filesystem::path(write_dir) / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(decoded->data()), std::streamsize(decoded->size()));
        }
        if (write_dir && url) {
            std::string ext = "png";
            std::optional<std::vector<std::uint8_t>> bytes;
            // A drawn picture is written as PNG. Otherwise the passed-through bytes are written,
            // with the extension taken from their media type: png gives "png", jpeg gives "jpg",
            // and anything else gives "bin".
            if (url->drawn) {
                bytes = url->drawn->png();
            } else {
                const std::string& media = url->passed.media_type;
                ext = media == "image/png" ? "png" : media == "image/jpeg" ? "jpg" : "bin";
                bytes = *url->passed.bytes;
            }
            // When no bytes came out, neither the file nor its index row is written.
            if (bytes) {
                char name[64];
                std::snprintf(name, sizeof name, "%03zu.%s", i, ext.c_str());
                std::ofstream(std::filesystem::path(write_dir) / name, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
                // The index is opened in append mode for each row, so a second run into the same
                // directory adds its rows below the old ones.
                std::ofstream(std::filesystem::path(write_dir) / "index.tsv", std::ios::app)
                    << name << '\t' << p.mime_type << '\t' << p.width_pt << '\t' << p.height_pt << '\t' << p.file
                    << '\n';
            }
        }
    }
    std::printf("%-40s %6s %6s %8s %10s\n", "media type", "met", "drawn", "unshown", "ms");
    for (const auto& [type, row] : rows)
        std::printf("%-40s %6d %6d %8d %10.1f\n", type.c_str(), row.met, row.drawn, row.refused, row.seconds * 1e3);
    // Reverse iterators sort descending by seconds; among equal times the larger index comes
    // first.
    std::sort(times.rbegin(), times.rend());
    std::printf("\npictures: %zu, total conversion %.1f ms, base64 decoding alone %.1f ms (ratio %.0fx)\n",
        pictures.size(), total * 1e3, baseline * 1e3, baseline > 0 ? total / baseline : 0.0);
    // At most five pictures are listed, and fewer when the corpus holds fewer.
    for (std::size_t k = 0; k < std::min<std::size_t>(5, times.size()); ++k) {
        const auto& p = pictures[times[k].second];
        const auto size = folio::pictures::target_pixel_size(p.width_pt, p.height_pt);
        std::printf("slowest %zu: %7.1f ms  #%03zu %s %s shown %.0fx%.0f pt (%ux%u px) in %s\n", k + 1,
            times[k].first * 1e3, times[k].second, p.mime_type.c_str(), p.is_fill ? "fill" : "object", p.width_pt,
            p.height_pt, size.width, size.height, p.file.c_str());
    }
    return 0;
}

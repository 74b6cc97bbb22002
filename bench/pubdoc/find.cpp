// Benchmark: what keeping each page's text positions costs, over the corpus, and how long finding takes.
//
//   bench_find [WORD]
//
// Loads every corpus file with the machine's fonts and prints the bytes the pages' placed text holds (strings,
// character ends and the runs themselves, by capacity) beside the bytes of their page scenes and text, then times
// finding WORD ("the" when none is given) in every document.
#include "fonts/font_context.hpp"
#include "fonts/system_fonts.hpp"
#include "pubdoc/loader.hpp"
#include "pubdoc/text_find.hpp"
#include "support/corpus.hpp"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    const std::string word = argc > 1 ? argv[1] : "the";
    const auto files = folio::test::corpus_files();
    if (files.empty()) {
        std::fprintf(stderr, "no corpus (set FOLIOSCOPE_CORPUS)\n");
        return 1;
    }
    folio::fonts::FontContext fonts(folio::fonts::build_system_font_database());
    std::size_t documents = 0, pages = 0, runs = 0, placed_bytes = 0, scene_bytes = 0, text_bytes = 0;
    std::size_t most_placed = 0, matches = 0;
    std::string most_placed_file;
    double find_seconds = 0, slowest_find = 0;
    for (const auto& file : files) {
        auto loaded = folio::pubdoc::load_publication(file, fonts);
        if (!loaded)
            continue;
        const folio::pubdoc::Document& document = **loaded;
        ++documents;
        std::size_t file_placed = 0;
        for (const auto& page : document.pages) {
            ++pages;
            scene_bytes += page.scene.svg.capacity();
            text_bytes += page.text.capacity();
            file_placed += page.placed_text.capacity() * sizeof(folio::pubdoc::PlacedText);
            for (const auto& run : page.placed_text) {
                ++runs;
                // Short strings live inside the run itself.
                if (run.text.capacity() > 15)
                    file_placed += run.text.capacity() + 1;
                file_placed += run.ends.capacity() * sizeof(float);
            }
        }
        placed_bytes += file_placed;
        if (file_placed > most_placed) {
            most_placed = file_placed;
            most_placed_file = file.filename().string();
        }
        const auto start = Clock::now();
        matches += folio::pubdoc::find_text(document, word).size();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        find_seconds += took;
        slowest_find = std::max(slowest_find, took);
    }
    std::printf("documents %zu, pages %zu, placed runs %zu\n", documents, pages, runs);
    std::printf("placed text:  %10zu bytes (%.1f KB a page)\n", placed_bytes, placed_bytes / 1024.0 / pages);
    std::printf("page scenes:  %10zu bytes\n", scene_bytes);
    std::printf("page text:    %10zu bytes\n", text_bytes);
    std::printf("placed text / (scenes + text): %.3f\n", double(placed_bytes) / double(scene_bytes + text_bytes));
    std::printf("largest: %s, %zu bytes\n", most_placed_file.c_str(), most_placed);
    std::printf("find \"%s\": %zu matches, %.2f ms in all, slowest document %.2f ms\n", word.c_str(), matches,
        find_seconds * 1e3, slowest_find * 1e3);
    return 0;
}

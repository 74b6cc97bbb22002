/*
 * Damages the fixture event streams, either by random character edits or by swapping lengths for
 * extreme values, and feeds them to load_event_stream. A load may fail, but any document that does
 * load must have every page pass scene_problem and have a finite width and height.
 */
#include "fixtures.hpp"
#include "scene_check.hpp"

#include <gtest/gtest.h>
#include <random>
#include <regex>

using namespace folio::pubdoc;
using namespace folio::pubdoc::test;

namespace {

// Every loaded page must be drawable: well-formed XML, ids defined before use, no "nan" or "inf" number.
void expect_drawable(const LoadResult& loaded, const std::string& what)
{
    // A failed load is an accepted outcome; only loaded documents are checked.
    if (!loaded)
        return;
    for (const Page& page : (*loaded)->pages) {
        EXPECT_EQ(scene_problem(page.scene.svg), "") << what;
        EXPECT_TRUE(std::isfinite(page.width) && std::isfinite(page.height)) << what;
    }
}

const char* FIXTURES[] = { "shapes", "paint", "masters", "groups", "ids", "pages" };

} // namespace

TEST(Robustness, DamagedStreamsLoadOrFailCleanly)
{
    // Random bytes changed, dropped or repeated anywhere in the stream.
    std::mt19937 random(20261213);
    const std::string alphabet = "[]{}\":,.-+eE0123456789 \\u/#%*inptZMLACHV";
    for (const char* name : FIXTURES) {
        std::string original = read_data(data_path(std::string(name) + ".json"));
        // 150 damaged copies per fixture, each with one to four edits of up to 16 characters.
        for (int round = 0; round < 150; ++round) {
            std::string stream = original;
            int edits = 1 + static_cast<int>(random() % 4);
            // Erasures can empty the stream, which would make the modulo below divide by zero.
            for (int e = 0; e < edits && !stream.empty(); ++e) {
                std::size_t at = random() % stream.size();
                std::size_t span = 1 + random() % 16;
                switch (random() % 3) {
                case 0:
                    stream[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    stream.erase(at, span);
                    break;
                default:
                    // Duplicates the span that starts at at; substr and erase both clamp at the
                    // end of the stream.
                    stream.insert(at, stream.substr(at, span));
                    break;
                }
            }
            expect_drawable(
                load_event_stream(stream, test_fonts()), std::string(name) + " round " + std::to_string(round));
        }
    }
}

TEST(Robustness, ExtremeNumbersNeverReachTheScene)
{
    // Every length of the fixtures replaced by values at the edges of the float range, as damaged files give.
    const char* extremes[]
        = { "3.4e38pt", "-3.4e38pt", "1e38in", "-3770.9001in", "1e-45pt", "nan", "inf", "-0in", "4e38pt", "1e30*" };
    // Matches an opening quote followed by an optionally negative decimal number with an in or pt
    // unit.
    std::regex length(R"re("(-?[0-9.]+(in|pt))")re");
    // A fixed seed makes every run choose the same replacements.
    std::mt19937 random(7);
    for (const char* name : FIXTURES) {
        std::string original = read_data(data_path(std::string(name) + ".json"));
        for (const char* extreme : extremes) {
            for (int round = 0; round < 10; ++round) {
                // Replace about half of the lengths.
                std::string stream;
                auto begin = std::sregex_iterator(original.begin(), original.end(), length);
                // End of the previous match, so the text between matches is copied unchanged.
                std::size_t last = 0;
                for (auto it = begin; it != std::sregex_iterator(); ++it) {
                    stream += original.substr(last, it->position() - last);
                    // A coin flip decides whether each matched length is replaced or kept.
                    stream += random() % 2 ? std::string("\"") + extreme + "\"" : it->str();
                    last = it->position() + it->length();
                }
                // Copies the text after the last match, which the loop never reaches.
                stream += original.substr(last);
                expect_drawable(load_event_stream(stream, test_fonts()), std::string(name) + " with " + extreme);
            }
        }
    }
}

// Benchmarks of the font catalogue, run by hand: fonts_bench [repetitions]
//
// 1. Building the catalogue from the system's fontconfig configuration, against a bare FcFontList of the same
//    configuration with the objects the catalogue reads (the ratio should stay at or under 3).
// 2. measure_text of a 1,000-character paragraph: the first call on a fresh context (faces opened, advances read)
//    and the cached call.
#include "fonts/font_resolver.hpp"
#include "fonts/system_fonts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Returns the upper middle value when the count is even (four values give index 2, the third
// smallest); it takes a copy so the caller's order is kept, and every caller here passes at least
// one value because repetitions is at least 1.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Repeats the sentence until it reaches 1,000 characters and then cuts to exactly 1,000, so every
// measurement covers the same length even if the cut falls inside a word.
std::string paragraph()
{
    const std::string words = "Publisher files name their fonts by family name only, and the user's machine may "
                              "not have them; the text engine measures with cached advances. ";
    std::string text;
    while (text.size() < 1000)
        text += words;
    text.resize(1000);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace folio::fonts;
    // A zero, negative or non-numeric argument (atoi gives 0) still yields one repetition.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    // Loading the configuration is timed once, before the loop, so it is not counted in either
    // side of the ratio.
    auto start = Clock::now();
    FcConfigPtr config = system_font_config();
    const double load_config = micros_since(start);
    if (!config) {
        std::fprintf(stderr, "fontconfig has no configuration\n");
        return 1;
    }

    std::vector<double> list_times, build_times;
    std::size_t listed = 0, faces = 0;
    // Each repetition times the bare listing and then the full build on the same configuration, so
    // the two medians compare like with like.
    for (int i = 0; i < repetitions; ++i) {
        start = Clock::now();
        FcPattern* pattern = FcPatternCreate();
        // FcObjectSetBuild takes a variable list of object names that must end with a null
        // pointer.
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH,
            FC_SLANT, FC_VARIABLE, FC_FONTVERSION, nullptr);
        FcFontSet* set = FcFontList(config.get(), pattern, objects);
        listed = set ? static_cast<std::size_t>(set->nfont) : 0;
        FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        list_times.push_back(micros_since(start));

        start = Clock::now();
        auto database = build_font_database(config.get());
        build_times.push_back(micros_since(start));
        faces = database->faces().size();
    }
    // The ratio is taken between medians; for example, 2,000 us for the list and 5,000 us for the
    // build prints 2.50.
    const double list = median(list_times), build = median(build_times);
    std::printf("fontconfig configuration load (cache read, once): %.0f us\n", load_config);
    std::printf("FcFontList, %zu patterns:            median %.0f us\n", listed, list);
    std::printf("build_font_database, %zu faces:      median %.0f us\n", faces, build);
    std::printf("ratio build / FcFontList:           %.2f (target <= 3)\n", build / list);

    // Built once and shared by every context below, so building it never falls inside a timed
    // span.
    auto database = build_font_database(config.get());
    const std::string text = paragraph();
    std::vector<double> first_times, cached_times;
    float width = 0;
    for (int i = 0; i < repetitions; ++i) {
        // A new context on each repetition starts with no opened faces or cached advances, so the
        // first measure_text pays for them and the 20 calls after it reuse them.
        FontContext context(database);
        FontResolver resolver(context);
        // The font is resolved before the clock starts, so only measuring is timed; without any
        // usable font the benchmark stops with status 1.
        auto font = resolve_font(resolver, "Arial", false, false);
        if (!font) {
            std::fprintf(stderr, "no font installed\n");
            return 1;
        }
        start = Clock::now();
        width = measure_text(context, font->face_id, text, 11);
        first_times.push_back(micros_since(start));
        for (int j = 0; j < 20; ++j) {
            start = Clock::now();
            width = measure_text(context, font->face_id, text, 11);
            cached_times.push_back(micros_since(start));
        }
    }
    std::printf("measure_text, 1,000 characters, first:  median %.0f us (width %.1f pt)\n", median(first_times),
        static_cast<double>(width));
    std::printf("measure_text, 1,000 characters, cached: median %.1f us\n", median(cached_times));

    // The way a line breaker measures: word by word, every word once more as the line grows.
    FontContext context(database);
    FontResolver resolver(context);
    auto font = resolve_font(resolver, "Arial", false, false);
    std::vector<std::string_view> words;
    // Each word keeps its trailing space and the last piece runs to the end of the text: "ab cd"
    // becomes "ab " and "cd"; the views point into `text`, which outlives them.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        end = end == std::string::npos ? text.size() : end + 1;
        words.emplace_back(text.data() + at, end - at);
        at = end;
    }
    std::vector<double> word_times;
    // The same context serves every repetition, so only the first one reads advances; with several
    // repetitions the median reflects the cached calls, while with one it is the uncached time.
    for (int i = 0; i < repetitions; ++i) {
        start = Clock::now();
        float sum = 0;
        for (auto word : words)
            sum += measure_text(context, font->face_id, word, 11);
        word_times.push_back(micros_since(start));
        width = sum;
    }
    std::printf("measure_text, the same paragraph word by word (%zu calls), cached: median %.1f us\n", words.size(),
        median(word_times));
    return 0;
}

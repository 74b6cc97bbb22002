/*
 * Turns page counts and page sizes into the short texts shown for a publication.
 */
#include "export/page_facts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace folio::output {

std::string page_count_text(std::size_t count)
{
    return count == 1 ? std::string("1 page") : std::to_string(count) + " pages";
}

std::string paper_size_text(float width, float height)
{
    struct Paper {
        const char* name;
        float shorter;
        float longer;
    };
    static constexpr Paper PAPERS[] = {
        { "A4", 595.3f, 841.9f },
        { "A5", 419.5f, 595.3f },
        { "Letter", 612.0f, 792.0f },
        { "Legal", 612.0f, 1008.0f },
        { "A3", 841.9f, 1190.6f },
    };
    // Sorting the sides lets either orientation match the same entry: 842 × 595 gives a = 595 and
    // b = 842, which is A4.
    float a = std::min(width, height);
    float b = std::max(width, height);
    for (const auto& paper : PAPERS) {
        if (std::fabs(a - paper.shorter) <= 3.0f && std::fabs(b - paper.longer) <= 3.0f)
            return paper.name;
    }
    char text[96];
    // At 72 points an inch, 600 × 800 gives "8.3 × 11.1 in".
    std::snprintf(text, sizeof text, "%.1f \u00d7 %.1f in", double(width) / 72.0, double(height) / 72.0);
    return text;
}

} // namespace folio::output

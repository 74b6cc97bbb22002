#include "fonts/font_resolver.hpp"
#include "support/test_fonts.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace folio::fonts {
namespace {

    struct Outcome {
        std::string family;
        FaceId face = 0;
        float width_factor = 0;
        bool substituted = false;
        FontMetrics metrics;
        float width = 0;
        std::vector<std::string> replaced;
        bool operator==(const Outcome&) const = default;
    };

    const char* const NAMES[] = { "Arial", "Liberation Sans", "Times New Roman", "Calibri", "Arial Narrow",
        "Bookman Old Style", "Yu Gothic", "Comic Sans MS", "Garamond", "  liberation serif ", "Wingdings", "" };
    const char* const TEXT = "The quick brown fox \u00e9t\u00e9 \u4e2d\u6587 \U0001F600 jumps \U0010FFFD over 1,234.";

    // Every name with every bold and italic combination, starting at case `first` so that threads collide on
    // different keys; the outcomes come back in case order.
    std::vector<Outcome> run_all(FontContext& context, int first)
    {
        const int names = static_cast<int>(std::size(NAMES));
        const int total = names * 4;
        std::vector<Outcome> out(total);
        for (int i = 0; i < total; ++i) {
            int k = (i + first) % total;
            FontResolver resolver(context);
            auto font = resolve_font(resolver, NAMES[k % names], (k / names) % 2 == 1, k / names >= 2);
            Outcome& o = out[k];
            o.family = font->family;
            o.face = font->face_id;
            o.width_factor = font->width_factor;
            o.substituted = font->substituted;
            o.metrics = font->metrics;
            o.width = measure_text(context, font->face_id, TEXT, 11);
            o.replaced = resolver.replaced_fonts;
        }
        return out;
    }

    // Many threads resolving and measuring through one fresh context get what one thread alone gets. Run under
    // ThreadSanitizer (the tsan preset) to see the locking.
    TEST(FontContextConcurrency, ThreadsShareTheCaches)
    {
        auto alone = test::make_test_font_context();
        const auto expected = run_all(*alone, 0);

        auto shared = test::make_test_font_context();
        constexpr int THREADS = 8;
        std::vector<std::vector<Outcome>> results(THREADS);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] { results[t] = run_all(*shared, t * 5); });
        for (auto& thread : threads)
            thread.join();
        for (int t = 0; t < THREADS; ++t) {
            ASSERT_EQ(results[t].size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_TRUE(results[t][i] == expected[i]) << "thread " << t << " case " << i;
        }
    }

} // namespace
} // namespace folio::fonts

#include "pubdoc/text_find.hpp"

#include "textlayout/unicode_text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace folio::pubdoc {
namespace {

    // Queries longer than this are cut: nobody types them, and matching stays linear in the page's text.
    constexpr std::size_t MAX_QUERY_CHARACTERS = 1000;
    constexpr std::uint32_t NO_RUN = UINT32_MAX;

    // One character of a page's searchable text.
    struct Character {
        char32_t folded = 0;
        std::uint32_t run = NO_RUN; // NO_RUN for the space that stands for a gap or a line break
        std::uint32_t index = 0; // code point index in the run's text
        bool optional = false; // a hyphen that ends a line: the word may be searched without it
    };

    enum class Join { Touching, Gap, NewLine };

    // How run `b` follows run `a`: on the same line touching it (a change of style within a word), on the same
    // line after a gap (a tab, a stretched space, a trailing space), or on another line or in another frame.
    Join relate(const PlacedText& a, const PlacedText& b)
    {
        if (a.rotation != b.rotation || a.centre_x != b.centre_x || a.centre_y != b.centre_y)
            return Join::NewLine;
        const float size = std::max({ a.ascent + a.descent, b.ascent + b.descent, 0.1f });
        const float end = a.x + a.width();
        // A raised or lowered run stays on its line; a line below, or a run back to the left, starts a new one.
        if (std::abs(b.y - a.y) > 0.6f * size || b.x < end - 0.1f * size)
            return Join::NewLine;
        return b.x - end > 0.1f * size ? Join::Gap : Join::Touching;
    }

    void push_space(std::vector<Character>& text)
    {
        if (!text.empty() && text.back().folded != U' ')
            text.push_back({ U' ', NO_RUN, 0, false });
    }

    std::vector<Character> searchable_text(std::span<const PlacedText> runs)
    {
        std::vector<Character> text;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (r > 0) {
                const Join join = relate(runs[r - 1], runs[r]);
                if (join == Join::Gap) {
                    push_space(text);
                } else if (join == Join::NewLine) {
                    if (!text.empty() && text.back().folded == U'-' && text.back().run != NO_RUN)
                        text.back().optional = true;
                    else
                        push_space(text);
                }
            }
            const std::string& run_text = runs[r].text;
            std::uint32_t index = 0;
            for (std::size_t pos = 0; pos < run_text.size(); ++index) {
                const char32_t folded = textlayout::search_fold(textlayout::next_code_point(run_text, pos));
                if (folded == 0)
                    continue;
                if (folded == U' ' && (text.empty() || text.back().folded == U' '))
                    continue;
                text.push_back({ folded, static_cast<std::uint32_t>(r), index, false });
            }
        }
        return text;
    }

    std::u32string searchable_query(std::string_view query)
    {
        std::u32string out;
        for (std::size_t pos = 0; pos < query.size() && out.size() < MAX_QUERY_CHARACTERS;) {
            const char32_t folded = textlayout::search_fold(textlayout::next_code_point(query, pos));
            if (folded == 0 || (folded == U' ' && (out.empty() || out.back() == U' ')))
                continue;
            out.push_back(folded);
        }
        while (!out.empty() && out.back() == U' ')
            out.pop_back();
        return out;
    }

    // Where a match of query[q..] that starts at text[t] ends, trying each optional hyphen both ways.
    std::optional<std::size_t> match_at(
        const std::vector<Character>& text, const std::u32string& query, std::size_t t, std::size_t q)
    {
        for (;; ++t, ++q) {
            if (q == query.size())
                return t;
            if (t == text.size())
                return std::nullopt;
            if (text[t].folded != query[q])
                break;
            if (text[t].optional) {
                if (auto end = match_at(text, query, t + 1, q + 1))
                    return end;
                return match_at(text, query, t + 1, q);
            }
        }
        if (text[t].optional)
            return match_at(text, query, t + 1, q);
        return std::nullopt;
    }

    FoundBox box_of(const PlacedText& run, std::uint32_t first, std::uint32_t last)
    {
        const float start
            = first == 0 || run.ends.empty() ? 0.0f : run.ends[std::min<std::size_t>(first - 1, run.ends.size() - 1)];
        const float end = run.ends.empty() ? 0.0f : run.ends[std::min<std::size_t>(last, run.ends.size() - 1)];
        return { run.x + start, run.y - run.ascent, run.x + end, run.y + run.descent, run.rotation, run.centre_x,
            run.centre_y };
    }

    TextMatch match_of(std::span<const PlacedText> runs, const std::vector<Character>& text, std::size_t begin,
        std::size_t end, std::uint32_t page)
    {
        TextMatch match { page, {} };
        std::uint32_t run = NO_RUN;
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        auto flush = [&] {
            if (run != NO_RUN)
                match.boxes.push_back(box_of(runs[run], first, last));
        };
        for (std::size_t t = begin; t < end; ++t) {
            const Character& c = text[t];
            if (c.run == NO_RUN)
                continue;
            if (c.run != run) {
                flush();
                run = c.run;
                first = c.index;
            }
            last = c.index;
        }
        flush();
        return match;
    }

    void find_on_page(
        std::span<const PlacedText> runs, const std::u32string& query, std::uint32_t page, std::vector<TextMatch>& out)
    {
        if (query.empty())
            return;
        const std::vector<Character> text = searchable_text(runs);
        for (std::size_t t = 0; t < text.size() && out.size() < MAX_MATCHES;) {
            // A match begins at a character of the query, never at a hyphen it leaves out or at a gap's space.
            auto end = text[t].folded == query.front() ? match_at(text, query, t, 0) : std::nullopt;
            if (!end || *end == t) {
                ++t;
                continue;
            }
            out.push_back(match_of(runs, text, t, *end, page));
            t = *end;
        }
    }

} // namespace

std::vector<TextMatch> find_text(std::span<const PlacedText> runs, std::string_view query, std::uint32_t page)
{
    std::vector<TextMatch> out;
    find_on_page(runs, searchable_query(query), page, out);
    return out;
}

std::vector<TextMatch> find_text(const Document& document, std::string_view query)
{
    std::vector<TextMatch> out;
    const std::u32string folded = searchable_query(query);
    for (std::size_t page = 0; page < document.pages.size() && out.size() < MAX_MATCHES; ++page)
        find_on_page(document.pages[page].placed_text, folded, static_cast<std::uint32_t>(page), out);
    return out;
}

} // namespace folio::pubdoc

#include "fonts/font_resolver.hpp"

#include <algorithm>
#include <cstdlib>

namespace folio::fonts {

namespace {

    struct LookAlike {
        std::vector<std::string> keywords;
        std::vector<std::string> substitutes;
    };

    // Families that look like the missing one; the first row with a keyword in the name wins.
    const std::vector<LookAlike>& look_alikes()
    {
        static const std::vector<LookAlike> rows {
            { { "courier", "mono", "consol", "typewriter", "lucida console" }, { "Courier New", "Consolas" } },
            { { "script", "brush", "hand", "kristen", "comic", "chalk", "bradley", "vivaldi", "freestyle" },
                { "Segoe Script", "Segoe Print", "Comic Sans MS" } },
            { { "franklin gothic" }, { "Franklin Gothic Medium", "Arial" } },
            { { "gill sans", "tw cen", "myriad", "frutiger", "optima", "trebuchet", "lucida sans" },
                { "Calibri", "Segoe UI", "Arial" } },
            { { "century gothic", "futura", "avant garde", "eras" }, { "Century Gothic", "Verdana", "Segoe UI" } },
            { { "arial", "helvetica", "univers", "swiss", "news gothic" }, { "Arial" } },
            { { "book antiqua", "palatino" }, { "Palatino Linotype", "Times New Roman" } },
            { { "garamond", "goudy", "caslon", "minion", "jenson" }, { "Garamond", "Times New Roman" } },
            { { "rockwell", "elephant", "bodoni", "bookman", "century schoolbook", "clarendon" },
                { "Bookman Old Style", "Georgia", "Cambria", "Times New Roman" } },
            { { "impact", "haettenschweiler", "anton" }, { "Impact" } },
            { { "symbol" }, { "Symbol" } },
            { { "wingdings", "webdings", "dingbat" }, { "Wingdings", "Webdings", "Segoe UI Symbol" } },
        };
        return rows;
    }

    // "baskerville" stands twice; harmless.
    const std::vector<std::string>& serif_keywords()
    {
        static const std::vector<std::string> keywords { "times", "roman", "garamond", "georgia", "serif", "cambria",
            "bodoni", "baskerville", "palatino", "century schoolbook", "caslon", "minion", "goudy", "bookman",
            "book antiqua", "sylfaen", "perpetua", "bell mt", "californian", "constantia", "old style", "elephant",
            "rockwell", "centaur", "footlight", "modern no", "high tower", "bernard", "baskerville", "didot", "jenson",
            "plantin", "sabon" };
        return keywords;
    }

    bool contains_any(const std::string& text, const std::vector<std::string>& keywords)
    {
        return std::any_of(keywords.begin(), keywords.end(),
            [&](const std::string& keyword) { return text.find(keyword) != std::string::npos; });
    }

    // Families with faces from thin to black and condensed ones, for names whose weight or width the look-alikes
    // do not have.
    const std::vector<std::string>& weight_range_families(bool serif)
    {
        static const std::vector<std::string> sans { "Roboto", "Lato", "Open Sans" };
        static const std::vector<std::string> serifs { "EB Garamond", "Noto Serif" };
        return serif ? serifs : sans;
    }

    bool is_serif_name(const std::string& lname)
    {
        return contains_any(lname, serif_keywords()) && lname.find("sans") == std::string::npos;
    }

    std::string ascii_lower(std::string_view text)
    {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return out;
    }

    // The family names that hold `family` at width `width`: condensed and expanded faces often form families of
    // their own ("Liberation Sans Narrow", "Roboto Condensed"), tried before the family itself.
    std::vector<std::string> width_variants(const std::string& family, int width)
    {
        std::vector<std::string> out;
        if (width < WIDTH_NORMAL)
            for (const char* word : { " Condensed", " Narrow", " Cond", " Cn" })
                out.push_back(family + word);
        else if (width > WIDTH_NORMAL)
            for (const char* word : { " Expanded", " Extended", " Wide" })
                out.push_back(family + word);
        out.push_back(family);
        return out;
    }

    struct Found {
        std::string family;
        FaceId face;
        bool narrow = false; // a condensed face, by its width or by its family's name
    };

    // The face of `family` (or of its width variants) for the weight, width and style; with `tolerance` at or above
    // 0, only a face within that many weight units and one width step of them.
    std::optional<Found> query_at(
        const FontDatabase& db, const std::string& family, int weight, int width, FontStyle style, int tolerance)
    {
        for (const std::string& variant : width_variants(family, width)) {
            auto spelled = db.find_family(variant);
            if (!spelled)
                continue;
            auto face = db.query(*spelled, weight, width, style);
            if (!face)
                continue;
            const FaceInfo& info = *db.face(*face);
            // A family named for its width ("Roboto Condensed") has that width, whatever its faces declare.
            const int face_width = variant != family ? width : info.width;
            if (tolerance < 0 || (std::abs(info.weight - weight) <= tolerance && std::abs(face_width - width) <= 13))
                return Found { *spelled, *face, std::min(face_width, info.width) <= 87 };
        }
        return std::nullopt;
    }

    Resolution resolve_uncached(const FontDatabase& db, std::string_view name, bool bold, bool italic)
    {
        const NameStyle words = name_style(name);
        const int weight = bold ? std::max(words.weight, WEIGHT_BOLD) : words.weight;
        const int width = words.width;
        italic = italic || words.italic;
        const FontStyle style = italic ? FontStyle::Italic : FontStyle::Normal;

        auto outcome = [&](const Found& found, float width_factor, bool substituted, FontMatch match) {
            Resolution r { found.family, found.face, width_factor, substituted, weight, width, italic, {}, match };
            r.synthesis = synthesis_for(*db.face(found.face), weight, style);
            // A name asking for a narrow width that found a narrow face needs no compression.
            if (found.narrow || db.face(found.face)->width <= 87)
                r.width_factor = 1.0f;
            return r;
        };

        // An installed family is used as it is, however the document spells it.
        if (auto family = db.find_family(name)) {
            if (auto face = db.query(*family, weight, width, style))
                return outcome({ *family, *face }, 1.0f, false, FontMatch::SameFamily);
        }
        // The family without its weight and width words ("Roboto" for "Roboto Medium"): the same family when it
        // has a face at that weight and width, a replacement (drawn heavier where it lacks the weight) otherwise.
        if (words.base != name) {
            if (auto found = query_at(db, words.base, weight, width, style, 1000)) {
                const FaceInfo& info = *db.face(found->face);
                const bool exact = info.weight == weight;
                return outcome(*found, 1.0f, !exact, exact ? FontMatch::SameFamily : FontMatch::SameStyleClass);
            }
        }

        const Candidates candidates = substitution_candidates(name);
        const bool styled = words.weight != WEIGHT_REGULAR || words.width != WIDTH_NORMAL;
        if (styled) {
            // A heavy, light, condensed or wide name: the first candidate with a face at that weight and width,
            // then families that have every weight; then the same one weight step off.
            for (int tolerance : { 0, 100 }) {
                for (const auto& candidate : candidates.candidates) {
                    if (auto found = query_at(db, candidate.family, weight, width, style, tolerance))
                        return outcome(*found, candidates.width_factor, true,
                            candidate.match == FontMatch::Fallback ? FontMatch::SameStyleClass : candidate.match);
                }
                for (const auto& family : weight_range_families(is_serif_name(ascii_lower(name)))) {
                    if (auto found = query_at(db, family, weight, width, style, tolerance))
                        return outcome(*found, candidates.width_factor, true, FontMatch::SameStyleClass);
                }
            }
        }
        for (const auto& candidate : candidates.candidates) {
            if (auto found = query_at(db, candidate.family, weight, width, style, -1))
                return outcome(*found, candidates.width_factor, true, candidate.match);
        }
        for (const auto& candidate : fallback_families()) {
            if (auto face = db.query(candidate, weight, WIDTH_NORMAL, style))
                return outcome({ *db.find_family(candidate), *face }, 1.0f, true, FontMatch::Fallback);
        }
        if (db.faces().empty())
            return Resolution { "", std::nullopt, 1.0f, true, weight, width, italic, {}, FontMatch::Fallback };
        Resolution first { db.faces().front().primary_family(), FaceId { 0 }, 1.0f, true, weight, width, italic, {},
            FontMatch::Fallback };
        first.synthesis = synthesis_for(db.faces().front(), weight, style);
        return first;
    }

    struct StyleWord {
        const char* word;
        int weight; // 0: not a weight word
        int width; // 0: not a width word
    };

    // Weight and width words as family names carry them, after the family ("Arial Black", "Tw Cen MT Condensed
    // Extra Bold"). "semi", "demi", "extra" and "ultra" join the word after them.
    const std::vector<StyleWord>& style_words()
    {
        static const std::vector<StyleWord> words {
            { "thin", 100, 0 },
            { "hairline", 100, 0 },
            { "extralight", 200, 0 },
            { "ultralight", 200, 0 },
            { "light", 300, 0 },
            { "semilight", 350, 0 },
            { "book", 400, 0 },
            { "regular", 400, 0 },
            { "normal", 400, 0 },
            { "medium", 500, 0 },
            { "semibold", 600, 0 },
            { "demibold", 600, 0 },
            { "demi", 600, 0 },
            { "bold", 700, 0 },
            { "extrabold", 800, 0 },
            { "ultrabold", 800, 0 },
            { "heavy", 900, 0 },
            { "black", 900, 0 },
            { "extrablack", 900, 0 },
            { "ultrablack", 900, 0 },
            { "ultracondensed", 0, 50 },
            { "extracondensed", 0, 62 },
            { "compressed", 0, 62 },
            { "condensed", 0, 75 },
            { "cond", 0, 75 },
            { "narrow", 0, 75 },
            { "semicondensed", 0, 87 },
            { "semiexpanded", 0, 112 },
            { "expanded", 0, 125 },
            { "extended", 0, 125 },
            { "wide", 0, 125 },
            { "extraexpanded", 0, 150 },
            { "ultraexpanded", 0, 200 },
        };
        return words;
    }

    const StyleWord* find_style_word(std::string_view word)
    {
        for (const StyleWord& entry : style_words())
            if (word == entry.word)
                return &entry;
        return nullptr;
    }

} // namespace

NameStyle name_style(std::string_view name)
{
    NameStyle out;
    out.base = std::string(name);
    // Words split at spaces and hyphens, ASCII lower-cased; style words are read from the end of the name.
    struct Word {
        std::string text;
        std::size_t start;
    };
    std::vector<Word> words;
    for (std::size_t i = 0; i < name.size();) {
        while (i < name.size() && (name[i] == ' ' || name[i] == '-' || name[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < name.size() && name[i] != ' ' && name[i] != '-' && name[i] != '\t')
            ++i;
        if (i > start)
            words.push_back({ ascii_lower(name.substr(start, i - start)), start });
    }
    std::size_t kept = words.size();
    bool any = false;
    while (kept > 1) {
        const std::string& last = words[kept - 1].text;
        if (last == "italic" || last == "oblique") {
            out.italic = true;
        } else if (const StyleWord* word = find_style_word(last)) {
            // "Extra Bold": the prefix before the word joins it.
            if (kept > 2) {
                const std::string& before = words[kept - 2].text;
                if (before == "semi" || before == "demi" || before == "extra" || before == "ultra") {
                    if (const StyleWord* joined = find_style_word(before + last)) {
                        word = joined;
                        --kept;
                    }
                }
            }
            if (word->weight)
                out.weight = word->weight;
            if (word->width)
                out.width = word->width;
        } else {
            break;
        }
        any = true;
        --kept;
    }
    if (any) {
        std::size_t end = words[kept - 1].start + words[kept - 1].text.size();
        out.base = std::string(name.substr(0, end));
        // Leading white space of the name stays out of the base as it does of family matching.
        const std::size_t first = out.base.find_first_not_of(" \t");
        out.base = first == std::string::npos ? std::string() : out.base.substr(first);
    }
    return out;
}

Candidates substitution_candidates(std::string_view name)
{
    // Only ASCII letters are lower-cased: the keywords are ASCII.
    const std::string lname = ascii_lower(name);

    Candidates out;
    static const std::vector<std::string> narrow { "cond", "narrow", "compressed", "compact" };
    out.width_factor = contains_any(lname, narrow) ? 0.82f : 1.0f;

    auto add = [&](const std::string& family, FontMatch match) {
        out.families.push_back(family);
        out.candidates.push_back({ family, match });
    };

    // A Windows family that is not installed is best stood in for by its own free counterpart (Carlito for
    // Calibri), before any look-alike; then the counterparts of the family without its weight and width words.
    const std::string trimmed = family_key(name);
    for (const auto& family : free_counterparts(trimmed))
        add(family, metric_compatible(trimmed, family) ? FontMatch::MetricCompatible : FontMatch::SameStyleClass);
    const std::string base = family_key(name_style(name).base);
    if (base != trimmed)
        for (const auto& family : free_counterparts(base))
            add(family, FontMatch::SameStyleClass);

    std::vector<std::string> windows;
    for (const auto& row : look_alikes()) {
        if (contains_any(lname, row.keywords)) {
            windows = row.substitutes;
            break;
        }
    }
    for (const auto& family : with_counterparts(windows))
        add(family, FontMatch::SameStyleClass);
    const std::vector<std::string> trio = is_serif_name(lname)
        ? std::vector<std::string> { "Times New Roman", "Georgia", "Cambria" }
        : std::vector<std::string> { "Arial", "Segoe UI", "Tahoma" };
    for (const auto& family : with_counterparts(trio))
        add(family, FontMatch::Fallback);
    return out;
}

const std::vector<std::string>& fallback_families()
{
    static const std::vector<std::string> families = with_counterparts(
        { "Segoe UI", "Arial", "Yu Gothic", "Microsoft YaHei", "Malgun Gothic", "Microsoft JhengHei", "Segoe UI Symbol",
            "Segoe UI Emoji", "Nirmala UI", "Ebrima", "Leelawadee UI", "Gadugi" });
    return families;
}

std::optional<ResolvedFont> resolve_font(FontResolver& resolver, std::string_view name, bool bold, bool italic)
{
    FontContext& context = resolver.context;
    std::optional<Resolution> outcome = context.cached_resolution(name, bold, italic);
    if (!outcome) {
        // Resolved without holding the cache lock; two threads resolving the same key get the same outcome.
        outcome = resolve_uncached(context.database(), name, bold, italic);
        context.store_resolution(name, bold, italic, *outcome);
    }
    if (!outcome->face_id)
        return std::nullopt;
    if (outcome->substituted && !name.empty()) {
        auto& replaced = resolver.replaced_fonts;
        if (std::find(replaced.begin(), replaced.end(), name) == replaced.end())
            replaced.emplace_back(name);
    }
    ResolvedFont font;
    font.family = outcome->family;
    font.face_id = *outcome->face_id;
    font.width_factor = outcome->width_factor;
    font.substituted = outcome->substituted;
    font.weight = outcome->weight;
    font.width = outcome->width;
    font.italic = outcome->italic;
    font.synthesis = outcome->synthesis;
    font.match = outcome->match;
    font.metrics = context.metrics(font.face_id);
    return font;
}

} // namespace folio::fonts

#include "fonts/font_resolver.hpp"

#include <algorithm>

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
            { { "century gothic", "futura", "avant garde", "eras" }, { "Verdana", "Segoe UI" } },
            { { "arial", "helvetica", "univers", "swiss", "news gothic" }, { "Arial" } },
            { { "book antiqua", "palatino" }, { "Palatino Linotype", "Times New Roman" } },
            { { "garamond", "goudy", "caslon", "minion", "jenson" }, { "Times New Roman" } },
            { { "rockwell", "elephant", "bodoni", "bookman", "century schoolbook", "clarendon" },
                { "Georgia", "Cambria", "Times New Roman" } },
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

    Resolution resolve_uncached(const FontDatabase& db, std::string_view name, bool bold, bool italic)
    {
        const int weight = bold ? WEIGHT_BOLD : WEIGHT_REGULAR;
        const FontStyle style = italic ? FontStyle::Italic : FontStyle::Normal;

        // An installed family is used as it is, however the document spells it.
        if (auto family = db.find_family(name)) {
            if (auto face = db.query(*family, weight, WIDTH_NORMAL, style))
                return { *family, face, 1.0f, false };
        }
        const Candidates candidates = substitution_candidates(name);
        for (const auto& candidate : candidates.families) {
            if (auto face = db.query(candidate, weight, WIDTH_NORMAL, style))
                return { *db.find_family(candidate), face, candidates.width_factor, true };
        }
        for (const auto& candidate : fallback_families()) {
            if (auto face = db.query(candidate, weight, WIDTH_NORMAL, style))
                return { *db.find_family(candidate), face, 1.0f, true };
        }
        if (db.faces().empty())
            return { "", std::nullopt, 1.0f, true };
        return { db.faces().front().primary_family(), FaceId { 0 }, 1.0f, true };
    }

} // namespace

Candidates substitution_candidates(std::string_view name)
{
    // Only ASCII letters are lower-cased: the keywords are ASCII.
    std::string lname(name);
    for (char& c : lname)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);

    Candidates out;
    static const std::vector<std::string> narrow { "cond", "narrow", "compressed", "compact" };
    out.width_factor = contains_any(lname, narrow) ? 0.82f : 1.0f;

    // A Windows family that is not installed is best stood in for by its own free counterpart (Carlito for
    // Calibri), before any look-alike.
    std::string trimmed = family_key(name);
    out.families = free_counterparts(trimmed);

    std::vector<std::string> windows;
    for (const auto& row : look_alikes()) {
        if (contains_any(lname, row.keywords)) {
            windows = row.substitutes;
            break;
        }
    }
    if (contains_any(lname, serif_keywords()) && lname.find("sans") == std::string::npos)
        windows.insert(windows.end(), { "Times New Roman", "Georgia", "Cambria" });
    else
        windows.insert(windows.end(), { "Arial", "Segoe UI", "Tahoma" });
    auto expanded = with_counterparts(windows);
    out.families.insert(out.families.end(), expanded.begin(), expanded.end());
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
    font.metrics = context.metrics(font.face_id);
    return font;
}

} // namespace folio::fonts

#pragma once

#include "fonts/counterparts.hpp"
#include "fonts/font_context.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folio::fonts {

// A resolved font: the face that stands for a document's font name.
struct ResolvedFont {
    std::string family; // the chosen face's family name as the database spells it; what text drawing writes
    FaceId face_id = 0;
    float width_factor = 1.0f; // 0.82 for a missing narrow font: text is compressed horizontally by it
    bool substituted = false; // true when the face is not of the requested family
    FontMetrics metrics;
    // What text drawing asks of the family so that drawing picks this very face: the weight (700 for bold, or the
    // weight word of the name, "Arial Black" 900), the width ("Condensed" 75) and italic.
    int weight = WEIGHT_REGULAR;
    int width = WIDTH_NORMAL;
    bool italic = false;
    Synthesis synthesis; // bold or slant the face lacks, drawn and measured by changing its outlines
    FontMatch match = FontMatch::Fallback;
};

// Resolves font names for one layout and collects the names that had to be replaced, in order of first use,
// without duplicates.
struct FontResolver {
    explicit FontResolver(FontContext& context)
        : context(context)
    {
    }

    FontContext& context;
    std::vector<std::string> replaced_fonts;
};

// The installed face that stands for the font `name` (as a document names it) with the bold and italic flags:
// the family itself when it is installed (trimmed, case-insensitive), else a similar family, else a fallback.
// A replaced non-empty name is added to resolver.replaced_fonts. nullopt only when the database has no face.
std::optional<ResolvedFont> resolve_font(FontResolver& resolver, std::string_view name, bool bold, bool italic);

// The candidate families tried for a name that is not installed, with their width factor (the look-alike rows,
// then the generic serif or sans-serif trio, each Windows family followed by its free counterparts).
struct Candidate {
    std::string family;
    FontMatch match; // what the family is to the name when it is chosen
};
struct Candidates {
    std::vector<std::string> families;
    std::vector<Candidate> candidates; // the same families, each with its kind of match
    float width_factor = 1.0f;
};
Candidates substitution_candidates(std::string_view name);

// The weight and width words at the end of a font name, and the name without them: "Tw Cen MT Condensed Extra
// Bold" is "Tw Cen MT" at weight 800 and width 75; "Arial" is itself at 400 and 100. A trailing "Italic" asks for
// italic. A name made only of such words is kept whole.
struct NameStyle {
    std::string base;
    int weight = WEIGHT_REGULAR;
    int width = WIDTH_NORMAL;
    bool italic = false;
};
NameStyle name_style(std::string_view name);

// The families measure_text falls back to, Windows families each followed by its free counterparts.
const std::vector<std::string>& fallback_families();

} // namespace folio::fonts

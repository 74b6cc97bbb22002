/*
 * Builds the catalogue of installed faces from a fontconfig configuration and answers family and
 * style lookups over it. build_font_database turns each font-set pattern into a FaceInfo with
 * face_from_pattern, ranks it by the top-level font folder holding its file, and sorts the faces
 * into database order before handing them to FontDatabase. The constructor sets each id to the
 * face's position, maps each lower-cased family key to its faces, and picks the names the generic
 * families stand for. query narrows a family's faces by width, then style, then weight with the
 * CSS-style helpers, and breaks the remaining ties by font revision and then by database order.
 */
#include "fonts/font_database.hpp"

#include "fonts/counterparts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

namespace folio::fonts {

namespace {

    bool is_space(unsigned char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    // Windows takes font files by these extensions, exactly in lower or in upper case.
    bool has_font_extension(const std::string& path)
    {
        // The last four bytes are compared exactly, so "font.ttf" and "FONT.TTF" are taken but a
        // mixed-case ".Ttf" is not.
        static const char* const extensions[] = { ".ttf", ".ttc", ".otf", ".otc", ".TTF", ".TTC", ".OTF", ".OTC" };
        if (path.size() < 4)
            return false;
        const char* tail = path.c_str() + path.size() - 4;
        for (const char* ext : extensions)
            if (std::memcmp(tail, ext, 4) == 0)
                return true;
        return false;
    }

    // The best value of `available` for `wanted` by the CSS rules for font-weight: from 400 to 500 the weights up to
    // 500 first, then the lighter ones, then the heavier ones; below 400 the lighter ones first; above 500 the heavier.
    int best_weight(const std::vector<int>& available, int wanted)
    {
        // Smallest weight within the inclusive range [lo, hi], or nullopt when none lies in it;
        // pick_max_in below is its mirror.
        auto pick_min_in = [&](int lo, int hi) -> std::optional<int> {
            std::optional<int> best;
            for (int w : available)
                if (w >= lo && w <= hi && (!best || w < *best))
                    best = w;
            return best;
        };
        auto pick_max_in = [&](int lo, int hi) -> std::optional<int> {
            std::optional<int> best;
            for (int w : available)
                if (w >= lo && w <= hi && (!best || w > *best))
                    best = w;
            return best;
        };
        // Open-ended bounds for the range searches; face weights are clamped to 1..1000, so these
        // cover every value.
        constexpr int LOW = -1000000, HIGH = 1000000;
        // Example: wanted 450 with {300, 500, 700} gives 500. Wanted 400 with {300, 700} finds
        // nothing in 400..500, so the heaviest weight below 400, 300, wins.
        if (wanted >= 400 && wanted <= 500) {
            if (auto w = pick_min_in(wanted, 500))
                return *w;
            if (auto w = pick_max_in(LOW, wanted - 1))
                return *w;
            // Dereferenced without a check: query only passes a non-empty list, and at least one
            // of the three searches then finds a value.
            return *pick_min_in(501, HIGH);
        }
        // Example: wanted 300 with {400, 700} finds nothing at or below 300, so the lightest
        // heavier weight, 400, is taken.
        if (wanted < 400) {
            if (auto w = pick_max_in(LOW, wanted))
                return *w;
            return *pick_min_in(wanted + 1, HIGH);
        }
        // Example: wanted 700 with {400, 600} finds nothing at or above 700, so the heaviest
        // lighter weight, 600, is taken.
        if (auto w = pick_min_in(wanted, HIGH))
            return *w;
        return *pick_max_in(LOW, wanted - 1);
    }

    // font-stretch: for normal or condensed widths the narrower ones are checked first, for expanded the wider ones.
    int best_width(const std::vector<int>& available, int wanted)
    {
        // Example: wanted 100 with {75, 125} gives 75, because narrower widths win at normal.
        // Wanted 125 with {100, 150} gives 150.
        std::optional<int> below, above; // closest at or below, closest above (or at, for expanded)
        for (int w : available) {
            if (wanted <= WIDTH_NORMAL) {
                if (w <= wanted && (!below || w > *below))
                    below = w;
                if (w > wanted && (!above || w < *above))
                    above = w;
            } else {
                if (w >= wanted && (!above || w < *above))
                    above = w;
                if (w < wanted && (!below || w > *below))
                    below = w;
            }
        }
        if (wanted <= WIDTH_NORMAL)
            return below ? *below : *above;
        return above ? *above : *below;
    }

    FontStyle best_style(const std::vector<FontStyle>& available, FontStyle wanted)
    {
        // Fallback orders for each wanted style; an upright request prefers oblique over italic.
        static const FontStyle for_italic[] = { FontStyle::Italic, FontStyle::Oblique, FontStyle::Normal };
        static const FontStyle for_oblique[] = { FontStyle::Oblique, FontStyle::Italic, FontStyle::Normal };
        static const FontStyle for_normal[] = { FontStyle::Normal, FontStyle::Oblique, FontStyle::Italic };
        const FontStyle* order = wanted == FontStyle::Italic ? for_italic
            : wanted == FontStyle::Oblique                   ? for_oblique
                                                             : for_normal;
        for (int i = 0; i < 3; ++i)
            if (std::find(available.begin(), available.end(), order[i]) != available.end())
                return order[i];
        return available.front();
    }

    // The returned pointer belongs to the pattern and stays valid only while the pattern does;
    // nullptr when the object has no string at position n.
    const char* pattern_string(FcPattern* pattern, const char* object, int n = 0)
    {
        FcChar8* value = nullptr;
        if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch)
            return nullptr;
        return reinterpret_cast<const char*>(value);
    }

    // Tries a double first, then an integer, because a pattern may hold these numbers in either
    // type.
    std::optional<double> pattern_number(FcPattern* pattern, const char* object)
    {
        double value = 0;
        if (FcPatternGetDouble(pattern, object, 0, &value) == FcResultMatch)
            return value;
        int whole = 0;
        if (FcPatternGetInteger(pattern, object, 0, &whole) == FcResultMatch)
            return whole;
        return std::nullopt;
    }

    std::optional<FaceInfo> face_from_pattern(FcPattern* pattern)
    {
        FcBool variable = FcFalse;
        // A variable font is listed once as a whole (with ranges of weight and width) and once per named instance;
        // the named instances are the faces.
        if (FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable) == FcResultMatch && variable)
            return std::nullopt;
        const char* file = pattern_string(pattern, FC_FILE);
        if (!file || !has_font_extension(file))
            return std::nullopt;
        FaceInfo face;
        face.file = file;
        int index = 0;
        // A negative or missing index leaves the index at 0.
        if (FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch && index >= 0)
            face.index = static_cast<std::uint32_t>(index);
        // Family names sit at successive positions; the language at the same position belongs to
        // that name, and an empty string stands for a missing language.
        for (int n = 0;; ++n) {
            const char* family = pattern_string(pattern, FC_FAMILY, n);
            if (!family)
                break;
            const char* language = pattern_string(pattern, FC_FAMILYLANG, n);
            face.families.push_back({ family, language ? language : "" });
        }
        // Converts fontconfig's weight scale to the OpenType/CSS scale, then rounds and clamps to
        // 1..1000.
        if (auto weight = pattern_number(pattern, FC_WEIGHT))
            face.weight = std::clamp(static_cast<int>(std::lround(FcWeightToOpenTypeDouble(*weight))), 1, 1000);
        if (auto width = pattern_number(pattern, FC_WIDTH))
            face.width = std::clamp(static_cast<int>(std::lround(*width)), 50, 200);
        // Slants at or above the oblique constant count as oblique, those at or above italic as
        // italic, anything lower as upright.
        if (auto slant = pattern_number(pattern, FC_SLANT))
            face.style = *slant >= FC_SLANT_OBLIQUE ? FontStyle::Oblique
                : *slant >= FC_SLANT_ITALIC         ? FontStyle::Italic
                                                    : FontStyle::Normal;
        int version = 0;
        if (FcPatternGetInteger(pattern, FC_FONTVERSION, 0, &version) == FcResultMatch)
            face.version = version;
        return face;
    }

    // The configured font folders that are not inside another configured folder, in configuration order.
    std::vector<std::string> top_font_folders(FcConfig* config)
    {
        std::vector<std::string> all;
        if (FcStrList* dirs = FcConfigGetFontDirs(config)) {
            while (FcChar8* dir = FcStrListNext(dirs)) {
                std::string path = reinterpret_cast<const char*>(dir);
                // Trailing slashes are stripped, keeping a lone "/", so "/usr/share/fonts/" and
                // "/usr/share/fonts" compare equal below.
                while (path.size() > 1 && path.back() == '/')
                    path.pop_back();
                all.push_back(path);
            }
            FcStrListDone(dirs);
        }
        // Requires a '/' right after the prefix, so "/fonts2" is not inside "/fonts" and nothing
        // is inside "/".
        auto inside = [](const std::string& path, const std::string& folder) {
            return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
                && path[folder.size()] == '/';
        };
        std::vector<std::string> top;
        for (const auto& dir : all) {
            bool nested
                = std::any_of(all.begin(), all.end(), [&](const std::string& other) { return inside(dir, other); });
            // A folder listed twice is kept once, at its first position.
            if (!nested && std::find(top.begin(), top.end(), dir) == top.end())
                top.push_back(dir);
        }
        return top;
    }

} // namespace

const std::string& FaceInfo::primary_family() const
{
    // A static empty string lets a reference be returned for a face with no family names.
    static const std::string empty;
    return families.empty() ? empty : families.front().name;
}

// Example: "  Arial\t" trims to "Arial" and becomes "arial" on the ASCII path, which lower-cases
// only A-Z.
std::string family_key(std::string_view name)
{
    std::size_t begin = 0, end = name.size();
    while (begin < end && is_space(static_cast<unsigned char>(name[begin])))
        ++begin;
    while (end > begin && is_space(static_cast<unsigned char>(name[end - 1])))
        --end;
    std::string trimmed(name.substr(begin, end - begin));
    bool ascii = std::all_of(trimmed.begin(), trimmed.end(), [](unsigned char c) { return c < 0x80; });
    if (ascii) {
        for (char& c : trimmed)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return trimmed;
    }
    // fontconfig lower-cases by the Unicode case-folding table.
    FcChar8* lower = FcStrDowncase(reinterpret_cast<const FcChar8*>(trimmed.c_str()));
    // Should fontconfig return null, the trimmed name is returned without lower-casing.
    if (!lower)
        return trimmed;
    std::string out(reinterpret_cast<const char*>(lower));
    FcStrFree(lower);
    return out;
}

FontDatabase::FontDatabase(std::vector<FaceInfo> faces)
    : m_faces(std::move(faces))
{
    for (std::size_t i = 0; i < m_faces.size(); ++i) {
        auto& face = m_faces[i];
        face.id = static_cast<FaceId>(i);
        for (const auto& family : face.families) {
            auto [it, added] = m_families.try_emplace(family_key(family.name));
            // The first spelling met in database order is the one find_family returns.
            if (added)
                it->second.spelling = family.name;
            // Faces are visited in increasing id order, so checking only the last entry is enough
            // to skip a face carrying the same key twice, for example one name in two languages.
            if (it->second.faces.empty() || it->second.faces.back() != face.id)
                it->second.faces.push_back(face.id);
        }
    }
    // Returns the installed spelling of the Windows family, else of its first installed free
    // counterpart, else the Windows name unchanged.
    auto generic = [&](const std::string& windows) {
        if (auto found = find_family(windows))
            return *found;
        for (const auto& counterpart : free_counterparts(windows))
            if (auto found = find_family(counterpart))
                return *found;
        return windows;
    };
    m_generic.serif = generic("Times New Roman");
    m_generic.sans_serif = generic("Arial");
    m_generic.monospace = generic("Courier New");
    m_generic.cursive = generic("Comic Sans MS");
    m_generic.fantasy = generic("Impact");
}

const FaceInfo* FontDatabase::face(FaceId id) const
{
    // An id at or past the number of faces gives nullptr.
    return id < m_faces.size() ? &m_faces[id] : nullptr;
}

std::optional<std::string> FontDatabase::find_family(std::string_view name) const
{
    auto it = m_families.find(family_key(name));
    if (it == m_families.end())
        return std::nullopt;
    return it->second.spelling;
}

std::optional<FaceId> FontDatabase::query(std::string_view family, int weight, int width, FontStyle style) const
{
    auto it = m_families.find(family_key(family));
    if (it == m_families.end())
        return std::nullopt;
    std::vector<const FaceInfo*> faces;
    for (FaceId id : it->second.faces)
        faces.push_back(&m_faces[id]);

    // Each filter keeps only faces equal to a value chosen from those same faces, so the list
    // never empties. Example: regular and bold at width 100 plus a condensed bold at 75, asked for
    // weight 700, width 100, normal: width keeps the first two and weight keeps the bold.
    auto keep = [&](auto&& good) {
        faces.erase(
            std::remove_if(faces.begin(), faces.end(), [&](const FaceInfo* f) { return !good(*f); }), faces.end());
    };
    std::vector<int> widths;
    for (auto* f : faces)
        widths.push_back(f->width);
    int chosen_width = best_width(widths, width);
    keep([&](const FaceInfo& f) { return f.width == chosen_width; });

    std::vector<FontStyle> styles;
    for (auto* f : faces)
        styles.push_back(f->style);
    FontStyle chosen_style = best_style(styles, style);
    keep([&](const FaceInfo& f) { return f.style == chosen_style; });

    std::vector<int> weights;
    for (auto* f : faces)
        weights.push_back(f->weight);
    int chosen_weight = best_weight(weights, weight);
    keep([&](const FaceInfo& f) { return f.weight == chosen_weight; });

    const FaceInfo* best = faces.front();
    for (auto* f : faces)
        if (f->version > best->version)
            best = f;
    return best->id;
}

std::shared_ptr<const FontDatabase> build_font_database(FcConfig* config)
{
    struct Loaded {
        std::size_t rank;
        FaceInfo face;
    };
    std::vector<Loaded> loaded;
    // A null configuration falls through to an empty database.
    if (config) {
        const auto folders = top_font_folders(config);
        // The index of the first top folder that holds the file; a folder "/" holds every longer
        // path. A file outside every folder gets folders.size().
        auto rank_of = [&](const std::string& file) {
            for (std::size_t i = 0; i < folders.size(); ++i) {
                const auto& folder = folders[i];
                if (file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0
                    && (file[folder.size()] == '/' || folder == "/"))
                    return i;
            }
            return folders.size();
        };
        // A file added to a configuration that already holds it is listed twice; the first listing counts.
        std::set<std::pair<std::string, std::uint32_t>> seen;
        // System fonts are read first, so a file listed in both sets keeps its system listing and
        // folder rank.
        for (FcSetName set : { FcSetSystem, FcSetApplication }) {
            FcFontSet* fonts = FcConfigGetFonts(config, set); // owned by the configuration
            if (!fonts)
                continue;
            for (int i = 0; i < fonts->nfont; ++i) {
                auto face = face_from_pattern(fonts->fonts[i]);
                if (!face || !seen.emplace(face->file, face->index).second)
                    continue;
                // Application fonts all rank after every folder and after system files outside
                // them.
                std::size_t rank = set == FcSetSystem ? rank_of(face->file) : folders.size() + 1;
                loaded.push_back({ rank, std::move(*face) });
            }
        }
    }
    // The set above makes (file, index) unique, so this is a total order and the result does not
    // depend on the order fontconfig lists fonts in.
    std::sort(loaded.begin(), loaded.end(), [](const Loaded& a, const Loaded& b) {
        return std::tie(a.rank, a.face.file, a.face.index) < std::tie(b.rank, b.face.file, b.face.index);
    });
    std::vector<FaceInfo> faces;
    faces.reserve(loaded.size());
    for (auto& l : loaded)
        faces.push_back(std::move(l.face));
    return std::make_shared<const FontDatabase>(std::move(faces));
}

Synthesis synthesis_for(const FaceInfo& face, int weight, FontStyle style)
{
    // Example: a 400 face asked for 700 is emboldened, a 600 face is not. A slant asked of an
    // upright face is synthesised, but an italic face asked for oblique gets none.
    return { weight >= 600 && face.weight < 600, style != FontStyle::Normal && face.style == FontStyle::Normal };
}

} // namespace folio::fonts

#include "theme/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folio::theme {

namespace {

    // Each size the window writes text in, per family.
    constexpr float REGULAR_SIZES[] = { SIZE_SMALL, SIZE_SECONDARY, SIZE_BODY };
    constexpr float SEMIBOLD_SIZES[] = { SIZE_PILL, SIZE_SECONDARY, SIZE_BODY, SIZE_TITLE, SIZE_PRIMARY, SIZE_HEADING };

    std::shared_ptr<const void> characters_of(FcPattern* pattern)
    {
        FcCharSet* set = nullptr;
        if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &set) != FcResultMatch || !set)
            return nullptr;
        return std::shared_ptr<const void>(
            FcCharSetCopy(set), [](const void* s) { FcCharSetDestroy(static_cast<FcCharSet*>(const_cast<void*>(s))); });
    }

    // fontconfig's best face for a pattern, which this takes; the caller destroys the answer.
    FcPattern* best_match(FcPattern* pattern)
    {
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        return found;
    }

    std::optional<FontFace> match(FcPattern* pattern, int* weight_out = nullptr)
    {
        FcPattern* found = best_match(pattern);
        if (!found)
            return std::nullopt;
        std::optional<FontFace> face;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            face = FontFace { reinterpret_cast<const char*>(file), index, characters_of(found) };
        }
        if (weight_out && FcPatternGetInteger(found, FC_WEIGHT, 0, weight_out) != FcResultMatch)
            *weight_out = FC_WEIGHT_REGULAR;
        FcPatternDestroy(found);
        return face;
    }

    // The family fontconfig chose for a generic name, and the file of its regular face.
    std::optional<std::pair<std::string, FontFace>> match_generic(const char* generic)
    {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(generic));
        if (!pattern)
            return std::nullopt;
        FcPattern* found = best_match(pattern);
        if (!found)
            return std::nullopt;
        std::optional<std::pair<std::string, FontFace>> chosen;
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch
            && FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            chosen.emplace(reinterpret_cast<const char*>(family),
                FontFace { reinterpret_cast<const char*>(file), index, characters_of(found) });
        }
        FcPatternDestroy(found);
        return chosen;
    }

    std::optional<FontFace> match_weight(const std::string& family, int weight)
    {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, weight);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        int found_weight = 0;
        auto face = match(pattern, &found_weight);
        // fontconfig always answers with something: only a face of the asked weight counts.
        if (!face || found_weight != weight)
            return std::nullopt;
        return face;
    }

    bool in_ranges(const std::vector<unsigned short>& ranges, unsigned c)
    {
        for (std::size_t i = 0; i + 1 < ranges.size() && ranges[i]; i += 2) {
            if (c >= ranges[i] && c <= ranges[i + 1])
                return true;
        }
        return false;
    }

} // namespace

InterfaceFaces find_interface_faces()
{
    InterfaceFaces faces;
    if (!FcInit())
        return faces;
    auto chosen = match_generic("system-ui");
    if (!chosen)
        chosen = match_generic("sans-serif");
    if (chosen) {
        faces.regular = chosen->second;
        faces.semibold = match_weight(chosen->first, FC_WEIGHT_DEMIBOLD);
        if (!faces.semibold)
            faces.semibold = match_weight(chosen->first, FC_WEIGHT_BOLD);
    }
    for (const char* name : { "Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK KR" }) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPattern* probe = FcPatternDuplicate(pattern);
        auto face = match(pattern);
        // fontconfig substitutes another family when the asked one is missing: check the name.
        FcConfigSubstitute(nullptr, probe, FcMatchPattern);
        FcDefaultSubstitute(probe);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(nullptr, probe, &result);
        FcPatternDestroy(probe);
        bool same_family = false;
        if (found) {
            FcChar8* family = nullptr;
            for (int n = 0; FcPatternGetString(found, FC_FAMILY, n, &family) == FcResultMatch; ++n)
                same_family = same_family || std::string_view(reinterpret_cast<const char*>(family)) == name;
            FcPatternDestroy(found);
        }
        if (face && same_family) {
            faces.cjk.push_back(*face);
            break;
        }
    }
    return faces;
}

const std::vector<unsigned short>& base_glyph_ranges()
{
    static const std::vector<unsigned short> ranges = {
        0x0020,
        0x00FF, // Basic Latin and Latin-1
        0x2013,
        0x2014, // dashes
        0x2018,
        0x201D, // quotation marks
        0x2022,
        0x2022, // bullet
        0x2026,
        0x2026, // the ellipsis of cut labels
        0x20AC,
        0x20AC, // euro sign
        0xFFFD,
        0xFFFD, // replacement character
        0,
    };
    return ranges;
}

bool FontFace::has(unsigned character) const
{
    if (!characters)
        return false;
    return FcCharSetHasChar(static_cast<FcCharSet*>(const_cast<void*>(characters.get())), character);
}

struct InterfaceFonts::Mapped {
    void* data = nullptr;
    std::size_t size = 0;
    std::string file;
    ~Mapped()
    {
        if (data)
            munmap(data, size);
    }
};

InterfaceFonts::InterfaceFonts(InterfaceFaces faces)
    : m_faces(std::move(faces))
{
}

InterfaceFonts::~InterfaceFonts() = default;

const InterfaceFonts::Mapped* InterfaceFonts::mapped(const FontFace& face)
{
    for (auto& entry : m_mapped) {
        if (entry->file == face.file)
            return entry->data ? entry.get() : nullptr;
    }
    // Mapped rather than read: a CJK collection is 20 MB and is shared by every size built from it.
    auto entry = std::make_unique<Mapped>();
    entry->file = face.file;
    int fd = ::open(face.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info { };
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void* data = mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                entry->data = data;
                entry->size = std::size_t(info.st_size);
            }
        }
        ::close(fd);
    }
    m_mapped.push_back(std::move(entry));
    return m_mapped.back()->data ? m_mapped.back().get() : nullptr;
}

namespace {

    // Adds a face from a mapped file without a copy. ImGui copies font data it does not own (20 MB for each size
    // of a CJK collection), so the face is handed over as owned, which skips the copy, and taken back at once, so
    // that the atlas never frees the mapping.
    ImFont* add_mapped(ImFontAtlas& atlas, const void* data, std::size_t size, float pixels, ImFontConfig config,
        const unsigned short* ranges)
    {
        config.FontDataOwnedByAtlas = true;
        ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<void*>(data), int(size), pixels, &config, ranges);
        if (!atlas.ConfigData.empty())
            atlas.ConfigData.back().FontDataOwnedByAtlas = false;
        return font;
    }

} // namespace

void InterfaceFonts::add_family(ImFontAtlas& atlas, Family family, float size, const unsigned short* ranges)
{
    float pixels = std::round(size * m_pixels_per_point * 2) / 2;
    ImFont* font = nullptr;
    const std::optional<FontFace>& wanted
        = family == Family::Semibold && m_faces.semibold ? m_faces.semibold : m_faces.regular;
    if (wanted) {
        if (const Mapped* file = mapped(*wanted)) {
            ImFontConfig config;
            config.FontNo = wanted->index;
            font = add_mapped(atlas, file->data, file->size, pixels, config, ranges);
        }
    }
    bool from_face = font != nullptr;
    if (!font) {
        // ImGui's own font is the last resort; it has only the Latin characters.
        ImFontConfig config;
        config.SizePixels = pixels;
        font = atlas.AddFontDefault(&config);
    }
    // The CJK face is costly to open (a 20 MB collection, once per size): it is merged in only for characters the
    // interface face lacks. ImGui's own font lacks everything beyond Latin-1. A merged face never replaces a glyph
    // the interface face has, so merging on doubt costs time only.
    bool lacking
        = std::any_of(m_extra.begin(), m_extra.end(), [&](unsigned c) { return !from_face || !wanted->has(c); });
    if (lacking) {
        for (const FontFace& face : m_faces.cjk) {
            const Mapped* file = mapped(face);
            if (!file)
                continue;
            ImFontConfig config;
            config.FontNo = face.index;
            config.MergeMode = true;
            add_mapped(atlas, file->data, file->size, pixels, config, ranges);
        }
    }
    m_built.push_back({ family, size, font });
}

void InterfaceFonts::build(ImFontAtlas& atlas, float pixels_per_point)
{
    m_pixels_per_point = std::clamp(pixels_per_point, 0.5f, 8.f);
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    atlas.TexDesiredWidth = 2048;
    m_built.clear();

    m_ranges = base_glyph_ranges();
    m_ranges.pop_back();
    for (unsigned c : m_extra) {
        m_ranges.push_back(static_cast<unsigned short>(c));
        m_ranges.push_back(static_cast<unsigned short>(c));
    }
    m_ranges.push_back(0);

    for (float size : REGULAR_SIZES)
        add_family(atlas, Family::Regular, size, m_ranges.data());
    for (float size : SEMIBOLD_SIZES)
        add_family(atlas, Family::Semibold, size, m_ranges.data());
    atlas.Build();
    m_rebuild_due = false;
}

ImFont* InterfaceFonts::font(Family family, float size) const
{
    ImFont* best = nullptr;
    float distance = 1e9f;
    for (const Built& built : m_built) {
        if (built.family != family)
            continue;
        float d = std::fabs(built.size - size);
        if (d < distance) {
            distance = d;
            best = built.font;
        }
    }
    return best;
}

bool InterfaceFonts::need_text(std::string_view text)
{
    const char* at = text.data();
    const char* end = text.data() + text.size();
    const auto& base = base_glyph_ranges();
    while (at < end) {
        unsigned c = 0;
        int length = ImTextCharFromUtf8(&c, at, end);
        if (length <= 0)
            break;
        at += length;
        // ImGui is built with 16-bit characters: beyond the first plane there is nothing to add.
        if (c > 0xFFFF || c < 0x20 || in_ranges(base, c))
            continue;
        if (m_extra.insert(c).second)
            m_rebuild_due = true;
    }
    return m_rebuild_due;
}

} // namespace folio::theme

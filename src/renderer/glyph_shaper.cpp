#include "renderer/glyph_shaper.hpp"

#include <algorithm>
#include <cairo-ft.h>
#include <ft2build.h>
#include <hb.h>
#include FT_FREETYPE_H

namespace folio::renderer {

// One FreeType library for the shaper's faces. Creating and destroying faces changes the library's list of faces,
// so those calls take the lock; cairo locks each face itself while it reads glyphs.
struct GlyphShaper::Library {
    Library()
    {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~Library()
    {
        if (library)
            FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    std::mutex mutex;
};

struct GlyphShaper::Face {
    ~Face()
    {
        if (hb)
            hb_font_destroy(hb);
    }
    hb_font_t* hb = nullptr;
    std::shared_ptr<cairo_font_face_t> cairo;
    unsigned upem = 1000;
    // The face drawn emboldened, slanted or both (indexed by bold + 2 x oblique; 0 is `cairo`), made on first use.
    // Each has a FreeType face of its own: cairo keeps one font face per FreeType face and load flags, so
    // synthesis set on a shared one would change the plain face too.
    mutable std::shared_ptr<cairo_font_face_t> synthetic[4];
};

namespace {

    // Keeps a FreeType face, its file's bytes and its library alive for as long as cairo keeps the font face, which
    // may be longer than the shaper: cairo caches font faces of its own accord.
    struct FreeTypeFace {
        std::shared_ptr<GlyphShaper::Library> library;
        std::shared_ptr<const fonts::FontFile> file;
        FT_Face face = nullptr;
    };

    const cairo_user_data_key_t FREETYPE_FACE_KEY {};

    void release_freetype_face(void* data)
    {
        auto* holder = static_cast<FreeTypeFace*>(data);
        {
            std::lock_guard lock(holder->library->mutex);
            FT_Done_Face(holder->face);
        }
        delete holder;
    }

    void release_file(void* data)
    {
        delete static_cast<std::shared_ptr<const fonts::FontFile>*>(data);
    }

    // A cairo face drawing `ft_face` (which it takes over, with the file bytes it reads) with the synthesis flags;
    // null when cairo refuses it.
    std::shared_ptr<cairo_font_face_t> cairo_face_of(const std::shared_ptr<GlyphShaper::Library>& library,
        const std::shared_ptr<const fonts::FontFile>& file, FT_Face ft_face, unsigned synthesis)
    {
        auto* holder = new FreeTypeFace { library, file, ft_face };
        cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(ft_face, FT_LOAD_NO_HINTING);
        if (cairo_font_face_set_user_data(cairo_face, &FREETYPE_FACE_KEY, holder, release_freetype_face)
            != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(cairo_face);
            release_freetype_face(holder);
            return nullptr;
        }
        if (synthesis)
            cairo_ft_font_face_set_synthesize(cairo_face, synthesis);
        return std::shared_ptr<cairo_font_face_t>(cairo_face, FontFaceRelease {});
    }

    struct Character {
        char32_t code;
        std::uint32_t offset; // byte offset in the text
        std::uint32_t length;
    };

    // Decodes UTF-8; a malformed byte counts as one U+FFFD.
    std::vector<Character> decode(std::string_view text)
    {
        std::vector<Character> characters;
        characters.reserve(text.size());
        std::size_t i = 0;
        while (i < text.size()) {
            const auto lead = static_cast<unsigned char>(text[i]);
            std::uint32_t length = lead < 0x80 ? 1
                : (lead >> 5) == 6             ? 2
                : (lead >> 4) == 14            ? 3
                : (lead >> 3) == 30            ? 4
                                               : 0;
            char32_t code = 0xfffd;
            if (length == 0 || i + length > text.size()) {
                length = 1;
            } else {
                code = length == 1 ? lead : lead & (0x7f >> length);
                for (std::uint32_t k = 1; k < length; ++k) {
                    const auto next = static_cast<unsigned char>(text[i + k]);
                    if ((next & 0xc0) != 0x80) {
                        code = 0xfffd;
                        length = 1;
                        break;
                    }
                    code = (code << 6) | (next & 0x3f);
                }
            }
            characters.push_back({ code, static_cast<std::uint32_t>(i), length });
            i += length;
        }
        return characters;
    }

    // cairo refuses text holding surrogates, non-characters or values beyond Unicode, and a refusal puts the whole
    // context in an error state; such text is drawn as glyphs only.
    bool cairo_accepts(const std::vector<Character>& characters)
    {
        return std::all_of(characters.begin(), characters.end(), [](const Character& c) {
            const char32_t v = c.code;
            return v < 0x110000 && (v & 0xfffff800) != 0xd800 && (v < 0xfdd0 || v > 0xfdef) && (v & 0xfffe) != 0xfffe;
        });
    }

    fonts::FontStyle font_style(FontStyle style)
    {
        switch (style) {
        case FontStyle::Italic:
            return fonts::FontStyle::Italic;
        case FontStyle::Oblique:
            return fonts::FontStyle::Oblique;
        default:
            return fonts::FontStyle::Normal;
        }
    }

    // Groups the glyphs into the clusters cairo wants. `starts` holds each glyph's cluster (its first byte in `text`),
    // in the order the glyphs are given, which must be the text's order: cairo checks clusters from the front of the
    // text whatever their direction, and a refusal would spoil the whole page. False, with no clusters, when the
    // clusters do not cover the text once in order (the run is then drawn as glyphs only).
    bool make_clusters(
        const std::vector<std::uint32_t>& starts, std::string_view text, std::vector<cairo_text_cluster_t>& clusters)
    {
        clusters.clear();
        if (starts.empty() || starts.front() != 0 || !std::is_sorted(starts.begin(), starts.end())
            || starts.back() >= text.size())
            return false;
        for (std::size_t i = 0; i < starts.size();) {
            std::size_t j = i;
            while (j < starts.size() && starts[j] == starts[i])
                ++j;
            const std::uint32_t end = j < starts.size() ? starts[j] : static_cast<std::uint32_t>(text.size());
            // A cluster must begin on a character, never inside one.
            if ((static_cast<unsigned char>(text[starts[i]]) & 0xc0) == 0x80) {
                clusters.clear();
                return false;
            }
            clusters.push_back({ static_cast<int>(end - starts[i]), static_cast<int>(j - i) });
            i = j;
        }
        return true;
    }

} // namespace

GlyphShaper::GlyphShaper(std::shared_ptr<fonts::FontContext> fonts, std::size_t kept_bytes)
    : m_fonts(std::move(fonts))
    , m_library(std::make_shared<Library>())
    , m_kept_capacity(kept_bytes)
{
}

GlyphShaper::~GlyphShaper() = default;

const GlyphShaper::Face* GlyphShaper::face(fonts::FaceId id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_faces.find(id);
    if (found != m_faces.end())
        return found->second.get();
    std::unique_ptr<Face> made;
    const fonts::FaceInfo* info = m_fonts->database().face(id);
    std::shared_ptr<const fonts::FontFile> file = info ? m_fonts->font_file(id) : nullptr;
    if (file && m_library->library) {
        FT_Face ft_face = nullptr;
        FT_Error error;
        {
            std::lock_guard library_lock(m_library->mutex);
            error = FT_New_Memory_Face(m_library->library, file->data(), static_cast<FT_Long>(file->size()),
                static_cast<FT_Long>(info->index), &ft_face);
        }
        if (error == 0) {
            if (auto cairo_face = cairo_face_of(m_library, file, ft_face, 0)) {
                made = std::make_unique<Face>();
                made->cairo = std::move(cairo_face);
                hb_blob_t* blob
                    = hb_blob_create(reinterpret_cast<const char*>(file->data()), static_cast<unsigned>(file->size()),
                        HB_MEMORY_MODE_READONLY, new std::shared_ptr<const fonts::FontFile>(file), release_file);
                hb_face_t* hb_face = hb_face_create(blob, info->face_index());
                hb_blob_destroy(blob);
                made->upem = std::max(1u, hb_face_get_upem(hb_face));
                made->hb = hb_font_create(hb_face);
                hb_face_destroy(hb_face);
                hb_font_set_scale(made->hb, static_cast<int>(made->upem), static_cast<int>(made->upem));
                if (const unsigned instance = info->index >> 16; instance > 0)
                    hb_font_set_var_named_instance(made->hb, instance - 1);
                hb_font_make_immutable(made->hb);
            }
        }
    }
    return m_faces.emplace(id, std::move(made)).first->second.get();
}

std::shared_ptr<cairo_font_face_t> GlyphShaper::synthetic_face(
    const Face& face, fonts::FaceId id, fonts::Synthesis synthesis) const
{
    const int slot = (synthesis.bold ? 1 : 0) + (synthesis.oblique ? 2 : 0);
    if (slot == 0)
        return face.cairo;
    std::lock_guard lock(m_mutex);
    if (face.synthetic[slot])
        return face.synthetic[slot];
    const fonts::FaceInfo* info = m_fonts->database().face(id);
    std::shared_ptr<const fonts::FontFile> file = info ? m_fonts->font_file(id) : nullptr;
    std::shared_ptr<cairo_font_face_t> made;
    if (file && m_library->library) {
        FT_Face ft_face = nullptr;
        FT_Error error;
        {
            std::lock_guard library_lock(m_library->mutex);
            error = FT_New_Memory_Face(m_library->library, file->data(), static_cast<FT_Long>(file->size()),
                static_cast<FT_Long>(info->index), &ft_face);
        }
        if (error == 0)
            made = cairo_face_of(m_library, file, ft_face,
                (synthesis.bold ? CAIRO_FT_SYNTHESIZE_BOLD : 0)
                    | (synthesis.oblique ? CAIRO_FT_SYNTHESIZE_OBLIQUE : 0));
    }
    // A face that cannot be opened again is drawn plain.
    face.synthetic[slot] = made ? made : face.cairo;
    return face.synthetic[slot];
}

std::optional<fonts::FaceId> GlyphShaper::select_face(
    const std::vector<std::string>& families, int weight, FontStyle style, int stretch) const
{
    const fonts::FontDatabase& database = m_fonts->database();
    const fonts::GenericFamilies& generic = database.generic_families();
    for (const std::string& family : families) {
        const std::string* name = &family;
        if (family == "serif")
            name = &generic.serif;
        else if (family == "sans-serif")
            name = &generic.sans_serif;
        else if (family == "monospace")
            name = &generic.monospace;
        else if (family == "cursive")
            name = &generic.cursive;
        else if (family == "fantasy")
            name = &generic.fantasy;
        if (auto id = database.query(*name, weight, stretch, font_style(style)))
            return id;
    }
    // A family that is not installed is drawn with the first fallback face, else the first face of all.
    if (!m_fonts->fallback_faces().empty())
        return m_fonts->fallback_faces().front();
    if (!database.faces().empty())
        return database.faces().front().id;
    return std::nullopt;
}

namespace {

    // Everything of a text element that shaping reads: its text, fonts, size and place.
    std::string shaping_key(const Text& text)
    {
        std::string key;
        key.reserve(text.text.size() + 64);
        auto append = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
        append(text.x);
        append(text.y);
        append(text.size);
        append(text.weight);
        append(text.stretch);
        append(text.style);
        append(text.families.size());
        for (const std::string& family : text.families) {
            append(family.size());
            key += family;
        }
        key += text.text;
        return key;
    }

    std::size_t runs_bytes(const std::string& key, const std::vector<GlyphRun>& runs)
    {
        std::size_t bytes = key.capacity() + runs.capacity() * sizeof(GlyphRun) + 64;
        for (const GlyphRun& run : runs)
            bytes += run.utf8.capacity() + run.glyphs.capacity() * sizeof(cairo_glyph_t)
                + run.clusters.capacity() * sizeof(cairo_text_cluster_t);
        return bytes;
    }

} // namespace

std::vector<GlyphRun> GlyphShaper::shape(const Text& text) const
{
    if (m_kept_capacity == 0)
        return shape_now(text);
    std::string key = shaping_key(text);
    {
        std::lock_guard lock(m_kept_mutex);
        if (auto found = m_kept.find(key); found != m_kept.end())
            return *found->second;
    }
    auto runs = std::make_shared<const std::vector<GlyphRun>>(shape_now(text));
    const std::size_t bytes = runs_bytes(key, *runs);
    std::unordered_map<std::string, std::shared_ptr<const std::vector<GlyphRun>>> dropped; // freed outside the lock
    {
        std::lock_guard lock(m_kept_mutex);
        if (m_kept_bytes + bytes > m_kept_capacity) {
            // Full: start again (pages drawn again soon are shaped again once).
            dropped.swap(m_kept);
            m_kept_bytes = 0;
        }
        if (bytes <= m_kept_capacity && m_kept.emplace(std::move(key), runs).second)
            m_kept_bytes += bytes;
    }
    return *runs;
}

std::vector<GlyphRun> GlyphShaper::shape_now(const Text& text) const
{
    std::vector<GlyphRun> runs;
    const auto primary_id = select_face(text.families, text.weight, text.style, text.stretch);
    if (!primary_id)
        return runs;
    const Face* primary = face(*primary_id);
    if (!primary)
        return runs;
    // What the face lacks of the weight and style asked is drawn by changing its outlines, as layout measured it.
    const fonts::Synthesis synthesis
        = fonts::synthesis_for(*m_fonts->database().face(*primary_id), text.weight, font_style(text.style));
    const std::shared_ptr<cairo_font_face_t> primary_cairo = synthetic_face(*primary, *primary_id, synthesis);
    const std::vector<Character> characters = decode(text.text);
    const bool keep_text = cairo_accepts(characters);

    // Each character goes to the primary face when it has a glyph for it, else to the first fallback face that has
    // one, as the layout measured it; marks stay with the character before them.
    std::vector<const Face*> chosen(characters.size(), primary);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    for (std::size_t i = 0; i < characters.size(); ++i) {
        hb_codepoint_t glyph;
        const char32_t code = characters[i].code;
        if (hb_font_get_nominal_glyph(primary->hb, code, &glyph))
            continue;
        if (i > 0 && hb_unicode_general_category(unicode, code) == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK) {
            chosen[i] = chosen[i - 1];
            continue;
        }
        for (fonts::FaceId id : m_fonts->fallback_faces()) {
            const Face* fallback = face(id);
            if (fallback && hb_font_get_nominal_glyph(fallback->hb, code, &glyph)) {
                chosen[i] = fallback;
                break;
            }
        }
    }

    // Each run is also one script, so that right-to-left words are shaped right to left without turning the
    // left-to-right words beside them around; runs are placed in text order. Characters common to all scripts
    // (spaces, digits, punctuation) and marks join the script around them; between a right-to-left and a
    // left-to-right script they join the left-to-right one, so that the space between the two stays between them.
    std::vector<hb_script_t> scripts(characters.size(), HB_SCRIPT_COMMON);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const hb_script_t script = hb_unicode_script(unicode, characters[i].code);
        if (script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN)
            scripts[i] = script;
    }
    auto backward
        = [](hb_script_t script) { return HB_DIRECTION_IS_BACKWARD(hb_script_get_horizontal_direction(script)); };
    for (std::size_t i = 0; i < characters.size();) {
        if (scripts[i] != HB_SCRIPT_COMMON) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < characters.size() && scripts[j] == HB_SCRIPT_COMMON)
            ++j;
        const hb_script_t before = i > 0 ? scripts[i - 1] : HB_SCRIPT_COMMON;
        const hb_script_t after = j < characters.size() ? scripts[j] : HB_SCRIPT_COMMON;
        hb_script_t joined = before;
        if (before == HB_SCRIPT_COMMON || (backward(before) && after != HB_SCRIPT_COMMON && !backward(after)))
            joined = after;
        std::fill(scripts.begin() + std::ptrdiff_t(i), scripts.begin() + std::ptrdiff_t(j), joined);
        i = j;
    }

    double pen_x = 0, pen_y = 0;
    hb_buffer_t* buffer = hb_buffer_create();
    for (std::size_t first = 0; first < characters.size();) {
        std::size_t last = first;
        while (last < characters.size() && chosen[last] == chosen[first] && scripts[last] == scripts[first])
            ++last;
        const Face* run_face = chosen[first];
        const std::uint32_t start = characters[first].offset;
        const std::uint32_t end = characters[last - 1].offset + characters[last - 1].length;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf8(
            buffer, text.text.data(), static_cast<int>(text.text.size()), start, static_cast<int>(end - start));
        if (scripts[first] != HB_SCRIPT_COMMON) {
            hb_buffer_set_script(buffer, scripts[first]);
            hb_buffer_set_direction(buffer, hb_script_get_horizontal_direction(scripts[first]));
        }
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(run_face->hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
        const double scale = text.size / run_face->upem;
        GlyphRun run;
        const bool own = run_face == primary;
        run.face = own ? primary_cairo : run_face->cairo;
        const double widen = own && synthesis.bold ? fonts::SYNTHETIC_BOLD_ADVANCE * text.size : 0.0;
        run.size = text.size;
        run.glyphs.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            run.glyphs.push_back({ infos[i].codepoint, text.x + pen_x + positions[i].x_offset * scale,
                text.y - pen_y - positions[i].y_offset * scale });
            pen_x += positions[i].x_advance * scale + (positions[i].x_advance != 0 ? widen : 0.0);
            pen_y += positions[i].y_advance * scale;
        }
        if (keep_text) {
            // Right-to-left runs come out in visual order; each glyph has its own position, so putting them back
            // into text order changes nothing drawn and gives cairo its clusters front to back.
            std::vector<std::uint32_t> starts(count);
            for (unsigned i = 0; i < count; ++i)
                starts[i] = infos[i].cluster - start;
            if (HB_DIRECTION_IS_BACKWARD(hb_buffer_get_direction(buffer))) {
                std::reverse(starts.begin(), starts.end());
                std::reverse(run.glyphs.begin(), run.glyphs.end());
            }
            run.utf8.assign(text.text, start, end - start);
            if (!make_clusters(starts, run.utf8, run.clusters))
                run.utf8.clear();
        }
        runs.push_back(std::move(run));
        first = last;
    }
    hb_buffer_destroy(buffer);
    return runs;
}

} // namespace folio::renderer

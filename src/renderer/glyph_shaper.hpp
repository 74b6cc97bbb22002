#pragma once

#include "fonts/font_context.hpp"
#include "renderer/painter.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace folio::renderer {

// Draws text elements with the installed faces of the shared font state: the family, weight and style of an element
// select the face by the same query that font resolution used, so the glyphs drawn are those the layout measured.
// Characters the face lacks are drawn with the first fallback face that has them, as the layout measured them.
// Text is shaped with HarfBuzz (kerning and the face's default features on) and drawn through cairo's FreeType
// faces. The faces opened are kept for the life of the shaper; share one shaper between threads.
//
// With kept_bytes above zero the shaper keeps the runs it made, up to about that many bytes, and hands them out again
// for the same text, font and place: a page drawn again (a zoom step, a thumbnail) is not shaped again. Worth it
// where pages are drawn more than once (the window), not in a conversion that draws each page once.
inline constexpr std::size_t VIEWER_KEPT_SHAPING_BYTES = std::size_t(16) << 20; // some thousands of text lines

class GlyphShaper final : public TextShaper {
public:
    explicit GlyphShaper(std::shared_ptr<fonts::FontContext> fonts, std::size_t kept_bytes = 0);
    ~GlyphShaper() override;
    GlyphShaper(const GlyphShaper&) = delete;
    GlyphShaper& operator=(const GlyphShaper&) = delete;

    std::vector<GlyphRun> shape(const Text& text) const override;

    // The face that draws text of these families, weight and style; nullopt when the database has no face at all.
    std::optional<fonts::FaceId> select_face(
        const std::vector<std::string>& families, int weight, FontStyle style, int stretch = 100) const;

    const std::shared_ptr<fonts::FontContext>& fonts() const { return m_fonts; }

    struct Library; // the FreeType library of the shaper's faces

private:
    struct Face;
    // The opened face, or null when its data cannot be read. Opened on first use.
    const Face* face(fonts::FaceId id) const;
    // The face's cairo face drawn with the synthesis; the plain one when there is none to draw.
    std::shared_ptr<cairo_font_face_t> synthetic_face(
        const Face& face, fonts::FaceId id, fonts::Synthesis synthesis) const;

    std::vector<GlyphRun> shape_now(const Text& text) const;

    std::shared_ptr<fonts::FontContext> m_fonts;
    std::shared_ptr<Library> m_library;
    mutable std::mutex m_mutex;
    mutable std::unordered_map<fonts::FaceId, std::unique_ptr<Face>> m_faces;
    // Runs already made, by everything of a text element that shaping reads (see shape()).
    const std::size_t m_kept_capacity;
    mutable std::mutex m_kept_mutex;
    mutable std::unordered_map<std::string, std::shared_ptr<const std::vector<GlyphRun>>> m_kept;
    mutable std::size_t m_kept_bytes = 0;
};

} // namespace folio::renderer

#pragma once

#include "fonts/font_context.hpp"
#include "renderer/painter.hpp"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace folio::renderer {

// Draws text elements with the installed faces of the shared font state: the family, weight and style of an element
// select the face by the same query that font resolution used, so the glyphs drawn are those the layout measured.
// Characters the face lacks are drawn with the first fallback face that has them, as the layout measured them.
// Text is shaped with HarfBuzz (kerning and the face's default features on) and drawn through cairo's FreeType
// faces. The faces opened are kept for the life of the shaper; share one shaper between threads.
class GlyphShaper final : public TextShaper {
public:
    explicit GlyphShaper(std::shared_ptr<fonts::FontContext> fonts);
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

    std::shared_ptr<fonts::FontContext> m_fonts;
    std::shared_ptr<Library> m_library;
    mutable std::mutex m_mutex;
    mutable std::unordered_map<fonts::FaceId, std::unique_ptr<Face>> m_faces;
};

} // namespace folio::renderer

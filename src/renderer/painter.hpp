#pragma once

#include "core/result.hpp"
#include "renderer/display_list.hpp"

#include <memory>
#include <string>
#include <vector>

namespace folio::renderer {

struct FontFaceRelease {
    void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
};

// Glyphs of one face, placed in the text element's user space, in text order, with the clusters that tie them to the
// UTF-8 text (front to back) so that vector output keeps the text searchable. Without clusters the run is drawn as
// glyphs only.
struct GlyphRun {
    std::shared_ptr<cairo_font_face_t> face;
    double size = 0;
    std::string utf8;
    std::vector<cairo_glyph_t> glyphs;
    std::vector<cairo_text_cluster_t> clusters;
};

// Turns a text element into positioned glyphs. Implementations are safe to call from several threads at once.
class TextShaper {
public:
    virtual ~TextShaper() = default;
    // The runs that draw text.text at (text.x, text.y) with its font; empty when nothing can be drawn.
    virtual std::vector<GlyphRun> shape(const Text& text) const = 0;
};

// Where the drawing goes: pixels (image surfaces) or vector output (PDF), which keeps pictures unpadded so that JPEG
// pictures are embedded as they are.
enum class Target { Pixels, Vector };

struct PaintOptions {
    const TextShaper* text = nullptr; // text is left out when null
    Target target = Target::Pixels;
    // Drawn in place of the list's own pictures when given: as many, in the same order (vector output hands its own
    // surfaces for the pictures of a shared list this way).
    const std::vector<Picture>* pictures = nullptr;
    // The target holds opaque white and nothing else (a fresh page): shapes filled with opaque white, and nothing
    // else, before anything else is drawn change no pixel and are left out (every page scene starts with one).
    bool over_white = false;
};

// Draws the display list onto cr in the scene's user units, as cr's current transform maps them. Draws over what is
// there (no background). Leaves cr's state as it found it. Returns an error text when cairo fails (out of memory);
// elements with singular transforms or empty bounding boxes are skipped, as SVG leaves them out.
Result<void> paint_scene(cairo_t* cr, const DisplayList& list, const PaintOptions& options = {});

} // namespace folio::renderer

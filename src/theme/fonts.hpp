#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;

// The interface fonts: the desktop's own family from fontconfig, its semibold face, and Noto Sans CJK for Japanese,
// Chinese and Korean names. Every text size the window uses is drawn from its own face at the screen's pixel size,
// so text is sharp at any scale.
namespace folio::theme {

enum class Family { Regular, Semibold };

// Text sizes in points.
constexpr float SIZE_BODY = 14.5f;
constexpr float SIZE_BUTTON = 14.5f;
constexpr float SIZE_SMALL = 12.f;
constexpr float SIZE_HEADING = 20.f;
constexpr float SIZE_TITLE = 15.f; // the viewer bar's title
constexpr float SIZE_PRIMARY = 15.5f; // primary buttons
constexpr float SIZE_SECONDARY = 12.5f; // secondary lines, the footer
constexpr float SIZE_PILL = 12.f; // pills and chips

struct FontFace {
    std::string file;
    int index = 0; // the face inside a collection
    // The characters the face has, as fontconfig knows them; absent when unknown (then taken as having none, so that
    // other faces are merged in for whatever it may lack).
    std::shared_ptr<const void> characters;

    bool has(unsigned character) const;
};

// What fontconfig offers for the interface: each part absent when nothing fits.
struct InterfaceFaces {
    std::optional<FontFace> regular; // the match for "system-ui", else "sans-serif"
    std::optional<FontFace> semibold; // the same family at weight 600, else bold
    std::vector<FontFace> cjk; // Noto Sans CJK (JP, else SC, else KR): one face has every CJK character
};

// Asks fontconfig (the process's default configuration).
InterfaceFaces find_interface_faces();

// The characters every atlas holds: Latin-1 and the punctuation the window writes. Everything else (other Latin
// letters, Greek, Cyrillic, CJK) is added when a text needs it, so that start-up draws a few hundred glyphs per
// size instead of thousands. Zero-terminated pairs as ImGui takes them.
const std::vector<unsigned short>& base_glyph_ranges();

// The fonts in ImGui's atlas. Characters outside the base ranges are added on demand: `need_text` notes those a
// text lacks, and the next `rebuild` (between frames) draws them into the atlas. Text drawn before that shows
// ImGui's replacement character for one frame.
class InterfaceFonts {
public:
    explicit InterfaceFonts(InterfaceFaces faces);
    ~InterfaceFonts();
    InterfaceFonts(const InterfaceFonts&) = delete;
    InterfaceFonts& operator=(const InterfaceFonts&) = delete;

    // Fills the atlas (cleared first) at `pixels_per_point` pixels for each point of text and builds it. The caller
    // uploads the atlas texture afterwards.
    void build(ImFontAtlas& atlas, float pixels_per_point);

    // The face of the family nearest to `size` points (each size the window uses is built exactly).
    ImFont* font(Family family, float size) const;

    // Notes the characters of the UTF-8 text that the fonts were not built with. True when a rebuild is now due.
    bool need_text(std::string_view text);
    bool rebuild_due() const { return m_rebuild_due; }
    float pixels_per_point() const { return m_pixels_per_point; }

    // Characters beyond the base ranges that the atlas holds or will hold after the next rebuild.
    std::size_t extra_characters() const { return m_extra.size(); }

private:
    struct Mapped;
    struct Built {
        Family family;
        float size;
        ImFont* font;
    };

    const Mapped* mapped(const FontFace& face);
    void add_family(ImFontAtlas& atlas, Family family, float size, const unsigned short* ranges);

    InterfaceFaces m_faces;
    std::vector<std::unique_ptr<Mapped>> m_mapped; // font files mapped once, shared by every size
    std::vector<Built> m_built;
    std::set<unsigned> m_extra; // characters asked for beyond the base ranges
    std::vector<unsigned short> m_ranges; // the ranges of the last build
    float m_pixels_per_point = 1;
    bool m_rebuild_due = false;
};

} // namespace folio::theme

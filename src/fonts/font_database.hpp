#pragma once

#include <cstdint>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace folio::fonts {

// Identifies one face of a FontDatabase for the life of the process: its position in the database.
using FaceId = std::uint32_t;

enum class FontStyle { Normal, Italic, Oblique };

// Font weights on the CSS scale.
constexpr int WEIGHT_REGULAR = 400;
constexpr int WEIGHT_BOLD = 700;
// Font widths as CSS font-stretch percentages (fontconfig uses the same numbers).
constexpr int WIDTH_NORMAL = 100;

struct FamilyName {
    std::string name; // as the face's naming table spells it (UTF-8)
    std::string language; // e.g. "en", "ja"; empty when unknown
};

// One installed face.
struct FaceInfo {
    FaceId id = 0;
    std::vector<FamilyName> families; // every family name the face carries, in every language, first is primary
    int weight = WEIGHT_REGULAR; // 1..1000, CSS scale (400 regular, 700 bold)
    int width = WIDTH_NORMAL; // CSS font-stretch percentage: 50 ultra-condensed .. 100 normal .. 200
    FontStyle style = FontStyle::Normal;
    std::string file; // absolute path of the font file
    // The face's index as FreeType takes it: the face within a collection in the low 16 bits, a variable font's
    // named instance (1-based) in the high bits. hb_face_create and cairo want face_index() instead.
    std::uint32_t index = 0;
    std::int32_t version = 0; // the font revision (head.fontRevision, 16.16); breaks ties between equal faces

    std::uint32_t face_index() const { return index & 0xffffu; }
    const std::string& primary_family() const;
};

// The names that generic CSS families stand for. Each is the Windows family when it is installed, else its free
// counterpart when one is installed, else the Windows family's name.
struct GenericFamilies {
    std::string serif = "Times New Roman";
    std::string sans_serif = "Arial";
    std::string monospace = "Courier New";
    std::string cursive = "Comic Sans MS";
    std::string fantasy = "Impact";
};

// The catalogue of installed faces. Immutable once built; share it as shared_ptr<const FontDatabase>.
class FontDatabase {
public:
    // Takes the faces in database order; their ids are set to their positions.
    explicit FontDatabase(std::vector<FaceInfo> faces);

    const std::vector<FaceInfo>& faces() const { return m_faces; }
    // The face with this id, or nullptr when there is none.
    const FaceInfo* face(FaceId id) const;
    const GenericFamilies& generic_families() const { return m_generic; }

    // The first family name, in database order, whose Unicode lower-case form equals `name` trimmed and
    // lower-cased; nullopt when no installed face carries such a family name.
    std::optional<std::string> find_family(std::string_view name) const;
    bool has_family(std::string_view name) const { return find_family(name).has_value(); }

    // The face of the family `family` (compared case-insensitively) that best matches the wanted weight, width
    // and style by the CSS font matching rules (width first, then style, then weight). Among equally good faces
    // the one with the higher font revision wins, then the one earlier in the database. nullopt when no face
    // carries the family name.
    std::optional<FaceId> query(std::string_view family, int weight, int width, FontStyle style) const;

private:
    std::vector<FaceInfo> m_faces;
    GenericFamilies m_generic;
    // Lower-cased family name -> (the spelling found first, the faces carrying it in database order).
    struct Family {
        std::string spelling;
        std::vector<FaceId> faces;
    };
    std::unordered_map<std::string, Family> m_families;
};

// What a face lacks of the weight and style asked of it, drawn by changing its outlines: emboldened when a heavy
// weight (600 or more) is asked of a face lighter than 600, slanted when italic or oblique is asked of an upright
// face. Measuring and drawing both decide by this, so text is measured with the advances it is drawn with.
struct Synthesis {
    bool bold = false;
    bool oblique = false;
    bool operator==(const Synthesis&) const = default;
};
Synthesis synthesis_for(const FaceInfo& face, int weight, FontStyle style);

// Emboldening widens every glyph with an advance by 1/24 em (FreeType's strength, which cairo applies).
constexpr float SYNTHETIC_BOLD_ADVANCE = 1.0f / 24.0f;

// Lower-cases a family name by the Unicode rules, after removing leading and trailing white space.
std::string family_key(std::string_view name);

// Builds the catalogue from the fonts of a fontconfig configuration (its system fonts, then the fonts added to it
// as application fonts), read from fontconfig's cache without opening the files. Only TrueType and OpenType files
// (extensions ttf, ttc, otf, otc in lower or upper case) are taken; each face of a collection and each named
// instance of a variable font is a face of its own.
//
// Database order: faces are sorted by the rank of the configured font folder that holds their file (in the order
// the configuration lists its folders; application fonts and files outside every folder after them), then by the
// file's path byte by byte, then by the face index. The order thus depends neither on the order in which folders
// are listed by the file system nor on fontconfig's cache layout.
//
// Does not keep `config`. Never fails: an empty configuration gives an empty database.
std::shared_ptr<const FontDatabase> build_font_database(FcConfig* config);

} // namespace folio::fonts

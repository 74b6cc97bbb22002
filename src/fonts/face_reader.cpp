#include "fonts/face_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace folio::fonts {

namespace {

    std::vector<unsigned char> sfnt_table(FT_Face face, FT_ULong tag)
    {
        FT_ULong length = 0;
        if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0)
            return {};
        std::vector<unsigned char> bytes(length);
        if (FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &length) != 0)
            return {};
        bytes.resize(length);
        return bytes;
    }

    // OpenType tables are big-endian.
    int int16_at(const std::vector<unsigned char>& bytes, std::size_t offset)
    {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]));
    }

} // namespace

FreeTypeLibrary::FreeTypeLibrary()
{
    if (FT_Init_FreeType(&library) != 0)
        library = nullptr;
}

FreeTypeLibrary::~FreeTypeLibrary()
{
    if (library)
        FT_Done_FreeType(library);
}

FontMetrics read_metrics(FT_Face face)
{
    const double upem = face->units_per_EM;
    if (upem <= 0)
        return DEFAULT_METRICS;
    // FreeType reports the horizontal header's values, or the OS/2 typographic ones when the face sets
    // USE_TYPO_METRICS, with font variations applied.
    const double ascender = face->ascender;
    const double descender = face->descender;
    const double line_gap = face->height - (ascender - descender);

    FontMetrics m;
    const auto os2 = sfnt_table(face, TTAG_OS2);
    double ascent = ascender;
    double descent = -descender;
    // usWinAscent sits at bytes 74-75 and usWinDescent at 76-77; Windows lays lines out with them.
    if (os2.size() >= 76 && int16_at(os2, 74) > 0) {
        ascent = int16_at(os2, 74);
        descent = os2.size() >= 78 ? std::abs(int16_at(os2, 76)) : 0;
    }
    m.ascent = static_cast<float>(ascent / upem);
    m.descent = static_cast<float>(descent / upem);
    m.line_gap = static_cast<float>(std::max(0.0, line_gap + (ascender - descender) - (ascent + descent)) / upem);

    // The raw post values: FreeType's own underline_position is moved down by half the thickness.
    const auto post = sfnt_table(face, TTAG_post);
    if (post.size() >= 12) {
        m.underline_offset = static_cast<float>(int16_at(post, 8) / upem);
        m.underline_thickness = static_cast<float>(int16_at(post, 10) / upem);
    }
    m.underline_thickness = std::max(m.underline_thickness, 0.02f);

    // yStrikeoutPosition sits at bytes 28-29.
    if (os2.size() >= 30)
        m.strikeout_offset = static_cast<float>(int16_at(os2, 28) / upem);
    return m;
}

FaceReader::FaceReader(
    std::shared_ptr<FreeTypeLibrary> freetype, std::shared_ptr<const FontFile> file, std::uint32_t index)
    : m_freetype(std::move(freetype))
    , m_file(std::move(file))
    , m_index(index)
{
}

FaceReader::~FaceReader()
{
    if (m_face) {
        std::lock_guard lock(m_freetype->mutex);
        FT_Done_Face(m_face);
    }
}

bool FaceReader::open_locked()
{
    if (m_tried)
        return m_face != nullptr;
    m_tried = true;
    if (!m_file || !m_freetype->library)
        return false;
    FT_Face face = nullptr;
    {
        std::lock_guard lock(m_freetype->mutex);
        if (FT_New_Memory_Face(m_freetype->library, m_file->data(), static_cast<FT_Long>(m_file->size()),
                static_cast<FT_Long>(m_index), &face)
            != 0)
            return false;
    }
    if (face->units_per_EM == 0 || !FT_IS_SFNT(face)) {
        std::lock_guard lock(m_freetype->mutex);
        FT_Done_Face(face);
        return false;
    }
    // FreeType selects a Unicode character map when there is one. Symbol fonts (Wingdings, Symbol) carry only
    // the Windows symbol map, whose codes are the characters 0x20-0xFF moved to U+F020-U+F0FF.
    if (!face->charmap && FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0)
        m_symbol_map = true;
    m_face = face;
    return true;
}

FontMetrics FaceReader::metrics()
{
    std::lock_guard lock(m_mutex);
    if (!open_locked())
        return DEFAULT_METRICS;
    return read_metrics(m_face);
}

std::optional<float> FaceReader::advance(char32_t ch)
{
    std::lock_guard lock(m_mutex);
    if (!open_locked() || !m_face->charmap)
        return std::nullopt;
    FT_UInt glyph = FT_Get_Char_Index(m_face, ch);
    if (glyph == 0 && m_symbol_map && ch >= 0x20 && ch <= 0xff)
        glyph = FT_Get_Char_Index(m_face, 0xf000 | ch);
    if (glyph == 0)
        return std::nullopt;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(m_face, glyph, FT_LOAD_NO_SCALE, &advance) != 0)
        return std::nullopt;
    return static_cast<float>(static_cast<double>(advance) / m_face->units_per_EM);
}

} // namespace folio::fonts

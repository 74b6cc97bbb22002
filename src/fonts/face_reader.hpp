#pragma once

// FreeType access for FontContext; not part of the area's interface.

#include <ft2build.h>
#include <memory>
#include <mutex>
#include <optional>
#include FT_FREETYPE_H

#include "fonts/font_context.hpp"

namespace folio::fonts {

// One FreeType library for a context. Creating and destroying faces changes the library's list of faces, so those
// two calls take the lock; each face is then used by one thread at a time under its FaceReader's own lock.
struct FreeTypeLibrary {
    FreeTypeLibrary();
    ~FreeTypeLibrary();
    FT_Library library = nullptr;
    std::mutex mutex;
};

// The metrics of an open face, in em.
FontMetrics read_metrics(FT_Face face);

// One face opened lazily from its mapped file and kept open; every call takes the reader's lock.
class FaceReader {
public:
    FaceReader(std::shared_ptr<FreeTypeLibrary> freetype, std::shared_ptr<const FontFile> file, std::uint32_t index);
    ~FaceReader();
    FaceReader(const FaceReader&) = delete;
    FaceReader& operator=(const FaceReader&) = delete;

    // The default metrics when the face cannot be read.
    FontMetrics metrics();
    // nullopt when the face has no glyph for `ch` or cannot be read.
    std::optional<float> advance(char32_t ch);
    const std::shared_ptr<const FontFile>& file() const { return m_file; }

private:
    bool open_locked();

    std::shared_ptr<FreeTypeLibrary> m_freetype;
    std::shared_ptr<const FontFile> m_file;
    std::uint32_t m_index;
    std::mutex m_mutex;
    bool m_tried = false;
    FT_Face m_face = nullptr;
    bool m_symbol_map = false;
};

} // namespace folio::fonts

#pragma once

#include "fonts/font_database.hpp"
#include "fonts/font_metrics.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace folio::fonts {

// The bytes of one font file, memory-mapped read-only (or read into memory where mapping fails). Immutable, so
// any thread may read it; keep the shared_ptr alive as long as a FreeType, HarfBuzz or cairo face uses the bytes.
class FontFile {
public:
    // Maps `path`; nullptr when it cannot be opened or is empty.
    static std::shared_ptr<const FontFile> open(const std::string& path);
    ~FontFile();
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    const std::string& path() const { return m_path; }

    // Lets the pages of a mapped file that were read go out of the process's memory; the bytes read the same after
    // it, the pages they are on being read in again.
    void release_pages() const;

private:
    FontFile() = default;
    const unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_mapped = false;
    std::vector<unsigned char> m_copy;
    std::string m_path;
};

// What is known of one face: its metrics and the advances (in em) of the characters asked for so far; nullopt
// marks a character the face has no glyph for.
struct FaceEntry {
    FontMetrics metrics;
    std::unordered_map<char32_t, std::optional<float>> advances;
};

// The outcome of resolving one (name, bold, italic).
// How the face found for a font name relates to it.
enum class FontMatch {
    SameFamily, // the family asked for is installed
    MetricCompatible, // a free family with the same advances (Liberation Sans for Arial)
    SameStyleClass, // a family of the same kind of design, or at the weight and width the name asks for
    Fallback, // the generic serif or sans-serif families, or any face at all
};

struct Resolution {
    std::string family; // empty with no face
    std::optional<FaceId> face_id; // nullopt: the database has no face at all
    float width_factor = 1.0f;
    bool substituted = false;
    int weight = WEIGHT_REGULAR; // the weight asked of the family (bold, or a weight word of the name)
    int width = WIDTH_NORMAL; // the width asked of the family (a width word of the name)
    bool italic = false; // italic asked of the family (the flag, or an italic word of the name)
    Synthesis synthesis; // what the face lacks of that weight and style
    FontMatch match = FontMatch::Fallback;
};

class FaceReader;
struct FreeTypeLibrary;

// The shared font state: the database and the two caches, each behind its own mutex (never held together).
// One per process, shared by every document load on any thread; all member functions are thread-safe.
class FontContext {
public:
    explicit FontContext(std::shared_ptr<const FontDatabase> database);
    ~FontContext();
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;

    const FontDatabase& database() const { return *m_database; }
    const std::shared_ptr<const FontDatabase>& shared_database() const { return m_database; }

    // The face's metrics, read on first use (the default metrics when the face cannot be read).
    FontMetrics metrics(FaceId face);

    // The mapped bytes of the face's file, for a renderer that makes its own FreeType, HarfBuzz or cairo face
    // (with FaceInfo::index or face_index()). nullptr when the id is unknown or the file cannot be read.
    std::shared_ptr<const FontFile> font_file(FaceId face);

    // Lets the pages read so far of every open font file go out of the process's memory (FontFile::release_pages):
    // between files of a run, so that the fonts a file used are not kept resident for the files after it that use
    // others. Faces and caches stay; any thread may call it at any time.
    void release_font_pages();

    // The faces measure_text falls back to, in order: each fallback family queried at regular weight, normal
    // width and normal style (a missing Windows family replaced by its installed free counterparts).
    const std::vector<FaceId>& fallback_faces() const { return m_fallback_faces; }

    // Cache access for resolve_font, glyph_advance and measure_text.
    std::optional<Resolution> cached_resolution(std::string_view name, bool bold, bool italic);
    void store_resolution(std::string_view name, bool bold, bool italic, const Resolution& outcome);

private:
    friend std::optional<float> glyph_advance(FontContext&, FaceId, char32_t);
    friend float measure_text(FontContext&, FaceId, std::u32string_view, float, Synthesis);
    friend class FaceReader;

    // Makes the face's entry (reading its metrics) if it is missing. Caller holds m_face_mutex.
    FaceEntry& entry_locked(FaceId face);
    // Reads the advance of `ch` from the face's data, without holding either cache mutex.
    std::optional<float> read_advance(FaceId face, char32_t ch);
    FaceReader* reader(FaceId face);

    std::shared_ptr<const FontDatabase> m_database;
    std::vector<FaceId> m_fallback_faces;

    std::mutex m_face_mutex;
    std::unordered_map<FaceId, FaceEntry> m_face_cache;

    struct ResolutionKey {
        std::string name;
        bool bold;
        bool italic;
        bool operator==(const ResolutionKey&) const = default;
    };
    struct ResolutionKeyHash {
        std::size_t operator()(const ResolutionKey& key) const;
    };
    std::mutex m_resolution_mutex;
    std::unordered_map<ResolutionKey, Resolution, ResolutionKeyHash> m_resolution_cache;

    // Open FreeType faces, one per face id, each with its own lock; see face_reader.cpp.
    std::mutex m_reader_mutex;
    std::unordered_map<FaceId, std::unique_ptr<FaceReader>> m_readers;
    std::shared_ptr<FreeTypeLibrary> m_freetype;
    std::unordered_map<std::string, std::weak_ptr<const FontFile>> m_files; // under m_reader_mutex
};

// The advance of `ch` in the face, in em; nullopt when the face has no glyph for it or cannot be read.
std::optional<float> glyph_advance(FontContext& context, FaceId face, char32_t ch);

// The width in points of `text` set in the face at `size` points: the sum of the advances of its characters
// (the control characters U+0000-U+001F and U+007F-U+009F count nothing); a character the face lacks is measured
// in the first fallback face that has it, and counts 0.5 em when none has. `text` is UTF-8; malformed bytes count
// as U+FFFD. A synthetic bold face widens each of its own glyphs by SYNTHETIC_BOLD_ADVANCE.
float measure_text(FontContext& context, FaceId face, std::string_view text, float size, Synthesis synthesis = {});
float measure_text(FontContext& context, FaceId face, std::u32string_view text, float size, Synthesis synthesis = {});

// Decodes UTF-8, replacing each malformed sequence by U+FFFD.
std::u32string decode_utf8(std::string_view text);

} // namespace folio::fonts

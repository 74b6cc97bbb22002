/*
 * Loads font files into memory, opens FreeType faces on demand, and measures text in em scaled by
 * a size, caching each face's metrics and per-character advances. FontFile maps or copies a file.
 * FontContext keeps one FaceReader per face and shares FontFile objects by path through weak
 * pointers. measure_text sums cached advances, reads missing ones through glyph_advance, then
 * tries the fallback faces in turn for characters the face lacks. Separate mutexes guard the
 * readers and files, the face cache and the resolution cache.
 */
#include "fonts/font_context.hpp"

#include "core/utf8.hpp"
#include "fonts/counterparts.hpp"
#include "fonts/face_reader.hpp"
#include "fonts/font_resolver.hpp"
#include "platform/untouched_memory.hpp"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace folio::fonts {

// Missing, non-regular and empty files give null; zero-length files are refused before mmap is
// tried.
std::shared_ptr<const FontFile> FontFile::open(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<FontFile> file(new FontFile());
    file->m_path = path;
    file->m_size = static_cast<std::size_t>(st.st_size);
    // If mapping fails, the file is read into m_copy instead, and m_mapped tells the destructor
    // whether to unmap.
    void* mapped = ::mmap(nullptr, file->m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
        file->m_data = static_cast<const unsigned char*>(mapped);
        file->m_mapped = true;
    } else {
        file->m_copy.resize(file->m_size);
        std::size_t done = 0;
        while (done < file->m_size) {
            // read may return fewer bytes than asked, so the loop continues; a zero or error
            // return before the end rejects the file.
            ssize_t n = ::read(fd, file->m_copy.data() + done, file->m_size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done != file->m_size) {
            ::close(fd);
            return nullptr;
        }
        file->m_data = file->m_copy.data();
    }
    ::close(fd);
    return file;
}

FontFile::~FontFile()
{
    if (m_mapped)
        ::munmap(const_cast<unsigned char*>(m_data), m_size);
}

// Only mapped pages are handed back; a copied file keeps its memory.
void FontFile::release_pages() const
{
    if (m_mapped)
        platform::release_file_pages(m_data, m_size);
}

std::size_t FontContext::ResolutionKeyHash::operator()(const ResolutionKey& key) const
{
    // The two low bits carry the flags (bold adds 2, italic adds 1), so the four combinations for
    // one name hash differently.
    return std::hash<std::string>()(key.name) * 4 + (key.bold ? 2 : 0) + (key.italic ? 1 : 0);
}

FontContext::FontContext(std::shared_ptr<const FontDatabase> database)
    : m_database(std::move(database))
    , m_freetype(std::make_shared<FreeTypeLibrary>())
{
    // Without a database an empty one is used, so every query simply finds nothing.
    if (!m_database)
        m_database = std::make_shared<const FontDatabase>(std::vector<FaceInfo> {});
    // Keeps each fallback family's regular upright face once, in order; measure_text tries them in
    // this order.
    for (const auto& family : fallback_families()) {
        auto face = m_database->query(family, WEIGHT_REGULAR, WIDTH_NORMAL, FontStyle::Normal);
        if (face && std::find(m_fallback_faces.begin(), m_fallback_faces.end(), *face) == m_fallback_faces.end())
            m_fallback_faces.push_back(*face);
    }
}

// Readers refer to the library, so they go first.
FontContext::~FontContext()
{
    m_readers.clear();
}

// Live files are collected under the lock and released after unlocking, so readers are not held
// up; the shared pointers keep each file alive meanwhile.
void FontContext::release_font_pages()
{
    std::vector<std::shared_ptr<const FontFile>> open;
    {
        std::lock_guard lock(m_reader_mutex);
        for (const auto& [path, file] : m_files)
            if (auto held = file.lock())
                open.push_back(std::move(held));
    }
    for (const auto& file : open)
        file->release_pages();
}

// The returned reader stays owned by the context. Files are shared by path through weak pointers,
// so a file is reused while any reader still holds it. A file that fails to open is stored as
// null, and its reader then gives default metrics and no advances.
FaceReader* FontContext::reader(FaceId face)
{
    const FaceInfo* info = m_database->face(face);
    if (!info)
        return nullptr;
    std::lock_guard lock(m_reader_mutex);
    auto& slot = m_readers[face];
    if (!slot) {
        std::shared_ptr<const FontFile> file = m_files[info->file].lock();
        if (!file) {
            file = FontFile::open(info->file);
            m_files[info->file] = file;
        }
        slot = std::make_unique<FaceReader>(m_freetype, std::move(file), info->index);
    }
    return slot.get();
}

// The caller must hold m_face_mutex. The first access calls reader(), which takes m_reader_mutex
// inside m_face_mutex, so the two locks are always taken in that order.
FaceEntry& FontContext::entry_locked(FaceId face)
{
    auto it = m_face_cache.find(face);
    if (it != m_face_cache.end())
        return it->second;
    FaceEntry entry;
    if (FaceReader* r = reader(face))
        entry.metrics = r->metrics();
    return m_face_cache.emplace(face, std::move(entry)).first->second;
}

FontMetrics FontContext::metrics(FaceId face)
{
    std::lock_guard lock(m_face_mutex);
    return entry_locked(face).metrics;
}

std::shared_ptr<const FontFile> FontContext::font_file(FaceId face)
{
    FaceReader* r = reader(face);
    return r ? r->file() : nullptr;
}

std::optional<float> FontContext::read_advance(FaceId face, char32_t ch)
{
    FaceReader* r = reader(face);
    return r ? r->advance(ch) : std::nullopt;
}

// The name is copied into a key only for the lookup.
std::optional<Resolution> FontContext::cached_resolution(std::string_view name, bool bold, bool italic)
{
    ResolutionKey key { std::string(name), bold, italic };
    std::lock_guard lock(m_resolution_mutex);
    auto it = m_resolution_cache.find(key);
    if (it == m_resolution_cache.end())
        return std::nullopt;
    return it->second;
}

void FontContext::store_resolution(std::string_view name, bool bold, bool italic, const Resolution& outcome)
{
    ResolutionKey key { std::string(name), bold, italic };
    std::lock_guard lock(m_resolution_mutex);
    m_resolution_cache[std::move(key)] = outcome;
}

// A nullopt is cached too, so a missing glyph is looked up only once per face.
std::optional<float> glyph_advance(FontContext& context, FaceId face, char32_t ch)
{
    {
        std::lock_guard lock(context.m_face_mutex);
        auto& entry = context.entry_locked(face);
        if (auto it = entry.advances.find(ch); it != entry.advances.end())
            return it->second;
    }
    // The face is read without the cache lock, so other threads keep measuring meanwhile; two threads may read
    // the same character at once and store the same answer.
    std::optional<float> advance = context.read_advance(face, ch);
    std::lock_guard lock(context.m_face_mutex);
    context.entry_locked(face).advances[ch] = advance;
    return advance;
}

namespace {

    // C0 and C1 control characters and DEL add no width.
    bool is_control(char32_t ch)
    {
        return ch <= 0x1f || (ch >= 0x7f && ch <= 0x9f);
    }

} // namespace

// Widths are summed in em and scaled at the end: advances of 0.5 and 0.25 at size 12 give 9.
// Characters no face can show count 0.5 em each. Synthetic bold adds SYNTHETIC_BOLD_ADVANCE for
// each positive-advance glyph of the face itself, never for fallback glyphs.
float measure_text(FontContext& context, FaceId face, std::u32string_view text, float size, Synthesis synthesis)
{
    double width = 0; // in em
    std::size_t widened = 0; // glyphs of the face itself that emboldening widens
    std::vector<char32_t> unread; // not yet in the face's advance map
    std::vector<char32_t> fallback; // the face has no glyph
    {
        std::lock_guard lock(context.m_face_mutex);
        const auto& advances = context.entry_locked(face).advances;
        for (char32_t ch : text) {
            if (is_control(ch))
                continue;
            auto it = advances.find(ch);
            if (it == advances.end())
                unread.push_back(ch);
            else if (it->second) {
                width += *it->second;
                widened += *it->second > 0;
            } else
                fallback.push_back(ch);
        }
    }
    for (char32_t ch : unread) {
        if (auto advance = glyph_advance(context, face, ch)) {
            width += *advance;
            widened += *advance > 0;
        } else
            fallback.push_back(ch);
    }
    if (synthesis.bold)
        width += SYNTHETIC_BOLD_ADVANCE * static_cast<double>(widened);
    // Characters are passed from one fallback face to the next. The measured face is skipped
    // because its misses are already known.
    for (FaceId other : context.m_fallback_faces) {
        if (fallback.empty())
            break;
        if (other == face)
            continue;
        std::vector<char32_t> still_missing;
        std::vector<char32_t> other_unread;
        {
            std::lock_guard lock(context.m_face_mutex);
            const auto& advances = context.entry_locked(other).advances;
            for (char32_t ch : fallback) {
                auto it = advances.find(ch);
                if (it == advances.end())
                    other_unread.push_back(ch);
                else if (it->second)
                    width += *it->second;
                else
                    still_missing.push_back(ch);
            }
        }
        for (char32_t ch : other_unread) {
            if (auto advance = glyph_advance(context, other, ch))
                width += *advance;
            else
                still_missing.push_back(ch);
        }
        fallback = std::move(still_missing);
    }
    // Each character still missing after every fallback face counts 0.5 em.
    width += 0.5 * static_cast<double>(fallback.size());
    return static_cast<float>(width * size);
}

// The thread_local buffer is overwritten on each call, and the u32 overload uses it before
// returning.
float measure_text(FontContext& context, FaceId face, std::string_view text, float size, Synthesis synthesis)
{
    // The text engine measures many short pieces; one buffer per thread spares an allocation each time.
    thread_local std::u32string decoded;
    folio::decode_utf8_into(text, decoded);
    return measure_text(context, face, std::u32string_view(decoded), size, synthesis);
}

std::u32string decode_utf8(std::string_view text)
{
    return folio::decode_utf8(text);
}

} // namespace folio::fonts

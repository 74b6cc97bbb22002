/*
 * Estimates the memory a page's display list holds and keeps read lists in a least-recently-used
 * store bounded in bytes. display_list measures each newly read list with display_list_bytes and
 * passes it to insert, which first drops entries of documents that are gone and then the oldest
 * entries until the new one fits. m_lru keeps entries with the most recent at the front, and
 * m_index maps each key to its position in that list, so a hit moves its entry to the front
 * without a search. m_lru, m_index and m_stats are only touched under m_mutex.
 */
#include "renderer/page_cache.hpp"

#include "renderer/scene_reader.hpp"

namespace folio::renderer {

namespace {

    std::uint64_t path_bytes(const Path& path)
    {
        // Capacity rather than size is counted, because reserved but unused storage is held too.
        return path.verbs.capacity() * sizeof(PathVerb) + path.points.capacity() * sizeof(Point);
    }

    // A decoded picture's pixels and the JPEG bytes it keeps, unless those are the bytes `shared` holds (the
    // picture read for vector output shares them; they are counted there).
    std::uint64_t picture_bytes(const Picture& picture, const std::vector<std::uint8_t>* shared)
    {
        cairo_surface_t* surface = picture.surface.get();
        if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
            return 0;
        std::uint64_t bytes = std::uint64_t(cairo_image_surface_get_stride(surface))
            * std::uint64_t(cairo_image_surface_get_height(surface));
        const unsigned char* jpeg = nullptr;
        unsigned long jpeg_length = 0;
        cairo_surface_get_mime_data(surface, CAIRO_MIME_TYPE_JPEG, &jpeg, &jpeg_length);
        // A JPEG buffer that is the very one a vector picture holds is counted once, in
        // display_list_bytes' loop over vector_pictures. For example, a 100-pixel-high surface
        // with a stride of 400 counts 40000 bytes, plus jpeg_length only when that buffer is not
        // shared.
        if (jpeg && shared && jpeg == shared->data())
            return bytes;
        return bytes + jpeg_length;
    }

    struct OperationBytes {
        // These add nothing beyond the Operation slot that display_list_bytes already counts by
        // capacity.
        std::uint64_t operator()(const BeginGroup&) const { return 0; }
        std::uint64_t operator()(const EndGroup&) const { return 0; }
        std::uint64_t operator()(const Shape& shape) const
        {
            return path_bytes(shape.path) + shape.style.dashes.capacity() * sizeof(double);
        }
        std::uint64_t operator()(const Image&) const { return 0; }
        std::uint64_t operator()(const Text& text) const
        {
            // Counts the characters of the text, each family string's slot in the vector, and then
            // each family's own characters.
            std::uint64_t bytes = text.text.capacity() + text.families.capacity() * sizeof(std::string);
            for (const auto& family : text.families)
                bytes += family.capacity();
            return bytes;
        }
    };

    struct ServerBytes {
        std::uint64_t operator()(const Gradient& gradient) const
        {
            return gradient.stops.capacity() * sizeof(GradientStop);
        }
        std::uint64_t operator()(const Pattern& pattern) const { return pattern.images.capacity() * sizeof(Image); }
    };

} // namespace

std::uint64_t display_list_bytes(const DisplayList& list)
{
    // The fixed-size slots of every vector are counted by capacity here; the loops below add the
    // storage each element owns outside its slot.
    std::uint64_t bytes = sizeof(DisplayList) + list.operations.capacity() * sizeof(Operation)
        + list.clips.capacity() * sizeof(ClipPath) + list.servers.capacity() * sizeof(PaintServer)
        + list.pictures.capacity() * sizeof(Picture);
    for (const auto& operation : list.operations)
        bytes += std::visit(OperationBytes {}, operation);
    for (const auto& clip : list.clips) {
        bytes += clip.shapes.capacity() * sizeof(ClipShape);
        for (const auto& shape : clip.shapes)
            bytes += path_bytes(shape.path);
    }
    for (const auto& server : list.servers)
        bytes += std::visit(ServerBytes {}, server.value);
    for (std::size_t i = 0; i < list.pictures.size(); ++i) {
        // pictures and vector_pictures are paired by index; a picture with no counterpart has no
        // shared buffer, so its JPEG bytes count in full.
        const auto* shared = i < list.vector_pictures.size() ? list.vector_pictures[i].encoded.get() : nullptr;
        bytes += picture_bytes(list.pictures[i], shared);
    }
    // The pictures kept for vector output share the decoded surfaces; only their bytes are their own.
    bytes += list.vector_pictures.capacity() * sizeof(Picture);
    for (const auto& picture : list.vector_pictures)
        bytes += picture.encoded ? picture.encoded->capacity() : 0;
    return bytes;
}

PageCache::PageCache(std::uint64_t capacity_bytes)
    : m_capacity(capacity_bytes)
{
}

Result<std::shared_ptr<const DisplayList>> PageCache::display_list(const PageList& pages, std::size_t index)
{
    if (!pages || index >= pages->size())
        return fail(std::string("There is no such page."));
    // The key holds a weak pointer, so an entry never keeps its document alive.
    Key key { pages, index };
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_index.find(key); found != m_index.end()) {
            // splice moves the entry to the front without invalidating the iterators stored in
            // m_index.
            m_lru.splice(m_lru.begin(), m_lru, found->second);
            ++m_stats.hits;
            return found->second->list;
        }
        // Counted before the read, so a scene that fails to read still counts as a read.
        ++m_stats.reads;
    }
    // The scene is read outside the lock so other threads can take kept pages during a slow
    // decode; when two threads read the same page, insert keeps only the first.
    const pubdoc::PageScene& scene = (*pages)[index].scene;
    auto read = read_page_scene(scene.svg, PictureData::Both, scene.pictures, scene.passed);
    if (!read)
        return fail(std::move(read.error()));
    auto list = std::make_shared<const DisplayList>(std::move(*read));
    const std::uint64_t bytes = display_list_bytes(*list);
    // Lists pushed out are released after the lock is let go: freeing large pictures takes a while.
    std::vector<std::shared_ptr<const DisplayList>> dropped;
    {
        std::lock_guard lock(m_mutex);
        // dropped is destroyed on return, after this lock is released, so the evicted lists are
        // freed outside it.
        insert(std::move(key), list, bytes, dropped);
    }
    return list;
}

void PageCache::insert(Key key, std::shared_ptr<const DisplayList> list, std::uint64_t bytes,
    std::vector<std::shared_ptr<const DisplayList>>& dropped)
{
    // A list larger than the whole bound, or a key another thread already inserted, is not kept;
    // the caller still gets its own list.
    if (bytes > m_capacity || m_index.count(key))
        return;
    // Pages of documents that are gone can never be asked for again.
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        // This sweep walks every entry on each insertion.
        if (it->key.document.expired()) {
            m_stats.bytes -= it->bytes;
            m_index.erase(it->key);
            dropped.push_back(std::move(it->list));
            it = m_lru.erase(it);
        } else {
            ++it;
        }
    }
    // Evicts from the back, the least recently used. Since bytes is at most m_capacity, the loop
    // ends at the latest when the list is empty. For example, with a capacity of 100, held entries
    // of 40 (oldest) and 50, and a new list of 30: dropping the 40 leaves 50 + 30 = 80, which
    // fits.
    while (!m_lru.empty() && m_stats.bytes + bytes > m_capacity) {
        Entry& last = m_lru.back();
        m_stats.bytes -= last.bytes;
        m_index.erase(last.key);
        dropped.push_back(std::move(last.list));
        m_lru.pop_back();
    }
    // The entry takes a copy of key before the key is moved into m_index, which points at the new
    // front.
    m_lru.push_front({ key, std::move(list), bytes });
    m_index.emplace(std::move(key), m_lru.begin());
    m_stats.bytes += bytes;
    m_stats.peak_bytes = std::max(m_stats.peak_bytes, m_stats.bytes);
}

PageCache::Stats PageCache::stats() const
{
    std::lock_guard lock(m_mutex);
    Stats stats = m_stats;
    // The page count comes from the list size rather than being kept in m_stats.
    stats.pages = m_lru.size();
    return stats;
}

} // namespace folio::renderer

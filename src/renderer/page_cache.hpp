#pragma once

#include "core/result.hpp"
#include "pubdoc/document.hpp"
#include "renderer/display_list.hpp"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace folio::renderer {

// The pages of a loaded document, shared by reference counting; they never change once shared.
using PageList = std::shared_ptr<const std::vector<pubdoc::Page>>;

// Half a gigabyte of read pages: a few dozen pages with large pictures, hundreds of plain ones.
inline constexpr std::uint64_t DEFAULT_PAGE_CACHE_BYTES = std::uint64_t(512) << 20;

// The bytes a display list holds: its decoded pictures (with the JPEG bytes kept beside them), the bytes of the
// pictures kept for vector output, and its geometry, text and paint servers, estimated from their sizes.
std::uint64_t display_list_bytes(const DisplayList& list);

// Pages already read, so that drawing a page again (a zoom step, a thumbnail after the page view, a page turned
// back to, a PDF or pictures saved from the window) neither reads its scene nor decodes its pictures again. Each entry
// is a page's display list read with PictureData::Both (decoded pictures for the screen, and the bytes vector output
// embeds as they are), shared and never changed once built; callers may keep one after it is dropped from here.
// Drawing must leave its pictures as they are: a PDF changes the surfaces drawn into it, so vector output draws
// surfaces of its own in their place (PaintOptions::pictures).
//
// Bounded in bytes: the least recently used pages are dropped first, and a page larger than the whole bound is read
// and handed out but not kept. Entries belong to a document without keeping it alive: a page of a document that is
// gone is never handed out again (its entry goes with the next insertion). Safe to use from several threads; the
// scene is read outside the lock, so two threads asking for the same new page may both read it.
class PageCache {
public:
    explicit PageCache(std::uint64_t capacity_bytes = DEFAULT_PAGE_CACHE_BYTES);
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // The display list of page `index` of `pages`: kept, or read now (and kept when it fits). Fails with the scene
    // reader's text, or "There is no such page." for a null list or an index out of range.
    Result<std::shared_ptr<const DisplayList>> display_list(const PageList& pages, std::size_t index);

    struct Stats {
        std::uint64_t hits = 0; // pages handed out without reading
        std::uint64_t reads = 0; // scenes read (and their pictures decoded)
        std::uint64_t bytes = 0; // held now
        std::uint64_t peak_bytes = 0; // most held at once
        std::size_t pages = 0; // held now
    };
    Stats stats() const;
    std::uint64_t capacity() const { return m_capacity; }

private:
    struct Key {
        std::weak_ptr<const std::vector<pubdoc::Page>> document;
        std::size_t index = 0;
    };
    struct KeyOrder {
        bool operator()(const Key& a, const Key& b) const
        {
            if (a.document.owner_before(b.document))
                return true;
            if (b.document.owner_before(a.document))
                return false;
            return a.index < b.index;
        }
    };
    struct Entry {
        Key key;
        std::shared_ptr<const DisplayList> list;
        std::uint64_t bytes = 0;
    };
    using Lru = std::list<Entry>; // most recently used first

    void insert(Key key, std::shared_ptr<const DisplayList> list, std::uint64_t bytes,
        std::vector<std::shared_ptr<const DisplayList>>& dropped);

    const std::uint64_t m_capacity;
    mutable std::mutex m_mutex;
    Lru m_lru;
    std::map<Key, Lru::iterator, KeyOrder> m_index;
    Stats m_stats;
};

} // namespace folio::renderer

/*
 * Keeps converted pictures for one run and hands them out again. find_or_make looks a key up under
 * the mutex; a missing key gets a placeholder Entry (made false), so other threads asking for it
 * wait on m_made instead of making it too. The caller then runs make without the lock, and keep
 * either writes the bytes into the scratch file or erases the placeholder, then wakes every
 * waiter. A result that is found is read back from the file and moved to the front of m_used, so
 * eviction takes results from the back, least recently used first.
 */
#include "pictures/run_pictures.hpp"

#include <cstring>
#include <sodium.h>

namespace folio::pictures {

std::array<std::uint8_t, 32> picture_digest(std::span<const std::uint8_t> bytes)
{
    // Picks the quickest BLAKE2b this processor runs, once.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    std::array<std::uint8_t, 32> digest {};
    // No key is passed, so the digest is unkeyed and equal bytes always give equal digests.
    crypto_generichash_blake2b(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    return digest;
}

std::size_t RunPictures::KeyHash::operator()(const RunKey& key) const
{
    std::uint64_t word;
    // memcpy reads the digest's first eight bytes without alignment or aliasing trouble; made,
    // width and height are folded in at different shifts, so keys that share a digest but differ
    // in kind or size usually hash apart.
    std::memcpy(&word, key.digest.data(), sizeof word);
    return std::size_t(word ^ (std::uint64_t(key.made) << 56) ^ (std::uint64_t(key.width) << 32) ^ key.height);
}

RunPictures::RunPictures(std::size_t byte_limit)
    : m_limit(byte_limit)
{
}

RunPictures::~RunPictures() = default;

RunPictures::Counts RunPictures::counts() const
{
    std::lock_guard lock(m_mutex);
    Counts counts = m_counts;
    // kept and bytes come from the live state; m_counts itself holds only found and made.
    counts.kept = m_used.size();
    counts.bytes = m_bytes;
    return counts;
}

std::optional<std::string> RunPictures::find_or_make(
    const RunKey& key, const std::function<std::optional<std::string>()>& make)
{
    {
        std::unique_lock lock(m_mutex);
        // Loops because a waiter woken by notify_all must look again: the key may now be kept,
        // erased after a failure, or still being made.
        while (true) {
            auto found = m_entries.find(key);
            if (found == m_entries.end()) {
                m_entries.emplace(key, Entry {}); // being made here
                break;
            }
            Entry& entry = found->second;
            if (entry.made) {
                std::string bytes(entry.bytes, '\0');
                if (m_file->read_at(
                        entry.offset, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()))) {
                    // splice moves the node to the front without invalidating the iterator stored
                    // in the entry.
                    m_used.splice(m_used.begin(), m_used, entry.used);
                    ++m_counts.found;
                    return bytes;
                }
                // Lost to the system: made again here.
                m_used.erase(entry.used);
                m_bytes -= entry.bytes;
                // Resetting the entry makes it a placeholder again, so this thread makes the
                // result while others wait.
                entry = Entry {};
                break;
            }
            // wait releases the lock while asleep; a spurious wakeup just repeats the lookup.
            m_made.wait(lock);
        }
    }
    std::optional<std::string> made;
    try {
        made = make();
    } catch (...) {
        // Erases the placeholder and wakes the waiters so one of them can try again; without this
        // they would wait for ever.
        keep(key, std::nullopt);
        throw;
    }
    keep(key, made);
    return made;
}

void RunPictures::keep(const RunKey& key, const std::optional<std::string>& made)
{
    {
        std::lock_guard lock(m_mutex);
        ++m_counts.made;
        // The file is created at most once; if creation fails, m_file stays null and nothing is
        // kept for the rest of the run.
        if (made && !made->empty() && made->size() <= m_limit && !m_file_tried) {
            m_file_tried = true;
            m_file = platform::ScratchFile::create();
        }
        const auto bytes
            = std::span(reinterpret_cast<const std::uint8_t*>(made ? made->data() : nullptr), made ? made->size() : 0);
        bool kept = false;
        if (m_file && !bytes.empty() && bytes.size() <= m_limit) {
            // E.g. with a 64 MiB limit, 60 MiB held and 10 MiB new, the oldest results are evicted
            // until at most 54 MiB remain. New bytes always go at m_file_end.
            while (m_bytes + bytes.size() > m_limit && !m_used.empty()) {
                auto oldest = m_entries.find(m_used.back());
                m_file->release(oldest->second.offset, oldest->second.bytes);
                m_bytes -= oldest->second.bytes;
                m_entries.erase(oldest);
                m_used.pop_back();
            }
            kept = m_file->write_at(m_file_end, bytes);
        }
        if (kept) {
            Entry& entry = m_entries[key];
            entry.made = true;
            entry.offset = m_file_end;
            entry.bytes = bytes.size();
            m_used.push_front(key);
            entry.used = m_used.begin();
            m_file_end += bytes.size();
            m_bytes += bytes.size();
        } else {
            // Also covers a result that is empty or too large, and a failed write.
            m_entries.erase(key);
        }
    }
    // Notified after the lock is released, so woken threads do not block on it at once.
    m_made.notify_all();
}

} // namespace folio::pictures

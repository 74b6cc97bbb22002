#pragma once

#include "platform/scratch_file.hpp"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace folio::pictures {

// What decides a converted picture: a digest of the picture's bytes (BLAKE2b, 256 bits: two different pictures
// never meet under one) and what was made of them, at which pixel size.
struct RunKey {
    enum class Made : std::uint8_t {
        DrawnWmf, // a metafile drawn into its samples
        DrawnEmf,
        PngImage, // a PNG's colour and alpha as a PDF embeds them
    };
    std::array<std::uint8_t, 32> digest {};
    Made made = Made::DrawnWmf;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const RunKey&, const RunKey&) = default;
};

// The BLAKE2b-256 digest of the bytes.
std::array<std::uint8_t, 32> picture_digest(std::span<const std::uint8_t> bytes);

// Pictures converted by the files of one conversion run, so that a picture a later file shows again (a revision of
// the same publication, a logo shared by many) is converted once. Only what costs much to make for its size is
// worth keeping: large drawings, decoded and split pictures; the callers choose, and hand the results over as
// bytes. The bytes are kept in a scratch file, not in memory, and read back when asked for: at most `byte_limit`
// of them, the least recently used let go first; a result larger than that is handed back but not kept. Without
// a scratch file nothing is kept.
//
// Safe to use from several threads at once. While one thread makes the result of a key, another that asks for the
// same key waits for it rather than making it too.
class RunPictures {
public:
    static constexpr std::size_t DEFAULT_BYTES = std::size_t(64) << 20;

    explicit RunPictures(std::size_t byte_limit = DEFAULT_BYTES);
    ~RunPictures();
    RunPictures(const RunPictures&) = delete;
    RunPictures& operator=(const RunPictures&) = delete;

    // The bytes kept for `key`, or those `make` makes now (kept when there are any: a picture that cannot be made
    // is not kept, and the next file asking for it tries again). `make` runs without the cache's lock and may
    // throw; the key is then free again.
    std::optional<std::string> find_or_make(const RunKey& key, const std::function<std::optional<std::string>()>& make);

    struct Counts {
        std::size_t found = 0; // results handed out again
        std::size_t made = 0; // results made (kept or not)
        std::size_t kept = 0; // results kept now
        std::size_t bytes = 0; // their bytes
    };
    Counts counts() const;

private:
    void keep(const RunKey& key, const std::optional<std::string>& made);

    struct KeyHash {
        std::size_t operator()(const RunKey& key) const;
    };
    struct Entry {
        bool made = false; // false while it is being made
        std::uint64_t offset = 0; // where its bytes lie in the scratch file
        std::size_t bytes = 0;
        std::list<RunKey>::iterator used; // its place in m_used, when made
    };

    std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_made;
    std::unordered_map<RunKey, Entry, KeyHash> m_entries;
    std::list<RunKey> m_used; // kept results, the most recently used first
    std::unique_ptr<platform::ScratchFile> m_file; // opened when the first result is kept
    bool m_file_tried = false;
    std::uint64_t m_file_end = 0;
    std::size_t m_bytes = 0;
    Counts m_counts;
};

} // namespace folio::pictures

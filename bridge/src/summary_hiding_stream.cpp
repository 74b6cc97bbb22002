/*
 * Wraps a structured input stream and hides its summary-information sub-streams. They are left out
 * of the count, the names, the ids and existsSubStream, and are never opened, while reads and
 * seeks on the stream itself go to the wrapped one. Visible ids map to the wrapped stream's ids
 * through a list built on first use. A sub-stream opened by name is read through once and its
 * bytes are kept when it is not empty and holds at most KEPT_STREAM_BYTES. Later opens of that
 * name then get a new string stream over the kept bytes.
 */
#include "summary_hiding_stream.hpp"

#include <optional>
#include <string_view>
#include <strings.h>

namespace folio::bridge {

SummaryHidingStream::SummaryHidingStream(librevenge::RVNGInputStream& inner)
    : m_inner(inner)
{
}

// One leading '/' and then one leading U+0005 are skipped, and the rest is compared without regard
// to case. "/", U+0005, "SummaryInformation" and "documentsummaryinformation" are both hidden,
// while a name inside a storage below the root is not.
bool SummaryHidingStream::is_hidden_name(const char* name)
{
    if (!name)
        return false;
    if (*name == '/')
        ++name;
    if (*name == '\005')
        ++name;
    return strcasecmp(name, "SummaryInformation") == 0 || strcasecmp(name, "DocumentSummaryInformation") == 0;
}

const std::vector<unsigned>& SummaryHidingStream::visible_ids()
{
    // Built once: visible id i is the i-th sub-stream that is not hidden. With the summary stream
    // at wrapped id 0 and two others after it, visible ids 0 and 1 are wrapped ids 1 and 2.
    if (!m_indexed) {
        const unsigned count = m_inner.subStreamCount();
        m_visible_ids.reserve(count);
        for (unsigned id = 0; id < count; ++id) {
            if (!is_hidden_name(m_inner.subStreamName(id)))
                m_visible_ids.push_back(id);
        }
        m_indexed = true;
    }
    return m_visible_ids;
}

bool SummaryHidingStream::isStructured()
{
    return m_inner.isStructured();
}

unsigned SummaryHidingStream::subStreamCount()
{
    return static_cast<unsigned>(visible_ids().size());
}

const char* SummaryHidingStream::subStreamName(unsigned id)
{
    const auto& ids = visible_ids();
    return id < ids.size() ? m_inner.subStreamName(ids[id]) : nullptr;
}

bool SummaryHidingStream::existsSubStream(const char* name)
{
    return !is_hidden_name(name) && m_inner.existsSubStream(name);
}

namespace {

    // The bytes of a sub-stream just opened, when it holds at most `limit`; the stream is left at its start.
    std::optional<std::vector<unsigned char>> stream_bytes(librevenge::RVNGInputStream& stream, unsigned long limit)
    {
        if (stream.seek(0, librevenge::RVNG_SEEK_SET) != 0)
            return std::nullopt;
        std::vector<unsigned char> bytes;
        bool whole = false;
        // Asks for one byte more than `limit`, so a longer stream shows itself by going past it.
        // The bytes count as whole only when reading stops at the stream's end.
        while (bytes.size() <= limit) {
            unsigned long read = 0;
            const unsigned char* chunk = stream.read(limit + 1 - bytes.size(), read);
            if (!chunk || read == 0) {
                whole = stream.isEnd();
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + read);
        }
        // Rewound before returning, so the caller of getSubStreamByName reads the stream from its
        // start whether or not the bytes were kept.
        stream.seek(0, librevenge::RVNG_SEEK_SET);
        if (!whole || bytes.empty() || bytes.size() > limit)
            return std::nullopt;
        return bytes;
    }

} // namespace

librevenge::RVNGInputStream* SummaryHidingStream::getSubStreamByName(const char* name)
{
    if (!name || is_hidden_name(name))
        return nullptr;
    // A kept name gets a new stream over the kept bytes each time, and the caller owns it. Keys
    // are the names as given, so "Contents" and "/Contents" are kept apart.
    if (auto kept = m_kept.find(std::string_view(name)); kept != m_kept.end())
        return new librevenge::RVNGStringStream(kept->second.data(), static_cast<unsigned>(kept->second.size()));
    librevenge::RVNGInputStream* stream = m_inner.getSubStreamByName(name);
    if (stream) {
        if (auto bytes = stream_bytes(*stream, KEPT_STREAM_BYTES))
            m_kept.emplace(name, std::move(*bytes));
    }
    return stream;
}

librevenge::RVNGInputStream* SummaryHidingStream::getSubStreamById(unsigned id)
{
    const auto& ids = visible_ids();
    return id < ids.size() ? m_inner.getSubStreamById(ids[id]) : nullptr;
}

const unsigned char* SummaryHidingStream::read(unsigned long byte_count, unsigned long& bytes_read)
{
    return m_inner.read(byte_count, bytes_read);
}

int SummaryHidingStream::seek(long offset, librevenge::RVNG_SEEK_TYPE whence)
{
    return m_inner.seek(offset, whence);
}

long SummaryHidingStream::tell()
{
    return m_inner.tell();
}

bool SummaryHidingStream::isEnd()
{
    return m_inner.isEnd();
}

} // namespace folio::bridge

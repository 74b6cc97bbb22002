#include "summary_hiding_stream.hpp"

#include <strings.h>

namespace folio::bridge {

SummaryHidingStream::SummaryHidingStream(librevenge::RVNGInputStream& inner)
    : m_inner(inner)
{
}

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

librevenge::RVNGInputStream* SummaryHidingStream::getSubStreamByName(const char* name)
{
    return is_hidden_name(name) ? nullptr : m_inner.getSubStreamByName(name);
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

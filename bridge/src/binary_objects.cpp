/*
 * Keeps each distinct byte run that a parse hands over once and names it "binary:N" after its
 * index. keep looks first by address, then by hash, and compares the bytes before reusing an
 * index; otherwise it appends a copy. A thread-local pointer, set and restored by
 * KeepingBinaryObjects in stack order, tells binary_objects_kept which store is in use on this
 * thread.
 */
#include "binary_objects.hpp"

#include <cstring>
#include <functional>
#include <string_view>

namespace folio::bridge {

namespace {

    thread_local BinaryObjects* t_kept = nullptr;

    std::string name_of(std::size_t index)
    {
        return "binary:" + std::to_string(index);
    }

    bool holds(const std::vector<std::uint8_t>& object, const unsigned char* bytes, std::size_t size)
    {
        return object.size() == size && (size == 0 || std::memcmp(object.data(), bytes, size) == 0);
    }

} // namespace

std::string BinaryObjects::keep(const unsigned char* bytes, std::size_t size)
{
    try {
        // A null pointer is treated as an empty object, so the byte comparisons and the copy read
        // nothing.
        if (!bytes)
            size = 0;
        // An address hit still needs the byte check, since the same address may hold other bytes
        // by now.
        if (const auto found = m_by_address.find(bytes);
            found != m_by_address.end() && holds(m_objects[found->second], bytes, size))
            return name_of(found->second);
        const std::uint64_t hash
            = std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(bytes), size));
        std::size_t index = m_objects.size();
        // Several objects can share a hash, so every candidate is compared before one is reused.
        const auto [first, end] = m_by_hash.equal_range(hash);
        for (auto at = first; at != end; ++at) {
            if (holds(m_objects[at->second], bytes, size)) {
                index = at->second;
                break;
            }
        }
        if (index == m_objects.size()) {
            m_objects.emplace_back(bytes, bytes + size);
            m_by_hash.emplace(hash, index);
        }
        // The address now points at the matched or new object, replacing any older entry for it.
        m_by_address[bytes] = index;
        return name_of(index);
    } catch (...) {
        m_failed = true;
        throw;
    }
}

// The previous store is saved so that nested scopes restore it in reverse order.
KeepingBinaryObjects::KeepingBinaryObjects(BinaryObjects& objects)
    : m_previous(t_kept)
{
    t_kept = &objects;
}

KeepingBinaryObjects::~KeepingBinaryObjects()
{
    t_kept = m_previous;
}

BinaryObjects* binary_objects_kept()
{
    return t_kept;
}

} // namespace folio::bridge

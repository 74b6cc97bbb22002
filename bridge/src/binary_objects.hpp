#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace folio::bridge {

// The binary objects (pictures, embedded fonts) a parse hands over, each kept once, for a recording that carries
// them beside its event stream instead of inside it as Base64 text. The parser hands a picture over each time a
// shape shows it; equal bytes are one object.
class BinaryObjects {
public:
    // The name the stream gives the bytes instead of their text: "binary:N", N the object's place. Throws
    // std::bad_alloc when memory runs out, and the objects are not to be used then (failed() tells).
    std::string keep(const unsigned char* bytes, std::size_t size);

    bool failed() const { return m_failed; }
    std::vector<std::vector<std::uint8_t>> take() { return std::move(m_objects); }

private:
    std::vector<std::vector<std::uint8_t>> m_objects;
    // The object last kept from each address: the parser holds each picture of a file in one buffer for the whole
    // parse, so most are found here without hashing their bytes (which are still compared).
    std::unordered_map<const unsigned char*, std::size_t> m_by_address;
    std::unordered_multimap<std::uint64_t, std::size_t> m_by_hash;
    bool m_failed = false;
};

// While one lives, librevenge::RVNGBinaryData::getBase64Data on this thread gives the name under which `objects`
// keeps the bytes instead of their Base64 text.
class KeepingBinaryObjects {
public:
    explicit KeepingBinaryObjects(BinaryObjects& objects);
    ~KeepingBinaryObjects();
    KeepingBinaryObjects(const KeepingBinaryObjects&) = delete;
    KeepingBinaryObjects& operator=(const KeepingBinaryObjects&) = delete;

private:
    BinaryObjects* m_previous;
};

// The objects getBase64Data keeps bytes in on this thread, or null when it gives their text.
BinaryObjects* binary_objects_kept();

} // namespace folio::bridge

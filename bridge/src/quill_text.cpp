#include "quill_text.hpp"

#include <algorithm>
#include <librevenge-stream/librevenge-stream.h>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace folio::bridge {

namespace {

    constexpr std::size_t FIRST_CHUNK_LIST = 0x18;
    constexpr std::size_t CHUNK_REFERENCE_SIZE = 24;
    // The offset of a token table's positions from the start of its chunk; other layouts are not read.
    constexpr std::uint32_t TOKEN_POSITIONS_OFFSET = 12;
    constexpr std::uint32_t FIELD_TOKEN = 0;
    constexpr std::int32_t PAGE_NUMBER_FIELD = -5;

    // Little-endian reads that refuse to leave the bytes.
    class Bytes {
    public:
        explicit Bytes(std::span<const std::uint8_t> bytes)
            : m_bytes(bytes)
        {
        }
        std::size_t size() const { return m_bytes.size(); }
        bool has(std::size_t offset, std::size_t count) const
        {
            return offset <= m_bytes.size() && count <= m_bytes.size() - offset;
        }
        std::optional<std::uint32_t> u32(std::size_t offset) const
        {
            if (!has(offset, 4))
                return std::nullopt;
            return static_cast<std::uint32_t>(m_bytes[offset]) | static_cast<std::uint32_t>(m_bytes[offset + 1]) << 8
                | static_cast<std::uint32_t>(m_bytes[offset + 2]) << 16
                | static_cast<std::uint32_t>(m_bytes[offset + 3]) << 24;
        }
        std::optional<std::uint16_t> u16(std::size_t offset) const
        {
            if (!has(offset, 2))
                return std::nullopt;
            return static_cast<std::uint16_t>(m_bytes[offset] | m_bytes[offset + 1] << 8);
        }
        std::uint8_t u8(std::size_t offset) const { return m_bytes[offset]; }

    private:
        std::span<const std::uint8_t> m_bytes;
    };

    struct Chunk {
        std::string name;
        std::uint16_t id = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    // The chunk references: lists of {u16, name[4], u16 id, u32, name2[4], u32 offset, u32 length}, each list
    // headed by {u16, u16 count, u32 offset of the next list or 0xffffffff}. A list met twice ends the walk.
    std::vector<Chunk> read_chunks(const Bytes& bytes)
    {
        std::vector<Chunk> chunks;
        std::set<std::uint32_t> seen;
        std::uint32_t list = FIRST_CHUNK_LIST;
        while (list != 0xffffffffu && seen.insert(list).second) {
            const auto count = bytes.u16(std::size_t { list } + 2);
            const auto next = bytes.u32(std::size_t { list } + 4);
            if (!count || !next)
                break;
            std::size_t at = std::size_t { list } + 8;
            for (unsigned i = 0; i < *count && bytes.has(at, CHUNK_REFERENCE_SIZE); ++i, at += CHUNK_REFERENCE_SIZE) {
                Chunk chunk;
                for (std::size_t k = 0; k < 4; ++k)
                    chunk.name.push_back(static_cast<char>(bytes.u8(at + 2 + k)));
                chunk.id = *bytes.u16(at + 6);
                chunk.offset = *bytes.u32(at + 16);
                chunk.length = *bytes.u32(at + 20);
                if (bytes.has(chunk.offset, chunk.length))
                    chunks.push_back(std::move(chunk));
            }
            list = *next;
        }
        return chunks;
    }

    const Chunk* find_chunk(const std::vector<Chunk>& chunks, std::string_view name)
    {
        auto it = std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return c.name == name; });
        return it == chunks.end() ? nullptr : &*it;
    }

    void append_utf8(std::string& out, std::uint32_t c)
    {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }

    // A story decoded from UTF-16LE, with the code point index at which each code unit begins (and one past the
    // end), so that positions in code units become positions in the UTF-8 text's characters. A surrogate pair
    // is one character, as libmspub's converter makes it; an unpaired surrogate ends the story there, as the
    // converter stops there too.
    struct DecodedStory {
        std::string text;
        std::vector<std::uint32_t> character_at_unit;
    };

    DecodedStory decode_story(const Bytes& bytes, std::size_t offset, std::uint32_t units)
    {
        DecodedStory story;
        story.character_at_unit.reserve(std::size_t { units } + 1);
        std::uint32_t characters = 0;
        std::uint32_t i = 0;
        while (i < units) {
            const std::uint32_t unit = *bytes.u16(offset + 2 * std::size_t { i });
            std::uint32_t code = unit;
            std::uint32_t used = 1;
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
                const std::uint32_t low = *bytes.u16(offset + 2 * std::size_t { i + 1 });
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    used = 2;
                }
            }
            if (used == 1 && unit >= 0xD800 && unit <= 0xDFFF)
                break;
            append_utf8(story.text, code);
            for (std::uint32_t k = 0; k < used; ++k)
                story.character_at_unit.push_back(characters);
            ++characters;
            i += used;
        }
        // Units past an unpaired surrogate have no character: positions there are refused.
        story.character_at_unit.push_back(characters);
        return story;
    }

    // The data size of a block of `type`; -1 for types whose data starts with its own length (those included).
    int block_data_length(std::uint8_t type)
    {
        switch (type) {
        case 0x78:
        case 0x05:
        case 0x08:
        case 0x0a:
            return 0;
        case 0x10:
        case 0x12:
        case 0x18:
        case 0x1a:
        case 0x07:
            return 2;
        case 0x20:
        case 0x22:
        case 0x58:
        case 0x68:
        case 0x70:
        case 0xb8:
            return 4;
        case 0x28:
            return 8;
        case 0x38:
            return 16;
        case 0x48:
            return 24;
        case 0xc0:
        case 0x80:
        case 0x82:
        case 0x88:
        case 0x8a:
        case 0x90:
        case 0x98:
        case 0xa0:
            return -1;
        default:
            return -2; // unknown: the list cannot be read on
        }
    }

    // Reads the blocks of one property list at [begin, end) into `values` (4-byte integers only; other blocks are
    // stepped over). False when a block runs past the end or has a type of unknown size.
    bool read_property_list(const Bytes& bytes, std::size_t begin, std::size_t end, std::map<int, std::int32_t>& values)
    {
        std::size_t at = begin;
        while (at < end) {
            if (at + 2 > end)
                return false;
            const std::uint8_t id = bytes.u8(at);
            const std::uint8_t type = bytes.u8(at + 1);
            const int size = block_data_length(type);
            std::size_t data_size = 0;
            if (size == -2)
                return false;
            if (size == -1) {
                const auto length = bytes.u32(at + 2);
                if (!length || *length < 4)
                    return false;
                data_size = *length;
            } else {
                data_size = static_cast<std::size_t>(size);
            }
            if (data_size > end - at - 2)
                return false;
            if (size == 4)
                values[id] = static_cast<std::int32_t>(*bytes.u32(at + 2));
            at += 2 + data_size;
        }
        return true;
    }

    // The fields of a story from its token table, or none when the table cannot be read.
    std::vector<StoryField> read_fields(const Bytes& bytes, const Chunk& chunk, const DecodedStory& story)
    {
        const std::size_t begin = chunk.offset;
        const std::size_t end = begin + chunk.length;
        const auto count = bytes.u32(begin);
        const auto positions_offset = bytes.u32(begin + 4);
        if (!count || !positions_offset || *positions_offset != TOKEN_POSITIONS_OFFSET)
            return {};
        // Every token needs at least a position and a list length.
        if (*count > chunk.length / 8)
            return {};
        const std::size_t positions = begin + TOKEN_POSITIONS_OFFSET;
        std::size_t at = positions + 4 * (std::size_t { *count } + 1);
        if (at > end)
            return {};
        const std::size_t story_units = story.character_at_unit.size() - 1;
        std::vector<StoryField> fields;
        std::map<int, std::int32_t> values;
        for (std::uint32_t i = 0; i < *count; ++i) {
            const auto length = bytes.u32(at);
            if (!length || *length < 4 || *length > end - at)
                return {};
            if (!read_property_list(bytes, at + 4, at + *length, values))
                return {};
            at += *length;
            const std::uint32_t position = *bytes.u32(positions + 4 * std::size_t { i });
            auto kind = values.find(0);
            auto units = values.find(1);
            auto shows = values.find(2);
            if (kind == values.end() || units == values.end() || shows == values.end())
                continue;
            if (static_cast<std::uint32_t>(kind->second) != FIELD_TOKEN || shows->second != PAGE_NUMBER_FIELD)
                continue;
            if (units->second <= 0 || position >= story_units
                || static_cast<std::uint32_t>(units->second) > story_units - position)
                continue;
            const std::uint32_t first = story.character_at_unit[position];
            const std::uint32_t last = story.character_at_unit[position + static_cast<std::uint32_t>(units->second)];
            if (last <= first || (!fields.empty() && first < fields.back().start + fields.back().length))
                continue;
            fields.push_back({ first, last - first, FieldKind::PageNumber });
        }
        return fields;
    }

    constexpr std::uint8_t PARAGRAPH_TABS = 0x32;
    constexpr std::uint8_t TAB_ARRAY = 0x28;
    constexpr std::uint8_t TAB_POSITION = 0;
    constexpr float EMUS_PER_POINT = 12700.0f;
    // No real stop lies further than this from the box's edge (about 5.5 metres).
    constexpr std::uint32_t FARTHEST_STOP = 200000000;

    // One block of a property list: where its data starts, how long the data is and, for 4-byte data, its value.
    struct Block {
        std::uint8_t id = 0;
        std::uint8_t type = 0;
        std::size_t data = 0;
        std::size_t size = 0;
        std::optional<std::uint32_t> value;
    };

    // The blocks of the property list at [begin, end); none at all when one of them cannot be read.
    std::optional<std::vector<Block>> read_blocks(const Bytes& bytes, std::size_t begin, std::size_t end)
    {
        std::vector<Block> blocks;
        std::size_t at = begin;
        while (at < end) {
            if (end - at < 2)
                return std::nullopt;
            Block block;
            block.id = bytes.u8(at);
            block.type = bytes.u8(at + 1);
            block.data = at + 2;
            const int size = block_data_length(block.type);
            if (size == -2)
                return std::nullopt;
            if (size == -1) {
                const auto length = bytes.u32(at + 2);
                if (!length || *length < 4)
                    return std::nullopt;
                block.size = *length;
            } else {
                block.size = static_cast<std::size_t>(size);
            }
            if (block.size > end - at - 2)
                return std::nullopt;
            if (size == 4)
                block.value = *bytes.u32(block.data);
            blocks.push_back(block);
            at += 2 + block.size;
        }
        return blocks;
    }

    // The stop an entry of a tab array gives when all it gives is its position.
    std::optional<float> left_stop(const Bytes& bytes, const Block& entry)
    {
        std::optional<std::uint32_t> position;
        if (entry.id == TAB_POSITION && entry.value) {
            position = entry.value;
        } else if (entry.size >= 4 && block_data_length(entry.type) == -1) {
            auto inner = read_blocks(bytes, entry.data + 4, entry.data + entry.size);
            if (inner && inner->size() == 1 && inner->front().id == TAB_POSITION)
                position = inner->front().value;
        }
        if (!position || *position == 0 || *position > FARTHEST_STOP)
            return std::nullopt;
        return static_cast<float>(*position) / EMUS_PER_POINT;
    }

    // The tab stops of a paragraph's property list at `at`; none when it has none that can be read in full.
    std::vector<float> paragraph_stops(const Bytes& bytes, std::size_t at, std::size_t end)
    {
        if (at >= end)
            return {};
        const auto length = bytes.u32(at);
        if (!length || *length < 4 || *length > end - at)
            return {};
        auto blocks = read_blocks(bytes, at + 4, at + *length);
        if (!blocks)
            return {};
        std::vector<float> stops;
        for (const Block& tabs : *blocks) {
            if (tabs.id != PARAGRAPH_TABS || tabs.size < 4 || block_data_length(tabs.type) != -1)
                continue;
            auto parts = read_blocks(bytes, tabs.data + 4, tabs.data + tabs.size);
            if (!parts)
                return {};
            for (const Block& array : *parts) {
                if (array.id != TAB_ARRAY || array.size < 4 || block_data_length(array.type) != -1)
                    continue;
                auto entries = read_blocks(bytes, array.data + 4, array.data + array.size);
                if (!entries)
                    return {};
                for (const Block& entry : *entries)
                    if (auto stop = left_stop(bytes, entry))
                        stops.push_back(*stop);
            }
        }
        std::sort(stops.begin(), stops.end());
        stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
        return stops;
    }

    // Gives each story the tab stops of its paragraphs from the FDPP chunks. A paragraph runs from the character
    // after the previous paragraph's end to the character holding its end offset, as libmspub splits the text.
    void read_paragraph_tabs(const Bytes& bytes, const std::vector<Chunk>& chunks, std::size_t text_begin,
        const std::vector<std::size_t>& story_begins, const std::vector<DecodedStory>& decoded,
        std::vector<Story>& stories)
    {
        if (decoded.empty())
            return;
        const std::size_t text_units = (story_begins.back() - text_begin) / 2;
        std::size_t next_unit = 0; // the first unit of the next paragraph, over all stories
        for (const Chunk& chunk : chunks) {
            if (chunk.name != "FDPP")
                continue;
            const std::size_t begin = chunk.offset;
            const std::size_t end = begin + chunk.length;
            const auto count = bytes.u16(begin);
            if (!count || 8 + 6 * std::size_t { *count } > chunk.length)
                continue;
            for (std::size_t i = 0; i < *count; ++i) {
                const std::uint32_t last_byte = *bytes.u32(begin + 8 + 4 * i);
                const std::uint16_t style = *bytes.u16(begin + 8 + 4 * std::size_t { *count } + 2 * i);
                if (last_byte <= text_begin)
                    continue;
                // The unit whose bytes reach the end offset ends the paragraph.
                const std::size_t last_unit = std::min((last_byte - text_begin + 1) / 2, text_units);
                if (last_unit == 0 || last_unit <= next_unit)
                    continue;
                const std::size_t first_unit = next_unit;
                next_unit = last_unit;
                std::vector<float> stops = paragraph_stops(bytes, begin + style, end);
                if (stops.empty())
                    continue;
                // The paragraph's part in each story it reaches.
                for (std::size_t s = 0; s < decoded.size(); ++s) {
                    const std::size_t story_first = (story_begins[s] - text_begin) / 2;
                    const std::size_t story_end = (story_begins[s + 1] - text_begin) / 2;
                    const std::size_t from = std::max(first_unit, story_first);
                    const std::size_t to = std::min(last_unit, story_end);
                    if (from >= to)
                        continue;
                    const auto& at_unit = decoded[s].character_at_unit;
                    const std::size_t units = at_unit.size() - 1;
                    const std::size_t a = std::min(from - story_first, units);
                    const std::size_t b = std::min(to - story_first, units);
                    if (at_unit[a] < at_unit[b])
                        stories[s].tabs.push_back({ at_unit[a], at_unit[b], stops });
                }
            }
        }
    }

} // namespace

std::vector<Story> read_stories(std::span<const std::uint8_t> contents)
{
    const Bytes bytes(contents);
    const std::vector<Chunk> chunks = read_chunks(bytes);
    const Chunk* lengths = find_chunk(chunks, "STRS");
    const Chunk* text = find_chunk(chunks, "TEXT");
    if (!lengths || !text)
        return {};

    // STRS: the story count, the size of what lies between it and the lengths, then one length per story.
    const auto count = bytes.u32(lengths->offset);
    const auto skip = bytes.u32(std::size_t { lengths->offset } + 4);
    if (!count || !skip || *count > lengths->length / 4)
        return {};
    const std::size_t lengths_at = std::size_t { lengths->offset } + 4 + *skip;
    if (lengths_at > std::size_t { lengths->offset } + lengths->length
        || 4 * std::size_t { *count } > std::size_t { lengths->offset } + lengths->length - lengths_at)
        return {};

    std::vector<DecodedStory> decoded;
    std::vector<std::size_t> story_begins; // and where the last one ends
    std::size_t at = text->offset;
    const std::size_t text_end = std::size_t { text->offset } + text->length;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint32_t units = *bytes.u32(lengths_at + 4 * std::size_t { i });
        if (units > (text_end - at) / 2)
            break;
        story_begins.push_back(at);
        decoded.push_back(decode_story(bytes, at, units));
        at += 2 * std::size_t { units };
    }
    story_begins.push_back(at);
    std::vector<Story> stories(decoded.size());
    read_paragraph_tabs(bytes, chunks, text->offset, story_begins, decoded, stories);
    for (const Chunk& chunk : chunks) {
        // A story has one token table; a second one with the same id is not trusted over the first.
        if (chunk.name == "TOKN" && chunk.id < decoded.size() && stories[chunk.id].fields.empty())
            stories[chunk.id].fields = read_fields(bytes, chunk, decoded[chunk.id]);
    }
    for (std::size_t i = 0; i < decoded.size(); ++i)
        stories[i].text = std::move(decoded[i].text);
    return stories;
}

bool has_story_stream(librevenge::RVNGInputStream& file)
{
    try {
        return file.isStructured() && file.existsSubStream("Quill/QuillSub/CONTENTS");
    } catch (...) {
        return false;
    }
}

std::vector<Story> read_stories(librevenge::RVNGInputStream& file)
{
    try {
        if (!file.isStructured())
            return {};
        std::unique_ptr<librevenge::RVNGInputStream> stream(file.getSubStreamByName("Quill/QuillSub/CONTENTS"));
        if (!stream)
            return {};
        std::vector<std::uint8_t> contents;
        while (!stream->isEnd()) {
            unsigned long got = 0;
            const unsigned char* bytes = stream->read(65536, got);
            if (!bytes || got == 0)
                break;
            if (contents.size() + got > MAX_STORY_STREAM)
                return {};
            contents.insert(contents.end(), bytes, bytes + got);
        }
        return read_stories(contents);
    } catch (...) {
        return {};
    }
}

} // namespace folio::bridge

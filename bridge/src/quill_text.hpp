#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace librevenge {
class RVNGInputStream;
}

namespace folio::bridge {

// What the file records about its stories beside the text that libmspub passes on. Publisher 98 and later keep
// every story in the compound file's "Quill/QuillSub/CONTENTS" stream: a list of chunks, among them STRS (the
// length of each story in UTF-16 code units), TEXT (the stories one after another) and one TOKN chunk per story
// that has tokens (placeholder text, hyperlinks, fields), whose id is the story's index.
//
// A TOKN chunk is a table of character positions: a count n, the offset of the positions (12), a flag word, n + 1
// positions in code units, then n property lists, each a length followed by blocks (one byte id, one byte type,
// data whose size the type gives). A list holds only what differs from the one before it. Block 0 is the token's
// kind (0 for a field, 0x200 and 0x600 for placeholder text, 0x8c0 for a hyperlink), block 1 its length in code
// units and block 2, for a field, what it shows: -5 for the page number, whose placeholder in the text is "#".

enum class FieldKind { PageNumber };

// A field over characters [start, start + length) of its story, counted in Unicode code points as the story's
// UTF-8 text holds them.
struct StoryField {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    FieldKind kind = FieldKind::PageNumber;
};

// The tab stops of the paragraphs that hold characters [start, end) of a story, in points from the text box's
// left edge, in position order. Only stops that give nothing but their position are kept: those are left stops
// without a leader. (A paragraph's properties are in the FDPP chunks: for each paragraph the offset of its last
// byte in the stream and its property list, where block 0x32 holds the tab array 0x28, whose entries are either
// a container of blocks or the position block itself; block 0 of an entry is the position in EMUs. Files seen
// so far give no stop with other blocks, so what an alignment or a leader looks like is not known.)
struct ParagraphTabs {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<float> stops;
};

struct Story {
    std::string text; // UTF-8, as libmspub hands it on: carriage returns, tabs and line feeds included
    std::vector<StoryField> fields; // in text order, never overlapping
    std::vector<ParagraphTabs> tabs; // paragraphs with tab stops, in text order, never overlapping
};

// The stories of the CONTENTS stream's bytes, in the file's order. Anything out of bounds, truncated or
// inconsistent ends the reading of that part: a story table that cannot be read gives no stories, a token table
// that cannot be read gives its story no fields. Never throws for any bytes (memory exhaustion aside).
std::vector<Story> read_stories(std::span<const std::uint8_t> contents);

// The stories of a compound file, read from its "Quill/QuillSub/CONTENTS" stream; none when the file has no such
// stream (Publisher 97 and older), when it is larger than MAX_STORY_STREAM or when librevenge cannot read it.
// Never throws. The stream's position is left where the reading left it.
std::vector<Story> read_stories(librevenge::RVNGInputStream& file);

// Whether the compound file has a "Quill/QuillSub/CONTENTS" stream, where Publisher 98 and later keep their
// stories. Never throws.
bool has_story_stream(librevenge::RVNGInputStream& file);

// Larger CONTENTS streams are not read: no publication has that much text.
inline constexpr std::uint64_t MAX_STORY_STREAM = 256u << 20;

} // namespace folio::bridge

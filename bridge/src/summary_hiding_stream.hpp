#pragma once

#include <librevenge-stream/librevenge-stream.h>
#include <map>
#include <string>
#include <vector>

namespace folio::bridge {

// A structured input stream that shows everything of another one except the two property-set streams
// "\005SummaryInformation" and "\005DocumentSummaryInformation" at the top of the compound file. libmspub reads them
// only for the document's metadata, which the event stream never records, and gives up on the whole document when
// that reading fails (Publisher 2003 files whose DocumentSummaryInformation is shorter than its own section table
// says). Content, position and every other sub-stream come from the wrapped stream unchanged.
//
// A sub-stream asked for by name is read from the compound file once: libmspub and the story reader ask for
// "Contents" and "Quill/QuillSub/CONTENTS" three times each, and each time the wrapped stream reads the file's
// allocation tables and directory again. The bytes of sub-streams up to KEPT_STREAM_BYTES are kept, and a later
// request gets a stream of its own over a copy of them, as the wrapped stream would give.
class SummaryHidingStream final : public librevenge::RVNGInputStream {
public:
    // `inner` must outlive this stream.
    explicit SummaryHidingStream(librevenge::RVNGInputStream& inner);

    bool isStructured() override;
    unsigned subStreamCount() override;
    const char* subStreamName(unsigned id) override;
    bool existsSubStream(const char* name) override;
    librevenge::RVNGInputStream* getSubStreamByName(const char* name) override;
    librevenge::RVNGInputStream* getSubStreamById(unsigned id) override;
    const unsigned char* read(unsigned long byte_count, unsigned long& bytes_read) override;
    int seek(long offset, librevenge::RVNG_SEEK_TYPE whence) override;
    long tell() override;
    bool isEnd() override;

    // True for the names of the hidden streams: "SummaryInformation" or "DocumentSummaryInformation" in any letter
    // case, optionally after a "/" and optionally after the \005 that compound files put before property-set names.
    static bool is_hidden_name(const char* name);

    // The largest sub-stream whose bytes are kept (larger ones hold pictures and are asked for once).
    static constexpr unsigned long KEPT_STREAM_BYTES = 1ul << 20;

private:
    // The ids of the wrapped stream's sub-streams that stay visible, in their order.
    const std::vector<unsigned>& visible_ids();

    librevenge::RVNGInputStream& m_inner;
    std::vector<unsigned> m_visible_ids;
    bool m_indexed = false;
    std::map<std::string, std::vector<unsigned char>, std::less<>> m_kept; // by sub-stream name
};

} // namespace folio::bridge

#include "recorder.hpp"

#include "binary_objects.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The callback's name with its length, so that names are appended without a strlen.
#define FOLIO_NAME(literal) literal, sizeof(literal) - 1

// Bytes that cannot stand in a JSON string as they are: the control bytes, the quote and the backslash. Every other
// byte, 127 and all of 128 and above included, is copied unchanged; the text is UTF-8 already.
constexpr bool needs_escape(unsigned char c)
{
    return c < 32 || c == '"' || c == '\\';
}

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The position of the first byte at or after `from` that needs an escape, or `length`. Looks at eight bytes at a
// time: a word holds a byte below 32 when (w - 0x20..20) & ~w & 0x80..80 is not zero, and a byte equal to b when
// w ^ b..b holds a zero byte; both tests are exact about whether such a byte exists.
std::size_t find_escape(const char* bytes, std::size_t from, std::size_t length)
{
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    std::size_t i = from;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        const std::uint64_t quote = w ^ (ONES * '"');
        const std::uint64_t backslash = w ^ (ONES * '\\');
        const std::uint64_t found
            = ((w - ONES * 32) & ~w) | ((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash);
        if ((found & HIGHS) != 0)
            break;
    }
    while (i < length && !needs_escape(static_cast<unsigned char>(bytes[i])))
        ++i;
    return i;
}

} // namespace

namespace folio::bridge {

Recorder::Recorder()
    : m_out("[")
{
}

Recorder::~Recorder() = default;

std::string Recorder::finish()
{
    m_out.push_back(']');
    // The buffer lives as long as the caller keeps the stream; a reservation the stream did not need is returned.
    if (m_out.capacity() > 2 * m_out.size() && m_out.capacity() > 65536)
        m_out.shrink_to_fit();
    std::string done = std::move(m_out);
    m_out.clear();
    m_has_event = false;
    return done;
}

void Recorder::start_event(const char* name, std::size_t name_length)
{
    if (m_has_event)
        m_out.append(",\n", 2);
    m_has_event = true;
    m_out.append("{\"e\":\"", 6);
    m_out.append(name, name_length);
    m_out.push_back('"');
}

void Recorder::record(const char* name, std::size_t name_length)
{
    try {
        start_event(name, name_length);
        m_out.push_back('}');
    } catch (...) {
        m_failed = true;
        throw;
    }
}

void Recorder::record(const char* name, std::size_t name_length, const librevenge::RVNGPropertyList& props)
{
    try {
        start_event(name, name_length);
        m_out.append(",\"p\":", 5);
        write_props(props);
        m_out.push_back('}');
    } catch (...) {
        m_failed = true;
        throw;
    }
}

void Recorder::write_props(const librevenge::RVNGPropertyList& props)
{
    m_out.push_back('{');
    librevenge::RVNGPropertyList::Iter it(props);
    bool first = true;
    for (it.rewind(); it.next();) {
        if (!first)
            m_out.push_back(',');
        first = false;
        const char* key = it.key();
        write_string(key, key ? std::strlen(key) : 0);
        m_out.push_back(':');
        if (const librevenge::RVNGPropertyListVector* child = it.child()) {
            m_out.push_back('[');
            const unsigned long count = child->count();
            for (unsigned long i = 0; i < count; ++i) {
                if (i != 0)
                    m_out.push_back(',');
                write_props((*child)[i]);
            }
            m_out.push_back(']');
        } else if (const librevenge::RVNGProperty* prop = it()) {
            const librevenge::RVNGString value = prop->getStr();
            write_string(value.cstr(), value.size());
        } else {
            m_out.append("null", 4);
        }
    }
    m_out.push_back('}');
}

void Recorder::write_string(const char* bytes, std::size_t length)
{
    m_out.push_back('"');
    // Copy the runs between escaped bytes in one append each; pictures travel here as long Base64 texts.
    std::size_t run = 0;
    for (std::size_t i = find_escape(bytes, 0, length); i < length; i = find_escape(bytes, i + 1, length)) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        m_out.append(bytes + run, i - run);
        run = i + 1;
        switch (c) {
        case '\t':
            m_out.append("\\t", 2);
            break;
        case '\n':
            m_out.append("\\n", 2);
            break;
        case '\r':
            m_out.append("\\r", 2);
            break;
        case '"':
            m_out.append("\\\"", 2);
            break;
        case '\\':
            m_out.append("\\\\", 2);
            break;
        default: {
            const char escape[6] = { '\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15] };
            m_out.append(escape, 6);
            break;
        }
        }
    }
    m_out.append(bytes + run, length - run);
    m_out.push_back('"');
}

void Recorder::startDocument(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("startDocument"), props);
}
void Recorder::endDocument()
{
    record(FOLIO_NAME("endDocument"));
}
// Document metadata and embedded fonts are of no use to the pages and are left out of the stream.
void Recorder::setDocumentMetaData(const librevenge::RVNGPropertyList&) { }
void Recorder::defineEmbeddedFont(const librevenge::RVNGPropertyList&) { }
void Recorder::startPage(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("startPage"), props);
}
void Recorder::endPage()
{
    record(FOLIO_NAME("endPage"));
}
void Recorder::startMasterPage(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("startMasterPage"), props);
}
void Recorder::endMasterPage()
{
    record(FOLIO_NAME("endMasterPage"));
}
void Recorder::setStyle(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("setStyle"), props);
}
void Recorder::startLayer(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("startLayer"), props);
}
void Recorder::endLayer()
{
    record(FOLIO_NAME("endLayer"));
}
void Recorder::startEmbeddedGraphics(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("startEmbeddedGraphics"), props);
}
void Recorder::endEmbeddedGraphics()
{
    record(FOLIO_NAME("endEmbeddedGraphics"));
}
void Recorder::openGroup(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openGroup"), props);
}
void Recorder::closeGroup()
{
    record(FOLIO_NAME("closeGroup"));
}
void Recorder::drawRectangle(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("drawRectangle"), props);
}
void Recorder::drawEllipse(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("drawEllipse"), props);
}
void Recorder::drawPolygon(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("drawPolygon"), props);
}
void Recorder::drawPolyline(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("drawPolyline"), props);
}
void Recorder::drawPath(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("drawPath"), props);
}
void Recorder::drawGraphicObject(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("drawGraphicObject"), props);
}
void Recorder::drawConnector(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("drawConnector"), props);
}
void Recorder::startTextObject(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("startTextObject"), props);
}
void Recorder::endTextObject()
{
    record(FOLIO_NAME("endTextObject"));
}
void Recorder::startTableObject(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("startTableObject"), props);
}
void Recorder::openTableRow(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openTableRow"), props);
}
void Recorder::closeTableRow()
{
    record(FOLIO_NAME("closeTableRow"));
}
void Recorder::openTableCell(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openTableCell"), props);
}
void Recorder::closeTableCell()
{
    record(FOLIO_NAME("closeTableCell"));
}
void Recorder::insertCoveredTableCell(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("insertCoveredTableCell"), props);
}
void Recorder::endTableObject()
{
    record(FOLIO_NAME("endTableObject"));
}
void Recorder::insertTab()
{
    record(FOLIO_NAME("insertTab"));
}
void Recorder::insertSpace()
{
    record(FOLIO_NAME("insertSpace"));
}

void Recorder::insertText(const librevenge::RVNGString& text)
{
    try {
        start_event(FOLIO_NAME("insertText"));
        m_out.append(",\"t\":", 5);
        write_string(text.cstr(), text.size());
        m_out.push_back('}');
    } catch (...) {
        m_failed = true;
        throw;
    }
}

void Recorder::insertLineBreak()
{
    record(FOLIO_NAME("insertLineBreak"));
}
void Recorder::insertField(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("insertField"), props);
}
void Recorder::openOrderedListLevel(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openOrderedListLevel"), props);
}
void Recorder::openUnorderedListLevel(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openUnorderedListLevel"), props);
}
void Recorder::closeOrderedListLevel()
{
    record(FOLIO_NAME("closeOrderedListLevel"));
}
void Recorder::closeUnorderedListLevel()
{
    record(FOLIO_NAME("closeUnorderedListLevel"));
}
void Recorder::openListElement(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openListElement"), props);
}
void Recorder::closeListElement()
{
    record(FOLIO_NAME("closeListElement"));
}
void Recorder::defineParagraphStyle(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("defineParagraphStyle"), props);
}
void Recorder::openParagraph(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openParagraph"), props);
}
void Recorder::closeParagraph()
{
    record(FOLIO_NAME("closeParagraph"));
}
void Recorder::defineCharacterStyle(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("defineCharacterStyle"), props);
}
void Recorder::openSpan(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openSpan"), props);
}
void Recorder::closeSpan()
{
    record(FOLIO_NAME("closeSpan"));
}
void Recorder::openLink(const librevenge::RVNGPropertyList& props)
{
    record(FOLIO_NAME("openLink"), props);
}
void Recorder::closeLink()
{
    record(FOLIO_NAME("closeLink"));
}

} // namespace folio::bridge

// librevenge's Base64 encoder, replaced. libmspub hands every picture of a publication on as the Base64 text of its
// bytes, made by RVNGBinaryData::getBase64Data; librevenge 0.0.5 encodes through a chain of iterators at about 50
// instructions a byte, a tenth of converting a poster full of pictures. This definition of the same function in the
// program (here, beside the recorder, so that every program that records links it) comes before the library's when the
// parser calls it (the dynamic linker looks in the program first) and gives the same text: the standard alphabet with
// "=" padding and no line breaks. A recording that keeps binary objects beside its stream gets their name instead
// (BinaryObjects), so that a picture is neither encoded here nor decoded again after the parse.
namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

namespace librevenge {

const RVNGString RVNGBinaryData::getBase64Data() const
{
    const unsigned char* bytes = getDataBuffer();
    const std::size_t length = bytes ? size() : 0;
    if (folio::bridge::BinaryObjects* kept = folio::bridge::binary_objects_kept())
        return RVNGString(kept->keep(bytes, length).c_str());
    std::string text((length + 2) / 3 * 4, '=');
    char* to = text.data();
    std::size_t i = 0;
    for (; i + 3 <= length; i += 3, to += 4) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        to[0] = BASE64_DIGITS[group >> 18];
        to[1] = BASE64_DIGITS[(group >> 12) & 63];
        to[2] = BASE64_DIGITS[(group >> 6) & 63];
        to[3] = BASE64_DIGITS[group & 63];
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | (two ? std::uint32_t(bytes[i + 1]) << 8 : 0u);
        to[0] = BASE64_DIGITS[group >> 18];
        to[1] = BASE64_DIGITS[(group >> 12) & 63];
        if (two)
            to[2] = BASE64_DIGITS[(group >> 6) & 63];
    }
    return RVNGString(text.c_str());
}

} // namespace librevenge

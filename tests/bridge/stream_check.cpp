/*
 * Checks an event stream's text against one fixed grammar with a hand-written recursive reader,
 * and collects the event names in order. check_stream runs a Reader over the text. Any departure
 * from the grammar throws a Failure that holds the message and the byte position. check_stream
 * catches it and stores the message in error, and names keeps the events read before the failure.
 * Events are sorted by two name lists: one for names that need a "p" object and one for names that
 * carry nothing, with insertText alone carrying a "t" string.
 */
#include "stream_check.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// Names whose event must continue with ",\"p\":" and an object; looked up by linear search on
// every event.
constexpr std::array<std::string_view, 28> WITH_PROPS = { "startDocument", "startPage", "startMasterPage", "setStyle",
    "startLayer", "startEmbeddedGraphics", "openGroup", "drawRectangle", "drawEllipse", "drawPolygon", "drawPolyline",
    "drawPath", "drawGraphicObject", "drawConnector", "startTextObject", "startTableObject", "openTableRow",
    "openTableCell", "insertCoveredTableCell", "insertField", "openOrderedListLevel", "openUnorderedListLevel",
    "openListElement", "defineParagraphStyle", "openParagraph", "defineCharacterStyle", "openSpan", "openLink" };
// Names whose event must close right after the name; a name in neither list that is not insertText
// fails as unknown.
constexpr std::array<std::string_view, 19> BARE = { "endDocument", "endPage", "endMasterPage", "endLayer",
    "endEmbeddedGraphics", "closeGroup", "endTextObject", "closeTableRow", "closeTableCell", "endTableObject",
    "insertTab", "insertSpace", "insertLineBreak", "closeOrderedListLevel", "closeUnorderedListLevel",
    "closeListElement", "closeParagraph", "closeSpan", "closeLink" };

// Templated on the size so that both arrays, of different lengths, share one linear search.
template <std::size_t N> bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Thrown only by Reader::fail and caught only in check_stream, so it never leaves this file.
struct Failure {
    std::string message;
};

class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    // Each event's name is pushed as soon as it is fully read, so a later failure leaves the
    // earlier names in place. "[]" is an empty stream. Events must be separated by exactly ",\n",
    // so "[A,B]" fails at the byte after the comma.
    void read_stream(std::vector<std::string>& names)
    {
        expect('[');
        if (peek() == ']') {
            ++m_pos;
        } else {
            for (;;) {
                names.push_back(read_event());
                if (peek() == ']') {
                    ++m_pos;
                    break;
                }
                expect(',');
                expect('\n');
            }
        }
        // Anything after "]" fails, a final newline included.
        if (m_pos != m_text.size())
            fail("bytes after the closing bracket");
    }

private:
    std::string read_event()
    {
        // The name key must come first and be spelled exactly, with no white space.
        expect_text("{\"e\":");
        std::string name = read_string();
        // The text is read only to check its escapes; its value is dropped.
        if (name == "insertText") {
            expect_text(",\"t\":");
            read_string();
        } else if (contains(WITH_PROPS, name)) {
            expect_text(",\"p\":");
            read_object();
        } else if (!contains(BARE, name)) {
            fail("unknown event name " + name);
        }
        expect('}');
        return name;
    }

    // The first byte of a value chooses its kind: '[' gives an array of objects, 'n' must begin
    // null, and anything else must be a string. Numbers and booleans therefore fail at the opening
    // quote. Keys are not checked for repeats.
    void read_object()
    {
        expect('{');
        if (peek() == '}') {
            ++m_pos;
            return;
        }
        for (;;) {
            read_string();
            expect(':');
            // At the end of the text peek gives '\0', which falls through to read_string, and the
            // failure then reads "stream ends early".
            if (peek() == '[')
                read_array();
            else if (peek() == 'n')
                expect_text("null");
            else
                read_string();
            if (peek() == '}') {
                ++m_pos;
                return;
            }
            expect(',');
        }
    }

    // Array elements may only be objects, so a string inside an array fails.
    void read_array()
    {
        expect('[');
        if (peek() == ']') {
            ++m_pos;
            return;
        }
        for (;;) {
            read_object();
            if (peek() == ']') {
                ++m_pos;
                return;
            }
            expect(',');
        }
    }

    // Returns the decoded value. Bytes of 128 and above are kept as they are, with no UTF-8 check.
    std::string read_string()
    {
        expect('"');
        std::string value;
        for (;;) {
            const auto c = static_cast<unsigned char>(next());
            if (c == '"')
                return value;
            // Raw bytes below 32 must be escaped, so a literal newline inside a string fails.
            if (c < 32)
                fail("raw control byte in a string");
            if (c != '\\') {
                value.push_back(static_cast<char>(c));
                continue;
            }
            switch (next()) {
            case 't':
                value.push_back('\t');
                break;
            case 'n':
                value.push_back('\n');
                break;
            case 'r':
                value.push_back('\r');
                break;
            case '"':
                value.push_back('"');
                break;
            case '\\':
                value.push_back('\\');
                break;
            case 'u': {
                // Only control bytes other than tab, line feed and carriage return are written this way.
                std::string digits(m_text.substr(m_pos, 4));
                m_pos += 4;
                unsigned code = 0;
                if (digits.size() != 4 || std::sscanf(digits.c_str(), "%4x", &code) != 1 || code >= 32 || code == '\t'
                    || code == '\n' || code == '\r' || digits.find_first_of("ABCDEF") != std::string::npos)
                    fail("unexpected \\u escape " + digits);
                value.push_back(static_cast<char>(code));
                break;
            }
            default:
                fail("unexpected escape");
            }
        }
    }

    // Gives '\0' past the end so that callers can compare without a bounds check; next() is the
    // one that reports the early end.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    char next()
    {
        if (m_pos >= m_text.size())
            fail("stream ends early");
        return m_text[m_pos++];
    }
    void expect(char c)
    {
        if (next() != c)
            fail(std::string("expected '") + c + "'");
    }
    void expect_text(std::string_view text)
    {
        for (char c : text)
            expect(c);
    }
    // Reports m_pos, which is already past the offending byte when the failure follows next().
    [[noreturn]] void fail(const std::string& message) const
    {
        throw Failure { message + " at byte " + std::to_string(m_pos) };
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

namespace folio::bridge::test {

// error stays empty only when the whole text was read without a Failure.
CheckedStream check_stream(std::string_view stream)
{
    CheckedStream checked;
    try {
        Reader(stream).read_stream(checked.names);
    } catch (const Failure& failure) {
        checked.error = failure.message;
    }
    return checked;
}

} // namespace folio::bridge::test

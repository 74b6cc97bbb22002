// The stream format, written by calling the recorder's callbacks directly with hand-built property lists.
#include "recorder.hpp"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace folio::bridge;

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using librevenge::RVNGString;

std::string finished(Recorder& recorder)
{
    return recorder.finish();
}

// With no events, finish gives just the brackets, with no line feed inside.
TEST(Recorder, EmptyRecordingIsAnEmptyArray)
{
    Recorder recorder;
    EXPECT_EQ(finished(recorder), "[]");
}

TEST(Recorder, SeparatesEventsWithCommaAndLineFeedOnly)
{
    Recorder recorder;
    RVNGPropertyList page;
    page.insert("svg:width", 8.5);
    page.insert("svg:height", 11.0);
    recorder.startPage(page);
    recorder.insertText(RVNGString("Spring \"news\"\n"));
    recorder.endPage();
    // Keys come out in sorted order (svg:height before svg:width, though inserted after), and a
    // double given without a unit is written in inches with four decimals: 8.5 becomes "8.5000in".
    EXPECT_EQ(finished(recorder),
        "[{\"e\":\"startPage\",\"p\":{\"svg:height\":\"11.0000in\",\"svg:width\":\"8.5000in\"}},\n"
        "{\"e\":\"insertText\",\"t\":\"Spring \\\"news\\\"\\n\"},\n"
        "{\"e\":\"endPage\"}]");
}

TEST(Recorder, EscapesTextBytes)
{
    Recorder recorder;
    // Tab, line feed, carriage return, quote, backslash, two other control bytes, DEL and a UTF-8 e-acute.
    recorder.insertText(RVNGString("a\tb\nc\rd\"e\\f\x01g\x1fh\x7f\xc3\xa9"));
    EXPECT_EQ(
        finished(recorder), "[{\"e\":\"insertText\",\"t\":\"a\\tb\\nc\\rd\\\"e\\\\f\\u0001g\\u001fh\x7f\xc3\xa9\"}]");
}

// The recorder skips over runs of plain bytes several at a time: every special byte must be found at every offset,
// among plain bytes of both halves of the byte range.
TEST(Recorder, FindsSpecialBytesAtEveryOffsetOfLongTexts)
{
    auto reference = [](const std::string& text) {
        std::string json = "\"";
        for (unsigned char c : text) {
            char escape[8];
            if (c == '\t')
                json += "\\t";
            else if (c == '\n')
                json += "\\n";
            else if (c == '\r')
                json += "\\r";
            else if (c == '"' || c == '\\')
                json += std::string("\\") + static_cast<char>(c);
            else if (c < 32) {
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                json += escape;
            } else
                json += static_cast<char>(c);
        }
        return json + "\"";
    };
    // The plain bytes include 0x7f, 0x80 and 0xff, where a signed char is negative, and JSON
    // punctuation that needs no escape.
    for (const char plain : { 'x', '\x7f', '\x80', '\xff', '!', '#', '[', ']' }) {
        for (const char special : { '\x01', '\x1f', '\t', '\n', '\r', '"', '\\' }) {
            // Offsets 0 through 23 put the special byte first, last and at every place between in
            // the 24-byte text.
            for (std::size_t at = 0; at < 24; ++at) {
                std::string text(23, plain);
                text.insert(at, 1, special);
                Recorder recorder;
                recorder.insertText(RVNGString(text.c_str()));
                EXPECT_EQ(finished(recorder), "[{\"e\":\"insertText\",\"t\":" + reference(text) + "}]")
                    << int(special) << " at " << at;
            }
        }
    }
}

TEST(Recorder, KeepsEmbeddedNulBytesOfText)
{
    Recorder recorder;
    RVNGString text("a");
    text.append('\0');
    text.append("b");
    recorder.insertText(text);
    EXPECT_EQ(finished(recorder), "[{\"e\":\"insertText\",\"t\":\"a\\u0000b\"}]");
}

TEST(Recorder, EscapesKeysAndValuesLikeText)
{
    Recorder recorder;
    RVNGPropertyList props;
    // Keys go through the same escaping as values.
    props.insert("k\"\\", "v\x02/\b\f");
    recorder.openSpan(props);
    // No short escapes for backspace and form feed, and the solidus stays as it is.
    EXPECT_EQ(finished(recorder), "[{\"e\":\"openSpan\",\"p\":{\"k\\\"\\\\\":\"v\\u0002/\\u0008\\u000c\"}}]");
}

TEST(Recorder, WritesNestedVectorsAsArrays)
{
    Recorder recorder;
    RVNGPropertyList first;
    first.insert("librevenge:path-action", "M");
    first.insert("svg:x", 1.0);
    RVNGPropertyList second;
    second.insert("librevenge:path-action", "Z");
    RVNGPropertyListVector path;
    path.append(first);
    path.append(second);
    RVNGPropertyList inner;
    inner.insert("deep", path);
    RVNGPropertyListVector outer;
    outer.append(inner);
    RVNGPropertyList props;
    props.insert("svg:d", path);
    // An empty vector becomes [] and is kept, not dropped.
    props.insert("empty", RVNGPropertyListVector());
    props.insert("nested", outer);
    recorder.drawPath(props);
    // Each vector becomes an array of objects, nested to any depth, with keys sorted at every
    // level: empty, nested, then svg:d.
    EXPECT_EQ(finished(recorder),
        "[{\"e\":\"drawPath\",\"p\":{\"empty\":[],"
        "\"nested\":[{\"deep\":[{\"librevenge:path-action\":\"M\",\"svg:x\":\"1.0000in\"},"
        "{\"librevenge:path-action\":\"Z\"}]}],"
        "\"svg:d\":[{\"librevenge:path-action\":\"M\",\"svg:x\":\"1.0000in\"},{\"librevenge:path-action\":\"Z\"}]}}]");
}

TEST(Recorder, WritesValueForms)
{
    Recorder recorder;
    RVNGPropertyList props;
    // Inches get "in", points "pt", a percent is multiplied by 100 (0.5 gives "50.0000%"), a
    // generic value has no suffix, and a twip is written whole with "*" (720 gives "720*").
    props.insert("a-inch", 1.25, librevenge::RVNG_INCH);
    props.insert("b-point", 12.0, librevenge::RVNG_POINT);
    props.insert("c-percent", 0.5, librevenge::RVNG_PERCENT);
    props.insert("d-generic", 0.5, librevenge::RVNG_GENERIC);
    props.insert("e-twip", 720.0, librevenge::RVNG_TWIP);
    props.insert("f-int", -3);
    props.insert("g-bool", true);
    const unsigned char bytes[] = { 0, 1, 2, 0xff };
    // Binary data is written as Base64: the bytes 0, 1, 2, 255 give "AAEC/w==".
    props.insert("h-binary", bytes, sizeof bytes);
    // Both tiny values round to "0.0000in"; the negative one is not written with a minus sign.
    props.insert("i-tiny", 0.00004);
    props.insert("j-tiny-negative", -0.00004);
    recorder.setStyle(props);
    EXPECT_EQ(finished(recorder),
        "[{\"e\":\"setStyle\",\"p\":{\"a-inch\":\"1.2500in\",\"b-point\":\"12.0000pt\",\"c-percent\":\"50.0000%\","
        "\"d-generic\":\"0.5000\",\"e-twip\":\"720*\",\"f-int\":\"-3\",\"g-bool\":\"true\",\"h-binary\":\"AAEC/w==\","
        "\"i-tiny\":\"0.0000in\",\"j-tiny-negative\":\"0.0000in\"}}]");
}

// Pictures reach the stream as the Base64 text libmspub asks librevenge for, which the recorder's library replaces:
// the text must be the standard one for every remainder of three (RFC 4648's vectors), and librevenge's own decoder
// must give back every byte value of a picture-sized block.
TEST(Recorder, PicturesBase64IsTheStandardText)
{
    // Inputs of zero to six bytes cover each remainder of three twice, giving two, one or no "="
    // pads.
    const std::pair<const char*, const char*> vectors[] = { { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" },
        { "foo", "Zm9v" }, { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" } };
    for (const auto& [bytes, text] : vectors) {
        const librevenge::RVNGBinaryData data(reinterpret_cast<const unsigned char*>(bytes), std::strlen(bytes));
        EXPECT_STREQ(data.getBase64Data().cstr(), text) << bytes;
    }
    // Empty binary data gives an empty text.
    EXPECT_STREQ(librevenge::RVNGBinaryData().getBase64Data().cstr(), "");

    // Because 151 is odd, i * 151 runs through all 256 byte values in any 256 consecutive indexes,
    // and the i >> 8 term shifts the pattern every 256 bytes; 70001 leaves a remainder of two.
    std::vector<unsigned char> block(70001);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(i * 151 + (i >> 8));
    const librevenge::RVNGString text = librevenge::RVNGBinaryData(block.data(), block.size()).getBase64Data();
    // (70001 + 2) / 3 * 4 = 93336 characters, so the text holds no line breaks or other extra
    // characters.
    EXPECT_EQ(text.size(), (block.size() + 2) / 3 * 4);
    const librevenge::RVNGBinaryData back(text);
    ASSERT_EQ(back.size(), block.size());
    EXPECT_EQ(std::memcmp(back.getDataBuffer(), block.data(), block.size()), 0);
}

// Which events carry "p", which carry "t" and which carry nothing; metadata and embedded fonts leave no trace.
TEST(Recorder, EveryCallbackRecordsItsOwnShape)
{
    Recorder recorder;
    const RVNGPropertyList none;
    recorder.startDocument(none);
    // Metadata and embedded fonts are called in the middle of the run, but the expected text below
    // has no event for either.
    recorder.setDocumentMetaData(none);
    recorder.defineEmbeddedFont(none);
    recorder.startPage(none);
    recorder.startMasterPage(none);
    recorder.setStyle(none);
    recorder.startLayer(none);
    recorder.startEmbeddedGraphics(none);
    recorder.openGroup(none);
    recorder.drawRectangle(none);
    recorder.drawEllipse(none);
    recorder.drawPolygon(none);
    recorder.drawPolyline(none);
    recorder.drawPath(none);
    recorder.drawGraphicObject(none);
    recorder.drawConnector(none);
    recorder.startTextObject(none);
    recorder.startTableObject(none);
    recorder.openTableRow(none);
    recorder.openTableCell(none);
    recorder.insertCoveredTableCell(none);
    recorder.insertField(none);
    recorder.openOrderedListLevel(none);
    recorder.openUnorderedListLevel(none);
    recorder.openListElement(none);
    recorder.defineParagraphStyle(none);
    recorder.openParagraph(none);
    recorder.defineCharacterStyle(none);
    recorder.openSpan(none);
    recorder.openLink(none);
    // An empty text is still recorded, as "t":"".
    recorder.insertText(RVNGString());
    // The closing calls come after all the opening ones, in an order that pairs with nothing; the
    // recorder writes events in call order without checking that they match.
    recorder.endDocument();
    recorder.endPage();
    recorder.endMasterPage();
    recorder.endLayer();
    recorder.endEmbeddedGraphics();
    recorder.closeGroup();
    recorder.endTextObject();
    recorder.closeTableRow();
    recorder.closeTableCell();
    recorder.endTableObject();
    recorder.insertTab();
    recorder.insertSpace();
    recorder.insertLineBreak();
    recorder.closeOrderedListLevel();
    recorder.closeUnorderedListLevel();
    recorder.closeListElement();
    recorder.closeParagraph();
    recorder.closeSpan();
    recorder.closeLink();

    std::string expected = "[";
    bool first = true;
    // The same ",\n" separator as the recorder's, with first keeping a separator from going before
    // the first event.
    auto add = [&](const char* name, const char* rest) {
        if (!first)
            expected += ",\n";
        first = false;
        expected += std::string("{\"e\":\"") + name + "\"" + rest + "}";
    };
    // An empty property list still gives "p":{}.
    for (const char* name : { "startDocument", "startPage", "startMasterPage", "setStyle", "startLayer",
             "startEmbeddedGraphics", "openGroup", "drawRectangle", "drawEllipse", "drawPolygon", "drawPolyline",
             "drawPath", "drawGraphicObject", "drawConnector", "startTextObject", "startTableObject", "openTableRow",
             "openTableCell", "insertCoveredTableCell", "insertField", "openOrderedListLevel", "openUnorderedListLevel",
             "openListElement", "defineParagraphStyle", "openParagraph", "defineCharacterStyle", "openSpan",
             "openLink" })
        add(name, ",\"p\":{}");
    add("insertText", ",\"t\":\"\"");
    // Callbacks without arguments, tab, space and line break among them, carry neither "p" nor
    // "t".
    for (const char* name : { "endDocument", "endPage", "endMasterPage", "endLayer", "endEmbeddedGraphics",
             "closeGroup", "endTextObject", "closeTableRow", "closeTableCell", "endTableObject", "insertTab",
             "insertSpace", "insertLineBreak", "closeOrderedListLevel", "closeUnorderedListLevel", "closeListElement",
             "closeParagraph", "closeSpan", "closeLink" })
        add(name, "");
    expected += "]";
    EXPECT_EQ(finished(recorder), expected);
}

} // namespace

/*
 * Holds the calls of each text object, joining its characters into one string, and at its end
 * looks that string up among the stories sorted in the constructor. A match replays the calls with
 * page-number fields and tab stops put in; anything else replays them as they came. Holding starts
 * in startTextObject only when some story has fields or tab stops. Any call other than paragraph,
 * span and character calls releases what is held, so the rest of that object goes straight to the
 * painter. Outside holding, text goes through pass_text, which turns U+0005 into fields when the
 * file keeps them so. Holding, replaying and splitting text run under guarded, so running out of
 * memory there sets failed().
 */
#include "story_fields.hpp"

#include <algorithm>
#include <utility>

namespace folio::bridge {

namespace {

    // The length of the UTF-8 sequence that starts with `lead`; 1 for bytes that cannot start one, so that
    // counting never stalls.
    std::size_t sequence_length(unsigned char lead)
    {
        // Checked from the highest lead range down, so each test needs only a lower bound: 0xE3
        // fails the first test and passes the second, giving 3. Continuation bytes (0x80 to 0xBF)
        // fall through to 1.
        if (lead >= 0xF0)
            return 4;
        if (lead >= 0xE0)
            return 3;
        if (lead >= 0xC0)
            return 2;
        return 1;
    }

    // One field stands for every page-number placeholder; "style:num-format" "1" asks for plain
    // arabic numbers.
    librevenge::RVNGPropertyList page_number_field()
    {
        librevenge::RVNGPropertyList props;
        props.insert("librevenge:field-type", "text:page-number");
        props.insert("style:num-format", "1");
        return props;
    }

    // The paragraph's properties with the tab stops of the story's paragraph at `character`, each measured from
    // the paragraph's left margin; stops at or left of the margin are left out.
    librevenge::RVNGPropertyList with_tab_stops(
        const librevenge::RVNGPropertyList& props, const Story& story, std::uint32_t character)
    {
        // Takes the first range of tab stops that holds `character`. Ranges are half-open: with
        // start 0 and end 10, characters 0 to 9 match and 10 does not.
        auto tabs = std::find_if(story.tabs.begin(), story.tabs.end(),
            [&](const ParagraphTabs& t) { return t.start <= character && character < t.end; });
        if (tabs == story.tabs.end())
            return props;
        double margin = 0.0; // inches
        if (const librevenge::RVNGProperty* left = props["fo:margin-left"])
            margin = left->getDouble();
        librevenge::RVNGPropertyListVector stops;
        for (float stop : tabs->stops) {
            // Stops come in points and the margin in inches. A stop at 144 points under a 0.5-inch
            // margin gives 144 / 72 - 0.5 = 1.5 inches; a stop at 36 points gives 0 and is
            // dropped.
            const double position = stop / 72.0 - margin;
            if (position <= 0.0)
                continue;
            librevenge::RVNGPropertyList each;
            each.insert("style:position", position);
            each.insert("style:type", "left");
            stops.append(each);
        }
        // When every stop is dropped, the paragraph keeps its properties as they came, rather than
        // getting an empty tab-stop list.
        if (stops.count() == 0)
            return props;
        librevenge::RVNGPropertyList result(props);
        result.insert("style:tab-stops", stops);
        return result;
    }

} // namespace

StoryFields::StoryFields(
    librevenge::RVNGDrawingInterface& painter, const std::vector<Story>& stories, FieldCharacters characters)
    : m_painter(painter)
    , m_characters(characters)
{
    // Two stories agree when their fields and tab stops match member by member, in the same order;
    // their texts are already equal, since they share a key.
    auto same = [](const Story& a, const Story& b) {
        auto same_field = [](const StoryField& x, const StoryField& y) {
            return x.start == y.start && x.length == y.length && x.kind == y.kind;
        };
        auto same_tabs = [](const ParagraphTabs& x, const ParagraphTabs& y) {
            return x.start == y.start && x.end == y.end && x.stops == y.stops;
        };
        return std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), b.fields.end(), same_field)
            && std::equal(a.tabs.begin(), a.tabs.end(), b.tabs.begin(), b.tabs.end(), same_tabs);
    };
    for (const Story& story : stories) {
        // Stories with neither fields nor tab stops have nothing to give back, so they are not
        // keys here.
        if (story.fields.empty() && story.tabs.empty())
            continue;
        // The first story with a given text takes the key. A later one with the same text that
        // disagrees sets it to null, and the `it->second` check keeps a null key null even if a
        // third story agrees with the second.
        auto [it, added] = m_stories_by_text.try_emplace(story.text, &story);
        if (!added && it->second && !same(*it->second, story))
            it->second = nullptr;
    }
    // The same text with nothing recorded beside it: a "#" typed where another story has a field.
    for (const Story& story : stories)
        if (story.fields.empty() && story.tabs.empty())
            if (auto it = m_stories_by_text.find(story.text); it != m_stories_by_text.end())
                it->second = nullptr;
}

StoryFields::~StoryFields() = default;

// Keeps a copy of the call and adds its characters to m_held_text, one byte each for tab, space
// and line break, so the held text can be compared with a story's text. Paragraph and span calls
// add no character.
void StoryFields::hold(Call::Kind kind, const librevenge::RVNGPropertyList* props, std::string text)
{
    guarded([&] {
        Call call { kind, props ? *props : librevenge::RVNGPropertyList(), std::move(text) };
        switch (kind) {
        case Call::Kind::Text:
            m_held_text += call.text;
            break;
        case Call::Kind::Tab:
            m_held_text += '\t';
            break;
        case Call::Kind::Space:
            m_held_text += ' ';
            break;
        case Call::Kind::LineBreak:
            m_held_text += '\n';
            break;
        default:
            break;
        }
        m_held.push_back(std::move(call));
    });
}

// Replays one held call on the painter with its kind, properties and text.
void StoryFields::pass_on(const Call& call)
{
    switch (call.kind) {
    case Call::Kind::OpenParagraph:
        m_painter.openParagraph(call.props);
        break;
    case Call::Kind::CloseParagraph:
        m_painter.closeParagraph();
        break;
    case Call::Kind::OpenSpan:
        m_painter.openSpan(call.props);
        break;
    case Call::Kind::CloseSpan:
        m_painter.closeSpan();
        break;
    case Call::Kind::Text:
        m_painter.insertText(librevenge::RVNGString(call.text.c_str()));
        break;
    case Call::Kind::Tab:
        m_painter.insertTab();
        break;
    case Call::Kind::Space:
        m_painter.insertSpace();
        break;
    case Call::Kind::LineBreak:
        m_painter.insertLineBreak();
        break;
    }
}

void StoryFields::release()
{
    guarded([&] {
        m_holding = false;
        // Holding stops and both buffers are emptied before replaying. Calls made afterwards
        // therefore go straight to the painter, and a later release finds nothing left to replay.
        std::vector<Call> held = std::move(m_held);
        m_held.clear();
        m_held_text.clear();
        for (const Call& call : held)
            pass_on(call);
    });
}

void StoryFields::release_with(const Story& story)
{
    guarded([&] {
        const std::vector<StoryField>& fields = story.fields;
        m_holding = false;
        std::vector<Call> held = std::move(m_held);
        m_held.clear();
        m_held_text.clear();
        // `character` counts characters, not bytes, across all held calls. Each UTF-8 sequence,
        // tab, space and line break counts as one; field starts and tab ranges are compared
        // against this count.
        std::size_t next_field = 0;
        std::uint32_t character = 0;
        enum class Place { Kept, FieldStart, InField };
        // Where the character at `character` stands; a field is given where its first character stood.
        auto place = [&]() {
            // Skips fields that end at or before `character`. `next_field` only moves forward, so
            // fields are taken in the order the story lists them, and a field of length 0 is
            // skipped without giving anything. A field at 5 of length 2 gives FieldStart at 5,
            // InField at 6, and Kept at 7 unless another field starts there.
            while (next_field < fields.size() && character >= fields[next_field].start + fields[next_field].length)
                ++next_field;
            if (next_field == fields.size() || character < fields[next_field].start)
                return Place::Kept;
            return character == fields[next_field].start ? Place::FieldStart : Place::InField;
        };
        for (const Call& call : held) {
            switch (call.kind) {
            case Call::Kind::Text: {
                // An empty text still gives its span's style to an empty paragraph: it is passed on as it came.
                if (call.text.empty()) {
                    pass_on(call);
                    break;
                }
                std::string kept;
                for (std::size_t i = 0; i < call.text.size();) {
                    // The min keeps a sequence cut short at the end of the text from reading past
                    // it: a lone 0xE2 as the last byte counts as one character of one byte.
                    const std::size_t length
                        = std::min(sequence_length(static_cast<unsigned char>(call.text[i])), call.text.size() - i);
                    const Place where = place();
                    // Kept characters gather in `kept`. A field's first character flushes them
                    // ahead of the field and becomes the field; its other characters are dropped.
                    // So "Page ##" with a two-character field at 5 gives "Page " and then one
                    // field.
                    if (where == Place::Kept) {
                        kept.append(call.text, i, length);
                    } else if (where == Place::FieldStart) {
                        if (!kept.empty())
                            m_painter.insertText(librevenge::RVNGString(kept.c_str()));
                        kept.clear();
                        m_painter.insertField(page_number_field());
                    }
                    ++character;
                    i += length;
                }
                if (!kept.empty())
                    m_painter.insertText(librevenge::RVNGString(kept.c_str()));
                break;
            }
            case Call::Kind::Tab:
            case Call::Kind::Space:
            case Call::Kind::LineBreak: {
                // A tab, space or line break inside a field counts as one of its characters too,
                // so a field is matched by position whatever characters it covers.
                const Place where = place();
                if (where == Place::Kept)
                    pass_on(call);
                else if (where == Place::FieldStart)
                    m_painter.insertField(page_number_field());
                ++character;
                break;
            }
            case Call::Kind::OpenParagraph:
                // The paragraph's tab stops are found by the index of its first character, which
                // is the count reached when it opens.
                m_painter.openParagraph(with_tab_stops(call.props, story, character));
                break;
            default:
                pass_on(call);
                break;
            }
        }
    });
}

// Text objects: held from their start to their end.
void StoryFields::startTextObject(const librevenge::RVNGPropertyList& props)
{
    // Anything still held is given back before a new object starts, so held calls never run across
    // objects. Holding is skipped when no story has fields or tab stops to give back.
    release();
    m_painter.startTextObject(props);
    m_holding = !m_stories_by_text.empty();
}
void StoryFields::endTextObject()
{
    if (m_holding) {
        // m_holding is false here when another call released the object part way, and then nothing
        // is looked up. Otherwise the object's whole text must equal a story's text; a null entry,
        // for stories that disagree, is passed on unchanged, the same as no match.
        auto it = m_stories_by_text.find(m_held_text);
        if (it != m_stories_by_text.end() && it->second)
            release_with(*it->second);
        else
            release();
    }
    m_painter.endTextObject();
}
void StoryFields::openParagraph(const librevenge::RVNGPropertyList& props)
{
    if (m_holding)
        hold(Call::Kind::OpenParagraph, &props);
    else
        m_painter.openParagraph(props);
}
void StoryFields::closeParagraph()
{
    if (m_holding)
        hold(Call::Kind::CloseParagraph);
    else
        m_painter.closeParagraph();
}
void StoryFields::openSpan(const librevenge::RVNGPropertyList& props)
{
    if (m_holding)
        hold(Call::Kind::OpenSpan, &props);
    else
        m_painter.openSpan(props);
}
void StoryFields::closeSpan()
{
    if (m_holding)
        hold(Call::Kind::CloseSpan);
    else
        m_painter.closeSpan();
}
void StoryFields::insertText(const librevenge::RVNGString& text)
{
    // The held text is copied by its size rather than up to a terminator, so every byte takes part
    // in the lookup.
    if (m_holding)
        hold(Call::Kind::Text, nullptr, std::string(text.cstr(), text.size()));
    else
        pass_text(text);
}

void StoryFields::pass_text(const librevenge::RVNGString& text)
{
    guarded([&] {
        const std::string_view all(text.cstr(), text.size());
        // Text with no U+0005, or from a file that does not keep fields as characters, goes on as
        // one call.
        if (m_characters != FieldCharacters::PageNumberAsControl || all.find('\x05') == std::string_view::npos) {
            m_painter.insertText(text);
            return;
        }
        std::size_t start = 0;
        // Each mark ends the text before it and becomes a field: "Page ", U+0005, " of" gives
        // "Page ", a field and " of". Two marks in a row give two fields with no empty text
        // between them, because of the `mark > start` check.
        for (std::size_t mark = all.find('\x05'); mark != std::string_view::npos; mark = all.find('\x05', start)) {
            if (mark > start)
                m_painter.insertText(librevenge::RVNGString(std::string(all.substr(start, mark - start)).c_str()));
            m_painter.insertField(page_number_field());
            start = mark + 1;
        }
        if (start < all.size())
            m_painter.insertText(librevenge::RVNGString(std::string(all.substr(start)).c_str()));
    });
}
void StoryFields::insertTab()
{
    if (m_holding)
        hold(Call::Kind::Tab);
    else
        m_painter.insertTab();
}
void StoryFields::insertSpace()
{
    if (m_holding)
        hold(Call::Kind::Space);
    else
        m_painter.insertSpace();
}
void StoryFields::insertLineBreak()
{
    if (m_holding)
        hold(Call::Kind::LineBreak);
    else
        m_painter.insertLineBreak();
}

// Every other call passes what is held on unchanged first: a text object that holds anything else is not one
// whose characters can be matched to a story.
#define FOLIO_PASS(name)                                                                                               \
    void StoryFields::name()                                                                                           \
    {                                                                                                                  \
        release();                                                                                                     \
        m_painter.name();                                                                                              \
    }
#define FOLIO_PASS_PROPS(name)                                                                                         \
    void StoryFields::name(const librevenge::RVNGPropertyList& props)                                                  \
    {                                                                                                                  \
        release();                                                                                                     \
        m_painter.name(props);                                                                                         \
    }

// insertField from the parser also releases, so a text object that already carries its own fields
// is passed on as it came.
FOLIO_PASS_PROPS(startDocument)
FOLIO_PASS(endDocument)
FOLIO_PASS_PROPS(setDocumentMetaData)
FOLIO_PASS_PROPS(defineEmbeddedFont)
FOLIO_PASS_PROPS(startPage)
FOLIO_PASS(endPage)
FOLIO_PASS_PROPS(startMasterPage)
FOLIO_PASS(endMasterPage)
FOLIO_PASS_PROPS(setStyle)
FOLIO_PASS_PROPS(startLayer)
FOLIO_PASS(endLayer)
FOLIO_PASS_PROPS(startEmbeddedGraphics)
FOLIO_PASS(endEmbeddedGraphics)
FOLIO_PASS_PROPS(openGroup)
FOLIO_PASS(closeGroup)
FOLIO_PASS_PROPS(drawRectangle)
FOLIO_PASS_PROPS(drawEllipse)
FOLIO_PASS_PROPS(drawPolygon)
FOLIO_PASS_PROPS(drawPolyline)
FOLIO_PASS_PROPS(drawPath)
FOLIO_PASS_PROPS(drawGraphicObject)
FOLIO_PASS_PROPS(drawConnector)
FOLIO_PASS_PROPS(startTableObject)
FOLIO_PASS_PROPS(openTableRow)
FOLIO_PASS(closeTableRow)
FOLIO_PASS_PROPS(openTableCell)
FOLIO_PASS(closeTableCell)
FOLIO_PASS_PROPS(insertCoveredTableCell)
FOLIO_PASS(endTableObject)
FOLIO_PASS_PROPS(insertField)
FOLIO_PASS_PROPS(openOrderedListLevel)
FOLIO_PASS_PROPS(openUnorderedListLevel)
FOLIO_PASS(closeOrderedListLevel)
FOLIO_PASS(closeUnorderedListLevel)
FOLIO_PASS_PROPS(openListElement)
FOLIO_PASS(closeListElement)
FOLIO_PASS_PROPS(defineParagraphStyle)
FOLIO_PASS_PROPS(defineCharacterStyle)
FOLIO_PASS_PROPS(openLink)
FOLIO_PASS(closeLink)

#undef FOLIO_PASS
#undef FOLIO_PASS_PROPS

} // namespace folio::bridge

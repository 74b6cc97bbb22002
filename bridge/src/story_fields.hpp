#pragma once

#include "quill_text.hpp"

#include <librevenge/librevenge.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace folio::bridge {

// Stands between libmspub and a painter and gives text objects back what the file records beside their text
// (see quill_text.hpp) and libmspub does not read: page-number fields, which libmspub passes on as their
// placeholder text ("#"), and paragraph tab stops. The calls of a text object are held until it ends; when its
// text is the text of a story, the placeholder characters become insertField calls with "librevenge:field-type"
// "text:page-number", and its paragraphs get "style:tab-stops" (left stops, "style:position" from the paragraph's
// left margin). A text object whose text is not exactly one story's, or is the text of stories that disagree
// about these (a typed "#" beside a field), is passed on unchanged, as is everything outside text objects.
// Tables are passed on unchanged: libmspub leaves characters of a cell's text out.
//
// Files without story records (Publisher 97 and older, read by libmspub from their "Contents" stream) keep a
// field as a control character in the text, which libmspub passes on as it is: U+0005 is a page number (U+0006,
// a date or time, names its format only in records libmspub does not pass on, and is left as it is).
enum class FieldCharacters { None, PageNumberAsControl };

class StoryFields final : public librevenge::RVNGDrawingInterface {
public:
    // `painter` and `stories` must outlive this object.
    StoryFields(librevenge::RVNGDrawingInterface& painter, const std::vector<Story>& stories,
        FieldCharacters characters = FieldCharacters::None);
    ~StoryFields() override;

    void startDocument(const librevenge::RVNGPropertyList& props) override;
    void endDocument() override;
    void setDocumentMetaData(const librevenge::RVNGPropertyList& props) override;
    void defineEmbeddedFont(const librevenge::RVNGPropertyList& props) override;
    void startPage(const librevenge::RVNGPropertyList& props) override;
    void endPage() override;
    void startMasterPage(const librevenge::RVNGPropertyList& props) override;
    void endMasterPage() override;
    void setStyle(const librevenge::RVNGPropertyList& props) override;
    void startLayer(const librevenge::RVNGPropertyList& props) override;
    void endLayer() override;
    void startEmbeddedGraphics(const librevenge::RVNGPropertyList& props) override;
    void endEmbeddedGraphics() override;
    void openGroup(const librevenge::RVNGPropertyList& props) override;
    void closeGroup() override;
    void drawRectangle(const librevenge::RVNGPropertyList& props) override;
    void drawEllipse(const librevenge::RVNGPropertyList& props) override;
    void drawPolygon(const librevenge::RVNGPropertyList& props) override;
    void drawPolyline(const librevenge::RVNGPropertyList& props) override;
    void drawPath(const librevenge::RVNGPropertyList& props) override;
    void drawGraphicObject(const librevenge::RVNGPropertyList& props) override;
    void drawConnector(const librevenge::RVNGPropertyList& props) override;
    void startTextObject(const librevenge::RVNGPropertyList& props) override;
    void endTextObject() override;
    void startTableObject(const librevenge::RVNGPropertyList& props) override;
    void openTableRow(const librevenge::RVNGPropertyList& props) override;
    void closeTableRow() override;
    void openTableCell(const librevenge::RVNGPropertyList& props) override;
    void closeTableCell() override;
    void insertCoveredTableCell(const librevenge::RVNGPropertyList& props) override;
    void endTableObject() override;
    void insertTab() override;
    void insertSpace() override;
    void insertText(const librevenge::RVNGString& text) override;
    void insertLineBreak() override;
    void insertField(const librevenge::RVNGPropertyList& props) override;
    void openOrderedListLevel(const librevenge::RVNGPropertyList& props) override;
    void openUnorderedListLevel(const librevenge::RVNGPropertyList& props) override;
    void closeOrderedListLevel() override;
    void closeUnorderedListLevel() override;
    void openListElement(const librevenge::RVNGPropertyList& props) override;
    void closeListElement() override;
    void defineParagraphStyle(const librevenge::RVNGPropertyList& props) override;
    void openParagraph(const librevenge::RVNGPropertyList& props) override;
    void closeParagraph() override;
    void defineCharacterStyle(const librevenge::RVNGPropertyList& props) override;
    void openSpan(const librevenge::RVNGPropertyList& props) override;
    void closeSpan() override;
    void openLink(const librevenge::RVNGPropertyList& props) override;
    void closeLink() override;

    // True once a call could not be passed on in full (memory ran out while calls were held or given back): the
    // parser may swallow the exception and go on, and the painter's record would then be torn.
    bool failed() const { return m_failed; }

private:
    struct Call {
        enum class Kind { OpenParagraph, CloseParagraph, OpenSpan, CloseSpan, Text, Tab, Space, LineBreak };
        Kind kind;
        librevenge::RVNGPropertyList props;
        std::string text;
    };

    void hold(Call::Kind kind, const librevenge::RVNGPropertyList* props = nullptr, std::string text = {});
    // Passes the held calls on as they came and stops holding.
    void release();
    // Passes the held calls on with the story's fields in place of their placeholder characters and its tab
    // stops in its paragraphs.
    void release_with(const Story& story);
    void pass_on(const Call& call);

    // Passes text on, with a page-number field for each U+0005 when the file keeps fields so.
    void pass_text(const librevenge::RVNGString& text);

    librevenge::RVNGDrawingInterface& m_painter;
    FieldCharacters m_characters = FieldCharacters::None;
    // Story text to the story, for stories with fields or tab stops; null where stories with that text disagree
    // about them.
    std::unordered_map<std::string, const Story*> m_stories_by_text;
    bool m_holding = false;
    std::vector<Call> m_held;
    std::string m_held_text;
    bool m_failed = false;

    // Runs `work`, marking the object failed when it throws (and throwing on).
    template <typename Work> void guarded(Work&& work)
    {
        try {
            work();
        } catch (...) {
            m_failed = true;
            throw;
        }
    }
};

} // namespace folio::bridge

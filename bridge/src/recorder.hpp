#pragma once

#include <cstddef>
#include <librevenge/librevenge.h>
#include <string>

namespace folio::bridge {

// Records every drawing call libmspub makes as one JSON event, appended to one growing byte string that starts
// as "[". Calls that carry document metadata or embedded-font definitions are not recorded. A call that runs out of
// memory marks the recording as failed, so that a parser that swallows the exception cannot hand back a torn stream.
class Recorder final : public librevenge::RVNGDrawingInterface {
public:
    Recorder();
    ~Recorder() override;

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

    // Makes room for a stream of `bytes` bytes, so that a long stream is not copied as it grows.
    void reserve(std::size_t bytes) { m_out.reserve(bytes); }
    // The stream written so far, without the closing "]".
    const std::string& text() const { return m_out; }
    // True once a call could not be recorded in full.
    bool failed() const { return m_failed; }
    // Closes the stream with "]" and hands it over; the recorder is empty afterwards. Throws std::bad_alloc when
    // memory runs out.
    std::string finish();

private:
    void record(const char* name, std::size_t name_length);
    void record(const char* name, std::size_t name_length, const librevenge::RVNGPropertyList& props);
    void start_event(const char* name, std::size_t name_length);
    void write_props(const librevenge::RVNGPropertyList& props);
    void write_string(const char* bytes, std::size_t length);

    std::string m_out;
    bool m_has_event = false;
    bool m_failed = false;
};

} // namespace folio::bridge

#pragma once

#include "fonts/font_context.hpp"
#include "pubdoc/document.hpp"
#include "pubdoc/event.hpp"
#include "pubdoc/load_watch.hpp"
#include "pubdoc/pictures.hpp"
#include "pubdoc/text_frames.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folio::pubdoc {

enum class ScanOnly { No, Yes };

// The state machine that turns the recorded drawing calls of one publication into pages. One walker serves
// one pass over one document: the scan-only pass only learns the text stories, the drawing pass builds pages.
class PageWalker {
public:
    // `fonts` is handed to text layout and must outlive the walker.
    PageWalker(fonts::FontContext& fonts, ScanOnly scan_only);
    ~PageWalker();
    PageWalker(const PageWalker&) = delete;
    PageWalker& operator=(const PageWalker&) = delete;

    // Advances the walk by one event.
    void feed(const Event& event);
    // Finishes the open page, if any; called once after the last event.
    void finish_page();
    // Gives up the finished pages (the walker keeps none).
    std::vector<Page> take_pages();

    StoryCounts take_story_counts();
    void set_story_counts(StoryCounts counts);

    // What painting, pictures and text write into the open page. All of them do nothing when no page is open.

    // Appends scene markup to the open page (merged with the markup before it).
    void append_markup(std::string_view markup);
    // Records a wrap rectangle, each side moved outward by 4 points.
    void record_rectangle(float x0, float y0, float x1, float y1);
    // The next value of the document-wide id counter (1 for the first call).
    std::uint64_t next_paint_server_id();
    void count_unshown_picture();
    // Places a finished text frame in the drawing order; it is laid out when the page finishes.
    void append_text_frame(TextFrame frame);
    // Appends to the open page's extracted text.
    void append_page_text(std::string_view text);
    // Keeps runs drawn outside text frames (tables) with the open page, for finding text.
    void append_placed_text(std::vector<PlacedText> runs);
    // Adds a line to the open page's list of replaced fonts, unless it is there already.
    void add_replaced_font(const std::string& font);
    // The name by which the open page's scene shows a picture drawn here, which the page then holds (once, however
    // often it is named). With no page open, a name that nothing will read.
    std::string drawn_picture_name(std::shared_ptr<const pictures::DrawnPicture> picture);
    // The same for a picture passed through: the page holds it (its bytes, shared with the load) once per bytes
    // object and media type.
    std::string passed_picture_name(pictures::PassedPicture picture);

    const PropMap& current_style() const { return m_current_style; }
    bool scan_only() const { return m_scan_only; }
    fonts::FontContext& fonts() const { return *m_fonts; }
    bool has_open_page() const { return m_open_page != nullptr; }
    // False when the convex hull of the points lies wholly outside the open page, where nothing within it can be
    // seen; true when it touches the page, when no page is open, or when a point is not a number.
    bool shows_on_page(std::span<const Point> points) const;
    TextState& text_state() { return m_text; }
    PictureState& picture_state() { return m_pictures; }
    // The load's progress and stop request, when the walk has one (never in the scan-only pass).
    LoadWatch* watch() const { return m_watch; }
    // `watch` must outlive the walker; null detaches it.
    void set_watch(LoadWatch* watch) { m_watch = watch; }

private:
    struct TextFrameItem {
        TextFrame frame;
    };
    using PageItem = std::variant<std::string, TextFrameItem>;

    struct OpenPage {
        std::vector<PageItem> items;
        std::vector<WrapRectangle> rectangles;
        std::string text;
        std::vector<PlacedText> placed_text;
        std::vector<std::string> replaced_fonts;
        pictures::DrawnPictureList pictures;
        std::vector<pictures::PassedPicture> passed;
        std::uint64_t unshown_pictures = 0;
        std::uint64_t open_groups = 0;
        float width = 0;
        float height = 0;
    };

    struct Recording {
        std::string name;
        std::vector<Event> events;
    };

    void dispatch(const Event& event);
    void open_page(const PropMap& props);
    void open_group(const PropMap& props);
    void close_group();
    void add_replaced_fonts(OpenPage& page, const std::vector<std::string>& fonts);

    fonts::FontContext* m_fonts;
    bool m_scan_only;
    std::vector<Page> m_pages;
    std::unique_ptr<OpenPage> m_open_page;
    std::optional<Recording> m_recording;
    std::map<std::string, std::shared_ptr<const std::vector<Event>>, std::less<>> m_masters;
    bool m_replaying = false;
    PropMap m_current_style;
    std::uint64_t m_paint_server_counter = 0;
    TextState m_text;
    PictureState m_pictures;
    LoadWatch* m_watch = nullptr;
};

// The page scene around a body: the svg element with the page size, the white page, the body.
std::string page_scene_text(float width, float height, std::string_view body);

} // namespace folio::pubdoc

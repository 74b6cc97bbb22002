/*
 * Turns a stream of recorded drawing events into pages. action_of maps each event name to an
 * action, and dispatch carries it out against the open page. Events between startMasterPage and
 * endMasterPage are stored under the master's name instead of being dispatched, and they are
 * replayed when a later page names that master. While a page is open, markup strings and text
 * frames collect in drawing order. finish_page lays out the frames against the wrap rectangles
 * drawn over them and wraps the body into the SVG scene. The scan-only pass writes no markup and
 * drops its pages without laying anything out.
 */
#include "pubdoc/page_walker.hpp"

#include "pubdoc/painting.hpp"
#include "pubdoc/property_values.hpp"
#include "pubdoc/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_map>

namespace folio::pubdoc {

namespace {

    // Used when a page's size is missing or not above 1 point.
    constexpr float DEFAULT_PAGE_WIDTH = 612; // US Letter, points
    constexpr float DEFAULT_PAGE_HEIGHT = 792;

    enum class Action {
        Ignore,
        StartPage,
        EndPage,
        StartMaster,
        SetStyle,
        OpenGroup,
        CloseGroup,
        Shape,
        Picture,
        Text
    };

    // What each event name does; names not in the table are ignored.
    Action action_of(std::string_view name)
    {
        // Built once, on the first call. A text event name that is already in the list above keeps
        // its earlier entry, because emplace does not replace.
        static const std::unordered_map<std::string_view, Action> table = [] {
            std::unordered_map<std::string_view, Action> t = {
                { "startPage", Action::StartPage },
                { "endPage", Action::EndPage },
                { "startMasterPage", Action::StartMaster },
                { "setStyle", Action::SetStyle },
                { "openGroup", Action::OpenGroup },
                { "startLayer", Action::OpenGroup },
                { "closeGroup", Action::CloseGroup },
                { "endLayer", Action::CloseGroup },
                { "drawRectangle", Action::Shape },
                { "drawEllipse", Action::Shape },
                { "drawPolygon", Action::Shape },
                { "drawPolyline", Action::Shape },
                { "drawConnector", Action::Shape },
                { "drawPath", Action::Shape },
                { "drawGraphicObject", Action::Picture },
            };
            for (std::string_view text_event : TEXT_EVENTS)
                t.emplace(text_event, Action::Text);
            return t;
        }();
        auto it = table.find(name);
        return it == table.end() ? Action::Ignore : it->second;
    }

} // namespace

// The white rect comes before the body so that everything drawn paints over it. The same numbers
// serve as width, height and viewBox, so one user unit is one unit of the page size.
std::string page_scene_text(float width, float height, std::string_view body)
{
    std::string w = scene_number(width);
    std::string h = scene_number(height);
    std::string scene;
    scene.reserve(body.size() + 256);
    scene += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"";
    scene += w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    scene += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
    scene += body;
    scene += "</svg>\n";
    return scene;
}

PageWalker::PageWalker(fonts::FontContext& fonts, ScanOnly scan_only)
    : m_fonts(&fonts)
    , m_scan_only(scan_only == ScanOnly::Yes)
{
}

PageWalker::~PageWalker() = default;

// While a master is being recorded, every event up to endMasterPage is stored and not dispatched.
// A later master with the same name replaces the earlier one.
void PageWalker::feed(const Event& event)
{
    if (m_recording) {
        if (event.e == "endMasterPage") {
            auto events = std::make_shared<const std::vector<Event>>(std::move(m_recording->events));
            m_masters.insert_or_assign(std::move(m_recording->name), std::move(events));
            m_recording.reset();
        } else {
            m_recording->events.push_back(event);
        }
        return;
    }
    dispatch(event);
}

void PageWalker::dispatch(const Event& event)
{
    switch (action_of(event.e)) {
    case Action::Ignore:
        break;
    case Action::StartPage:
        // A startPage without a matching endPage first finishes the page before it; finish_page
        // does nothing when no page is open.
        finish_page();
        open_page(event.p);
        break;
    case Action::EndPage:
        finish_page();
        break;
    case Action::StartMaster:
        // A recording in progress cannot be here: every event is recorded until endMasterPage.
        m_recording = Recording { std::string(read_text(event.p, "librevenge:master-page-name").value_or("")), {} };
        break;
    case Action::SetStyle:
        // The style replaces the previous one whole and stays in force until the next setStyle,
        // even across pages.
        m_current_style = event.p;
        break;
    case Action::OpenGroup:
        open_group(event.p);
        break;
    case Action::CloseGroup:
        close_group();
        break;
    case Action::Shape:
        // Outlines only feed painting, which writes nothing in the scan-only pass; that pass only lists the pictures
        // that fill them.
        if (!m_scan_only || fills_with_picture(m_current_style)) {
            if (auto outline = shape_outline(event.e, event.p))
                paint_shape(*this, *outline);
        }
        break;
    case Action::Picture:
        draw_image_object(*this, event.p);
        break;
    case Action::Text:
        m_text.feed(*this, event);
        break;
    }
}

void PageWalker::open_page(const PropMap& props)
{
    auto page = std::make_unique<OpenPage>();
    auto width = read_length(props, "svg:width");
    auto height = read_length(props, "svg:height");
    // Example: a missing svg:width, or one of 0.5, gives 612 points, because sizes of 1 or less
    // are treated as absent.
    page->width = width && *width > 1 ? *width : DEFAULT_PAGE_WIDTH;
    page->height = height && *height > 1 ? *height : DEFAULT_PAGE_HEIGHT;
    m_open_page = std::move(page);

    auto master_name = read_text(props, "librevenge:master-page-name");
    if (!master_name)
        return;
    auto it = m_masters.find(*master_name);
    // A master's own content never replays a master again: a page opened by replayed events gets no master
    // content, so that a master that names itself (or a ring of masters) cannot loop.
    if (it == m_masters.end() || m_replaying)
        return;
    // The list is held by its own shared pointer. A replayed master of the same name may replace
    // the map entry, and the list must stay alive for the loop.
    std::shared_ptr<const std::vector<Event>> events = it->second;
    m_replaying = true;
    for (const Event& recorded : *events)
        feed(recorded);
    m_replaying = false;
}

void PageWalker::open_group(const PropMap& props)
{
    std::string tag = "<g";
    if (!m_scan_only) {
        if (auto clip = clip_path_data(props)) {
            // Clip ids come from the document-wide counter, so no two groups share an id. The
            // scan-only pass skips the clip because append_markup drops its markup anyway.
            std::string id = "c" + std::to_string(next_paint_server_id());
            append_markup("<clipPath id=\"" + id + "\"><path d=\"" + *clip + "\"/></clipPath>\n");
            tag += " clip-path=\"url(#" + id + ")\"";
        }
    }
    tag += ">\n";
    append_markup(tag);
    // A group opened with no page writes nothing and is not counted, so a later closeGroup finds
    // nothing to close.
    if (m_open_page)
        ++m_open_page->open_groups;
}

void PageWalker::close_group()
{
    // An unmatched closeGroup is ignored, so the markup never closes more groups than it opened.
    if (!m_open_page || m_open_page->open_groups == 0)
        return;
    --m_open_page->open_groups;
    append_markup("</g>\n");
}

void PageWalker::finish_page()
{
    // This runs before the page check, so open text is closed even when no page is open.
    m_text.close_open(*this);
    if (!m_open_page)
        return;
    std::unique_ptr<OpenPage> page = std::move(m_open_page);
    // The scan-only pass keeps no page. It only tells the text state that the page has ended.
    if (m_scan_only) {
        m_text.end_page();
        return;
    }

    // Text frames are laid out together, each story in its reading order, and drawn in their drawing order.
    std::vector<PageFrame> frames;
    // A wrap rectangle recorded after a frame was placed has a larger item index, so it is drawn
    // over that frame and pushes its text aside. Rectangles recorded before the frame do not.
    for (std::size_t index = 0; index < page->items.size(); ++index) {
        auto* item = std::get_if<TextFrameItem>(&page->items[index]);
        if (!item)
            continue;
        PageFrame& frame = frames.emplace_back(PageFrame { &item->frame, {} });
        for (const WrapRectangle& r : page->rectangles) {
            if (r.item_index > index)
                frame.obstacles.push_back(r);
        }
    }
    // The loop below takes one output per text frame item, in order, so finish_frames must return
    // its outputs in the order of frames.
    std::vector<FrameOutput> outputs = m_text.finish_frames(*this, frames);
    m_text.end_page();

    std::string body;
    std::size_t next_output = 0;
    for (PageItem& item : page->items) {
        if (auto* markup = std::get_if<std::string>(&item)) {
            body += *markup;
            continue;
        }
        FrameOutput& output = outputs[next_output++];
        body += output.markup;
        page->text += output.text;
        add_replaced_fonts(*page, output.replaced_fonts);
    }
    // Groups still open at the end of the page are closed here so that the scene stays well
    // formed.
    for (std::uint64_t i = 0; i < page->open_groups; ++i)
        body += "</g>\n";
    std::vector<FrameOutput*> by_layout;
    for (FrameOutput& output : outputs)
        by_layout.push_back(&output);
    // Runs from frames are added in layout order, after any runs already kept for tables, so that
    // finding text follows the stories as they are read.
    std::sort(by_layout.begin(), by_layout.end(),
        [](const FrameOutput* a, const FrameOutput* b) { return a->layout_order < b->layout_order; });
    for (FrameOutput* output : by_layout)
        std::move(output->placed.begin(), output->placed.end(), std::back_inserter(page->placed_text));

    Page finished;
    finished.scene.svg = page_scene_text(page->width, page->height, body);
    finished.scene.pictures = std::move(page->pictures);
    finished.scene.passed = std::move(page->passed);
    // The text is trimmed at its end and then given one newline. A page whose text trims to
    // nothing keeps empty text.
    std::string_view text = trim_end(page->text);
    if (!text.empty()) {
        finished.text.assign(text);
        finished.text += '\n';
    }
    finished.placed_text = std::move(page->placed_text);
    finished.placed_text.shrink_to_fit();
    finished.replaced_fonts = std::move(page->replaced_fonts);
    finished.unshown_pictures = page->unshown_pictures;
    finished.width = page->width;
    finished.height = page->height;
    m_pages.push_back(std::move(finished));
    if (m_watch)
        m_watch->page_walked();
}

std::vector<Page> PageWalker::take_pages()
{
    return std::move(m_pages);
}

StoryCounts PageWalker::take_story_counts()
{
    return m_text.take_story_counts();
}

void PageWalker::set_story_counts(StoryCounts counts)
{
    m_text.set_story_counts(std::move(counts));
}

void PageWalker::append_markup(std::string_view markup)
{
    if (!m_open_page || m_scan_only || markup.empty())
        return;
    auto& items = m_open_page->items;
    if (items.empty() || !std::holds_alternative<std::string>(items.back()))
        items.emplace_back(std::string());
    std::get<std::string>(items.back()) += markup;
}

std::string PageWalker::drawn_picture_name(std::shared_ptr<const pictures::DrawnPicture> picture)
{
    // With no page open, the name uses index 0 and the picture is not kept, so no scene can
    // resolve it.
    if (!m_open_page)
        return pictures::drawn_picture_name(0);
    auto& shown = m_open_page->pictures;
    // Pictures are compared by pointer, so one drawn object named twice gets one index. For a new
    // picture, the index is the list's size, which is the place it takes. Example: with two held,
    // a new one gets index 2.
    const auto found = std::find(shown.begin(), shown.end(), picture);
    const std::size_t index = std::size_t(found - shown.begin());
    if (found == shown.end())
        shown.push_back(std::move(picture));
    return pictures::drawn_picture_name(index);
}

std::string PageWalker::passed_picture_name(pictures::PassedPicture picture)
{
    if (!m_open_page)
        return pictures::passed_picture_name(0);
    auto& shown = m_open_page->passed;
    // Passed pictures match only when they share the same bytes object and media type. Equal bytes
    // held in separate objects get separate entries.
    const auto found = std::find_if(shown.begin(), shown.end(), [&](const pictures::PassedPicture& other) {
        return other.bytes == picture.bytes && other.media_type == picture.media_type;
    });
    const std::size_t index = std::size_t(found - shown.begin());
    if (found == shown.end())
        shown.push_back(std::move(picture));
    return pictures::passed_picture_name(index);
}

void PageWalker::record_rectangle(float x0, float y0, float x1, float y1)
{
    if (!m_open_page)
        return;
    // The item count at this moment is kept for finish_page to compare with each frame's index.
    // Example: (10,20)-(0,5) becomes (-4,1)-(14,24).
    m_open_page->rectangles.push_back({ m_open_page->items.size(), std::min(x0, x1) - 4, std::min(y0, y1) - 4,
        std::max(x0, x1) + 4, std::max(y0, y1) + 4 });
}

bool PageWalker::shows_on_page(std::span<const Point> points) const
{
    if (!m_open_page || points.empty())
        return true;
    const float w = m_open_page->width, h = m_open_page->height;
    // This is a copy because the hull step below sorts the points.
    std::vector<Point> sorted(points.begin(), points.end());
    for (const Point& p : sorted)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return true;
    // Separated by a side of the page.
    auto all = [&](auto test) { return std::all_of(sorted.begin(), sorted.end(), test); };
    // Example on a 612 by 792 page: if every point has x above 612, the right side separates them
    // and the result is false.
    if (all([](Point p) { return p.x < 0; }) || all([&](Point p) { return p.x > w; })
        || all([](Point p) { return p.y < 0; }) || all([&](Point p) { return p.y > h; }))
        return false;
    // Separated by a side of the convex hull (monotone chain): all four page corners beyond it.
    std::sort(sorted.begin(), sorted.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](Point o, Point a, Point b) {
        return double(a.x - o.x) * double(b.y - o.y) - double(a.y - o.y) * double(b.x - o.x);
    };
    // The buffer has room for both chains. The first point is added again at the end to close the
    // hull, so k ends one above the number of vertices.
    std::vector<Point> hull(2 * sorted.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0)
            --k;
        hull[k++] = sorted[i];
    }
    // The upper chain runs back from the second-to-last point. The bound t keeps it from popping
    // the points of the lower chain.
    for (std::size_t i = sorted.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0)
            --k;
        hull[k++] = sorted[i];
    }
    // Because the closing point counts twice, k below 4 means at most two distinct vertices, so
    // the hull has no area.
    if (k < 4) // a point or a line: the sides of the page decide
        return true;
    const Point corners[] = { { 0, 0 }, { w, 0 }, { w, h }, { 0, h } };
    // The hull runs anticlockwise (in y-up terms); a corner to the right of an edge lies outside it.
    for (std::size_t i = 0; i + 1 < k; ++i) {
        bool beyond = true;
        for (const Point& c : corners)
            beyond = beyond && cross(hull[i], hull[i + 1], c) < 0;
        if (beyond)
            return false;
    }
    return true;
}

std::uint64_t PageWalker::next_paint_server_id()
{
    return ++m_paint_server_counter;
}

void PageWalker::count_unshown_picture()
{
    if (m_open_page)
        ++m_open_page->unshown_pictures;
}

void PageWalker::append_text_frame(TextFrame frame)
{
    // A frame that arrives with no page open is dropped, so its text reaches no page and no
    // layout.
    if (m_open_page)
        m_open_page->items.emplace_back(TextFrameItem { std::move(frame) });
}

void PageWalker::append_placed_text(std::vector<PlacedText> runs)
{
    if (m_open_page)
        std::move(runs.begin(), runs.end(), std::back_inserter(m_open_page->placed_text));
}

void PageWalker::append_page_text(std::string_view text)
{
    if (m_open_page)
        m_open_page->text += text;
}

void PageWalker::add_replaced_font(const std::string& font)
{
    if (m_open_page)
        add_replaced_fonts(*m_open_page, { font });
}

void PageWalker::add_replaced_fonts(OpenPage& page, const std::vector<std::string>& fonts)
{
    for (const std::string& font : fonts) {
        // The linear search keeps fonts in the order first seen and skips any already listed on
        // this page.
        if (std::find(page.replaced_fonts.begin(), page.replaced_fonts.end(), font) == page.replaced_fonts.end())
            page.replaced_fonts.push_back(font);
    }
}

} // namespace folio::pubdoc

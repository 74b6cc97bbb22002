/*
 * Builds a fixed three-page newsletter as hand-written SVG text, so the window has a document
 * without reading a file. Small helpers format numbers and write rect and text elements. column
 * stacks the shared LINES into paragraphs, page assembles one page's SVG and fills in its size,
 * text and notice counts, and made_up_newsletter collects three pages.
 */
#include "app/made_up.hpp"

#include <string>

namespace folio::app {

namespace {

    // A4 in points; the same numbers serve as the SVG width, height and viewBox, so one SVG unit
    // is one point.
    constexpr float A4_WIDTH = 595.276f, A4_HEIGHT = 841.89f;

    std::string number(float value)
    {
        std::string text = std::to_string(value);
        // std::to_string prints six decimals, so trailing zeros and then a bare point are dropped:
        // 9.5f gives "9.500000" and then "9.5", and 36 gives "36.000000", "36." and then "36".
        // Zero becomes "0." and then "0".
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        return text;
    }

    std::string rect(float x, float y, float w, float h, const char* fill)
    {
        return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) + "\" height=\"" + number(h)
            + "\" fill=\"" + fill + "\"/>\n";
    }

    std::string text(float x, float y, float size, const char* fill, const std::string& words, bool bold = false)
    {
        // The words go into the element unchanged, so they must already be valid XML text.
        // xml:space="preserve" keeps the double spaces in the later pages' mastheads.
        return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-family=\"'Liberation Sans'\" font-size=\""
            + number(size) + "\"" + (bold ? " font-weight=\"bold\"" : "") + " fill=\"" + fill
            + "\" xml:space=\"preserve\">" + words + "</text>\n";
    }

    const char* const LINES[] = {
        "The spring market opens on",
        "the first Saturday of April,",
        "with stalls along the river",
        "path and music on the green",
        "from ten in the morning. Bring",
        "a friend and a basket.",
    };

    std::string column(float x, float y, int paragraphs)
    {
        std::string out;
        for (int p = 0; p < paragraphs; ++p) {
            for (const char* line : LINES) {
                out += text(x, y, 9.5f, "#333333", line);
                y += 13.5f;
            }
            y += 9;
        }
        return out;
    }

    pubdoc::Page page(int index)
    {
        std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(A4_WIDTH) + "\" height=\""
            + number(A4_HEIGHT) + "\" viewBox=\"0 0 " + number(A4_WIDTH) + " " + number(A4_HEIGHT) + "\">\n";
        svg += rect(0, 0, A4_WIDTH, A4_HEIGHT, "#ffffff");
        // The first page has a blue masthead and its own headline. The other pages are green and
        // show page number index + 1.
        svg += rect(36, 36, A4_WIDTH - 72, 92, index == 0 ? "#1f4e79" : "#2e7d5b");
        svg += text(54, 92, 34, "#ffffff",
            index == 0 ? "Riverside News" : "Riverside News  ·  page " + std::to_string(index + 1), true);
        svg += text(56, 116, 11, "#dbe7f3", "Spring issue · Community market · Garden club · What's on");
        // A picture block: sky, hills and a sun, as a drawn picture would be.
        svg += rect(36, 150, 330, 190, "#cfe4f6");
        svg += "<path d=\"M36 300 C120 240 200 280 260 250 C310 228 340 260 366 250 L366 340 L36 340 Z\" "
               "fill=\"#6fae5c\"/>\n";
        svg += "<path d=\"M36 320 C140 290 230 330 366 300 L366 340 L36 340 Z\" fill=\"#4b8b3b\"/>\n";
        svg += "<path d=\"M300 190 m-22 0 a22 22 0 1 0 44 0 a22 22 0 1 0 -44 0\" fill=\"#f6c343\"/>\n";
        svg += text(36, 370, 18, "#1f4e79", index == 0 ? "Market day returns" : "Notes from the garden club", true);
        svg += column(36, 394, 3);
        svg += column(206, 394, 3);
        svg += rect(384, 150, 175, 420, "#fbe8f0");
        svg += text(398, 178, 14, "#9c1a50", "What's on", true);
        const char* events[] = { "Sat 6  Market day", "Sun 7  Choir in the park", "Wed 10  Book swap",
            "Fri 12  Film night", "Sat 13  Garden tour", "Sun 21  Bike repair" };
        float y = 204;
        for (const char* event : events) {
            svg += text(398, y, 10.5f, "#5f2440", event);
            y += 22;
        }
        svg += rect(384, 590, 175, 210, "#eef2f6");
        svg += column(394, 614, 1);
        svg += rect(36, A4_HEIGHT - 40, A4_WIDTH - 72, 1, "#c9cdd5");
        svg += text(36, A4_HEIGHT - 24, 8, "#5f6471", "Riverside Residents' Association");
        svg += "</svg>\n";

        pubdoc::Page made;
        made.scene.svg = std::move(svg);
        made.width = A4_WIDTH;
        made.height = A4_HEIGHT;
        // The page's text holds the six LINES once each, one per line. It is not everything drawn
        // on the page.
        for (const char* line : LINES) {
            made.text += line;
            made.text += '\n';
        }
        // Only the second page reports an unshown picture, and only the first reports a replaced
        // font.
        if (index == 1)
            made.unshown_pictures = 1;
        if (index == 0)
            made.replaced_fonts = { "Gill Sans MT" };
        return made;
    }

} // namespace

std::shared_ptr<const pubdoc::Document> made_up_newsletter()
{
    // The document is built mutable and then returned as a pointer to const.
    auto document = std::make_shared<pubdoc::Document>();
    for (int i = 0; i < 3; ++i)
        document->pages.push_back(page(i));
    return document;
}

} // namespace folio::app

// Drawing onto a PDF surface: pictures keep their JPEG bytes and text stays text.

#include "renderer/page_renderer.hpp"
#include "renderer/scene_reader.hpp"
#include "scene_helpers.hpp"

#include <cairo-pdf.h>

namespace folio::test {
namespace {

    std::string pdf_of(const std::string& text)
    {
        auto list = renderer::read_page_scene(text);
        EXPECT_TRUE(list) << list.error();
        pubdoc::Page page;
        page.scene.svg = text;
        page.width = static_cast<float>(list->width);
        page.height = static_cast<float>(list->height);
        std::string pdf;
        cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
            [](void* closure, const unsigned char* data, unsigned int length) {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
                return CAIRO_STATUS_SUCCESS;
            },
            &pdf, list->width, list->height);
        cairo_t* cr = cairo_create(surface);
        auto painted = renderer::paint_page(cr, page, &test_shaper());
        EXPECT_TRUE(painted) << (painted ? "" : painted.error());
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
        if (const char* dump = std::getenv("FOLIO_DUMP_PDF")) {
            FILE* file = std::fopen(dump, "wb");
            if (file) {
                std::fwrite(pdf.data(), 1, pdf.size(), file);
                std::fclose(file);
            }
        }
        return pdf;
    }

    TEST(VectorOutput, EmbedsJpegPicturesAsTheyAre)
    {
        const auto jpeg = jpeg_bytes(64, 48);
        const std::string url = "data:image/jpeg;base64," + base64(jpeg);
        const std::string pdf = pdf_of(scene("<image x=\"10\" y=\"10\" width=\"50\" height=\"30\" "
                                             "preserveAspectRatio=\"none\" transform=\"rotate(-30 35 25)\" "
                                             "xlink:href=\""
            + url
            + "\"/>\n<pattern id=\"p1\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"50\" width=\"12\" "
              "height=\"9\"><image width=\"12\" height=\"9\" preserveAspectRatio=\"none\" xlink:href=\""
            + url
            + "\"/></pattern>\n"
              "<path d=\"M0 50 H100 V100 H0 Z\" fill=\"url(#p1)\"/>\n"));
        EXPECT_NE(pdf.find("/DCTDecode"), std::string::npos);
        EXPECT_NE(pdf.find(std::string(jpeg.begin(), jpeg.end())), std::string::npos) << "the JPEG was re-encoded";
    }

    TEST(VectorOutput, KeepsTextAsText)
    {
        const std::string pdf
            = pdf_of(scene("<text x=\"10\" y=\"50\" font-family=\"'Liberation Sans'\" font-size=\"12\" "
                           "transform=\"matrix(0.82 0 0 1 1.8 0)\" fill=\"#000000\" xml:space=\"preserve\">"
                           "Folio text</text>\n"));
        // An embedded font subset with a map back to Unicode: the text can be searched and copied.
        EXPECT_NE(pdf.find("/ToUnicode"), std::string::npos);
        EXPECT_NE(pdf.find("LiberationSans"), std::string::npos);
    }

} // namespace
} // namespace folio::test

namespace folio::test {
namespace {

    TEST(VectorOutput, MixedDirectionTextKeepsItsClusters)
    {
        // Hebrew, then Latin: the Hebrew word is shaped right to left, the Latin one stays as it is, and cairo accepts
        // the clusters of both (a refusal would leave the whole page undrawn).
        renderer::Text text;
        text.x = 10;
        text.y = 50;
        text.size = 20;
        text.families = { "DejaVu Sans" };
        text.text = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d world";
        const auto runs = test_shaper().shape(text);
        ASSERT_EQ(runs.size(), 2u);
        ASSERT_EQ(runs[0].glyphs.size(), 4u);
        EXPECT_GT(runs[0].glyphs.front().x, runs[0].glyphs.back().x)
            << "the first letter of the Hebrew word is its rightmost";
        EXPECT_EQ(runs[0].utf8, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
        EXPECT_EQ(runs[1].utf8, " world");
        EXPECT_GT(runs[1].glyphs.front().x, runs[0].glyphs.front().x);
        const std::string pdf = pdf_of(scene("<text x=\"10\" y=\"50\" font-family=\"'DejaVu Sans'\" font-size=\"12\" "
                                             "xml:space=\"preserve\">"
            + text.text + " \xd8\xb3\xd9\x84\xd8\xa7\xd9\x85</text>\n"));
        EXPECT_NE(pdf.find("/ToUnicode"), std::string::npos);
    }

} // namespace
} // namespace folio::test

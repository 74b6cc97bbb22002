// Drawing onto a PDF surface: pictures keep their JPEG bytes and text stays text.

#include "renderer/page_renderer.hpp"
#include "renderer/scene_reader.hpp"
#include "scene_helpers.hpp"

#include <cairo-pdf.h>
#include <cstdio>
#include <cstdlib>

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

namespace folio::test {
namespace {

    // A grey raster of a PDF's first page through poppler's pdftoppm, one pixel per point; empty when it fails.
    std::vector<std::uint8_t> poppler_grey(const std::string& pdf, int& width, int& height)
    {
        char path[] = "/tmp/folio-synthetic-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return {};
        FILE* out = fdopen(fd, "wb");
        std::fwrite(pdf.data(), 1, pdf.size(), out);
        std::fclose(out);
        const std::string command = std::string("pdftoppm -r 72 -gray -aa yes ") + path + " 2>/dev/null";
        FILE* in = popen(command.c_str(), "r");
        std::vector<std::uint8_t> pixels;
        int max = 0;
        if (in && std::fscanf(in, "P5 %d %d %d", &width, &height, &max) == 3 && std::fgetc(in) != EOF) {
            pixels.resize(std::size_t(width) * height);
            pixels.resize(std::fread(pixels.data(), 1, pixels.size(), in));
        }
        if (in)
            pclose(in);
        std::remove(path);
        return pixels;
    }

    struct Ink {
        long amount = 0; // summed darkness
        int last = -1; // last column with a dark pixel
    };

    template <typename Grey> Ink ink_of(int width, int height, Grey grey)
    {
        Ink ink;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int v = grey(x, y);
                ink.amount += 255 - v;
                if (v < 128)
                    ink.last = std::max(ink.last, x);
            }
        return ink;
    }

    TEST(VectorOutput, BoldTheFaceLacksIsDrawnTheSameInPicturesAndPdf)
    {
        // Comic Neue has no bold face in the test set: bold is drawn by emboldening its outlines, 1/24 em wider
        // per glyph (four H at 40 points: about 6.7 points), in the page picture and in the PDF alike.
        auto text = [](const char* extra) {
            return scene(std::string("<text x=\"10\" y=\"60\" font-family=\"'Comic Neue'\" font-size=\"40\"") + extra
                    + " fill=\"#000000\" xml:space=\"preserve\">HHHH</text>\n",
                200, 100);
        };
        auto picture_ink = [&](const char* extra) {
            const auto raster = render(text(extra), 200, 100);
            return ink_of(200, 100, [&](int x, int y) { return pixel(raster, x, y)[0]; });
        };
        auto pdf_ink = [&](const char* extra) {
            int width = 0, height = 0;
            const auto grey = poppler_grey(pdf_of(text(extra)), width, height);
            EXPECT_EQ(grey.size(), 200u * 100u) << "pdftoppm gave no page";
            return grey.size() == 200u * 100u ? ink_of(width, height, [&](int x, int y) { return grey[y * width + x]; })
                                              : Ink {};
        };
        const Ink plain = picture_ink(""), bold = picture_ink(" font-weight=\"bold\"");
        const Ink pdf_plain = pdf_ink(""), pdf_bold = pdf_ink(" font-weight=\"bold\"");
        ASSERT_GT(plain.amount, 0);
        ASSERT_GT(pdf_plain.amount, 0);
        EXPECT_GT(bold.amount, plain.amount * 1.2) << "bold not drawn heavier in the picture";
        EXPECT_GT(pdf_bold.amount, pdf_plain.amount * 1.2) << "bold not drawn heavier in the PDF";
        EXPECT_NEAR(bold.last - plain.last, 4 * 40 / 24.0, 2.5);
        EXPECT_NEAR(pdf_bold.last - pdf_plain.last, 4 * 40 / 24.0, 2.5);
        EXPECT_NEAR(double(pdf_bold.amount) / pdf_plain.amount, double(bold.amount) / plain.amount, 0.15);

        // Italic the face lacks is slanted: the stems lean right, so the top of the first H starts further right.
        const auto upright = render(text(""), 200, 100);
        const auto slanted = render(text(" font-style=\"italic\""), 200, 100);
        auto first_dark = [](const renderer::PageRaster& raster, int y) {
            for (int x = 0; x < 200; ++x)
                if (pixel(raster, x, y)[0] < 128)
                    return x;
            return -1;
        };
        EXPECT_GT(first_dark(slanted, 34) - first_dark(slanted, 58), 3);
        EXPECT_NEAR(first_dark(upright, 34), first_dark(upright, 58), 1);
    }

} // namespace
} // namespace folio::test

namespace folio::test {
namespace {

    TEST(VectorOutput, HiddenCopiesOfLettersAreInkButNotTextOutlinedLettersAreBoth)
    {
        // The light and dark copies behind embossed or shadowed letters are drawn, but the PDF holds the words once.
        const std::string hidden = "<text x=\"10\" y=\"60\" font-family=\"'Liberation Sans'\" font-size=\"40\" "
                                   "fill=\"#000000\" aria-hidden=\"true\" xml:space=\"preserve\">HHHH</text>\n";
        const std::string pdf = pdf_of(scene(hidden, 200, 100));
        EXPECT_EQ(pdf.find("/ToUnicode"), std::string::npos) << "the hidden copy was written as text";
        int width = 0, height = 0;
        const auto grey = poppler_grey(pdf, width, height);
        ASSERT_EQ(grey.size(), 200u * 100u) << "pdftoppm gave no page";
        const Ink pdf_ink = ink_of(width, height, [&](int x, int y) { return grey[y * width + x]; });
        const auto raster = render(scene(hidden, 200, 100), 200, 100);
        const Ink picture_ink = ink_of(200, 100, [&](int x, int y) { return pixel(raster, x, y)[0]; });
        EXPECT_GT(pdf_ink.amount, 0);
        EXPECT_NEAR(double(pdf_ink.amount) / picture_ink.amount, 1.0, 0.15);

        // Outlined letters are shapes too, but their words are still text under the outline.
        const std::string outlined = pdf_of(scene("<text x=\"10\" y=\"60\" font-family=\"'Liberation Sans'\" "
                                                  "font-size=\"40\" fill=\"none\" stroke=\"#000000\" "
                                                  "stroke-width=\"1\" xml:space=\"preserve\">HHHH</text>\n",
            200, 100));
        EXPECT_NE(outlined.find("/ToUnicode"), std::string::npos) << "outlined words are not text";

        const auto list = renderer::read_page_scene(scene("<text x=\"1\" y=\"2\" aria-hidden=\"maybe\">a</text>\n"));
        EXPECT_FALSE(list);
    }

} // namespace
} // namespace folio::test

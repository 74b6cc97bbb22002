// librsvg as the oracle: scenes written the way the page walker writes them, drawn by our painter and by librsvg at
// the same size, must agree pixel by pixel within antialiasing noise.

#include "scene_helpers.hpp"

#include <librsvg/rsvg.h>

// librsvg reaches fontconfig through Pango, whose font map keeps fontconfig's patterns for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook at startup and reads one suppression per line; a "leak:" entry
    // ignores any leak whose stack passes through a module matching the pattern.
    return "leak:libfontconfig.so\n";
}

namespace folio::test {
namespace {

    // Straight RGBA pixels of librsvg's drawing of the scene over white, stretched to width x height.
    renderer::PageRaster render_with_librsvg(
        const std::string& text, std::uint32_t width, std::uint32_t height, double scene_width, double scene_height)
    {
        // Four bytes per pixel in RGBA order; the copy loop below writes every one of them, so the
        // 255 fill is only the starting value.
        renderer::PageRaster raster { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255) };
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
        cairo_t* cr = cairo_create(surface);
        // Painting opaque white first makes every pixel's alpha 255, so cairo's premultiplied
        // channels already equal straight ones and the copy loop can take them unchanged.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        GError* error = nullptr;
        RsvgHandle* handle
            = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
        // EXPECT rather than ASSERT lets a parse failure fall through and return the plain white
        // raster, which the comparison then reports as well.
        EXPECT_TRUE(handle) << (error ? error->message : "");
        if (handle) {
            // Maps scene units onto the raster size, so the drawing fills the raster; a raster
            // twice the scene's size gives a factor of 2 on each axis.
            cairo_scale(cr, width / scene_width, height / scene_height);
            RsvgRectangle viewport { 0, 0, scene_width, scene_height };
            EXPECT_TRUE(rsvg_handle_render_document(handle, cr, &viewport, &error)) << (error ? error->message : "");
            g_object_unref(handle);
        }
        // Only one of the two calls can set the error, because rendering runs only when a handle
        // exists, so a single free is enough.
        if (error)
            g_error_free(error);
        cairo_destroy(cr);
        // Pending drawing must reach the surface's memory before its bytes are read directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Rows can be padded past width * 4 bytes, so each row's offset uses the stride rather
        // than the width.
        const int stride = cairo_image_surface_get_stride(surface);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t word;
                // Reading the pixel as one native-endian word makes the shifts below pick the
                // right channels on either byte order, and memcpy avoids an unaligned or aliased
                // read.
                std::memcpy(&word, data + y * stride + x * 4, 4);
                std::uint8_t* p = raster.pixels.data() + (std::size_t(y) * width + x) * 4;
                // Cairo keeps alpha in the top byte, then red, green and blue; they are reordered
                // here into R, G, B, A.
                p[0] = (word >> 16) & 255, p[1] = (word >> 8) & 255, p[2] = word & 255, p[3] = word >> 24;
            }
        cairo_surface_destroy(surface);
        return raster;
    }

    // Two separate measures let a test fail on broad drift, such as a shifted gradient, and on a
    // few strongly wrong pixels, such as a misplaced edge.
    struct Difference {
        double mean = 0; // mean absolute difference over all colour channels, 0..255
        double share_over_32 = 0; // share of pixels where some channel differs by more than 32
    };

    // Both rasters must have the same size, since only a's width and height bound the walk; alpha
    // is ignored, and only the three colour channels are compared.
    Difference compare(const renderer::PageRaster& a, const renderer::PageRaster& b)
    {
        Difference difference;
        const std::size_t count = std::size_t(a.width) * a.height;
        std::uint64_t sum = 0, over = 0;
        for (std::size_t i = 0; i < count; ++i) {
            int largest = 0;
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(int(a.pixels[i * 4 + k]) - int(b.pixels[i * 4 + k]));
                sum += d;
                largest = std::max(largest, d);
            }
            // Counted once per pixel, from its worst channel: a pixel off by (10, 40, 0) adds 50
            // to the sum and 1 here.
            over += largest > 32;
        }
        // The sum is divided by three channels per pixel: on a 100 x 100 raster with one pixel off
        // by 255 in every channel, the mean is 765 / 30000 = 0.0255.
        difference.mean = double(sum) / (3.0 * count);
        difference.share_over_32 = double(over) / count;
        return difference;
    }

    // Each scene uses markup of the kind the page walker emits, so both renderers see the same
    // input.
    TEST(Oracle, PainterAgreesWithLibrsvgOnTemplateScenes)
    {
        const std::string picture = png_url(8, 6);
        const std::string jpeg = jpeg_url(12, 8);
        const std::vector<std::pair<const char*, std::string>> scenes {
            { "shapes, strokes and shadows",
                "<path transform=\"translate(2 2)\" d=\"M10 10 H60 V40 H10 Z\" fill=\"#808080\" fill-opacity=\"1\" "
                "stroke=\"none\"/>\n"
                "<path d=\"M10 10 H60 V40 H10 Z\" fill=\"#ff8000\" fill-opacity=\"0.7\" stroke=\"#000080\" "
                "stroke-width=\"2.5\" "
                "stroke-linejoin=\"round\"/>\n<path d=\"M70 10 L130 40 L90 70 Z\" fill=\"#2080ff\" "
                "fill-rule=\"evenodd\" "
                "stroke=\"#000000\" stroke-width=\"0.75\" stroke-dasharray=\"3 1.5 3 1.5\"/>\n"
                "<path d=\"M20 80 C40 50 60 110 80 80 S120 60 140 90 \" fill=\"none\" stroke=\"#008000\" "
                "stroke-width=\"4\" "
                "stroke-linecap=\"round\"/>\n<path d=\"M100 100 A30 15 20 1 0 160 110 A30 15 20 1 0 100 100 Z\" "
                "fill=\"#c000c0\" stroke=\"none\"/>\n"
                "<path d=\"M10 120 Q40 90 70 120 T130 120 \" fill=\"none\" stroke=\"#804000\" stroke-width=\"1.5\" "
                "stroke-linecap=\"square\"/>\n" },
            { "gradients",
                "<linearGradient id=\"g1\" x1=\"0.854\" y1=\"0.146\" x2=\"0.146\" y2=\"0.854\"><stop offset=\"0\" "
                "stop-color=\"#ff0000\" "
                "stop-opacity=\"1\"/><stop offset=\"0.5\" stop-color=\"#ffff00\" stop-opacity=\"0.5\"/><stop "
                "offset=\"1\" "
                "stop-color=\"#0000ff\" stop-opacity=\"1\"/></linearGradient>\n<path d=\"M10 10 H90 V70 H10 Z\" "
                "fill=\"url(#g1)\" stroke=\"none\"/>\n"
                "<radialGradient id=\"g2\" cx=\"1\" cy=\"0\" r=\"1.42\" fx=\"1\" fy=\"0\"><stop offset=\"0\" "
                "stop-color=\"#00ff00\" "
                "stop-opacity=\"1\"/><stop offset=\"1\" stop-color=\"#000000\" stop-opacity=\"1\"/></radialGradient>\n"
                "<path d=\"M100 10 H190 V120 H100 Z\" fill=\"url(#g2)\" stroke=\"none\"/>\n"
                "<radialGradient id=\"g3\" cx=\"0.5\" cy=\"0.5\" r=\"0.71\" fx=\"0.5\" fy=\"0.5\"><stop offset=\"0\" "
                "stop-color=\"#ffffff\" "
                "stop-opacity=\"1\"/><stop offset=\"1\" stop-color=\"#ff00ff\" stop-opacity=\"1\"/></radialGradient>\n"
                "<path d=\"M10 80 A40 30 0 1 0 90 80 A40 30 0 1 0 10 80 Z\" fill=\"url(#g3)\" stroke=\"none\"/>\n" },
            { "clips, groups and pictures",
                "<clipPath id=\"c1\"><path d=\"M5 5 L150 20 L100 140 Z\"/></clipPath>\n<g clip-path=\"url(#c1)\">\n"
                "<g transform=\"rotate(-20 80 70)\">\n<path d=\"M0 40 H200 V100 H0 Z\" fill=\"#00a0a0\" "
                "stroke=\"none\"/>\n</g>\n</g>\n"
                "<clipPath id=\"c2\"><path d=\"M120 90 L190 90 L190 140 L120 140 Z\"/></clipPath>\n<g "
                "clip-path=\"url(#c2)\">"
                "<image x=\"115\" y=\"85\" width=\"80\" height=\"60\" preserveAspectRatio=\"none\" "
                "transform=\"rotate(-30 155 115)\" "
                "xlink:href=\""
                    + picture
                    + "\"/></g>\n"
                      "<image x=\"10\" y=\"100\" width=\"60\" height=\"40\" preserveAspectRatio=\"none\" xlink:href=\""
                    + jpeg
                    + "\"/>\n"
                      "<pattern id=\"p3\" patternUnits=\"userSpaceOnUse\" x=\"75\" y=\"100\" width=\"6\" "
                      "height=\"4.5\"><image width=\"6\" "
                      "height=\"4.5\" preserveAspectRatio=\"none\" xlink:href=\""
                    + picture
                    + "\"/></pattern>\n"
                      "<path d=\"M75 100 H110 V140 H75 Z\" fill=\"url(#p3)\"/>\n" },
        };
        // SCOPED_TRACE adds the scene's name to any failure inside the loop, because the messages
        // below only name the dpi.
        for (const auto& [name, body] : scenes) {
            SCOPED_TRACE(name);
            // Wraps the body in a 200 x 150 document, which is the scene size later passed to
            // librsvg.
            const std::string text = scene(body, 200, 150);
            // Two resolutions, so a disagreement that only appears at one raster scale is caught.
            for (float dpi : { 72.0f, 150.0f }) {
                const auto ours = render(text, 200, 150, dpi);
                // librsvg draws at exactly our raster's dimensions, which compare requires.
                const auto theirs = render_with_librsvg(text, ours.width, ours.height, 200, 150);
                const Difference d = compare(ours, theirs);
                // Allowed: a mean error below one level out of 255, and fewer than 1% of pixels
                // with any channel off by more than 32.
                EXPECT_LT(d.mean, 1.0) << "at " << dpi << " dpi";
                EXPECT_LT(d.share_over_32, 0.01) << "at " << dpi << " dpi";
                // A failing scene writes both drawings under its name for side-by-side inspection.
                if (d.mean >= 1.0 || d.share_over_32 >= 0.01) {
                    write_png(ours, std::string("oracle-ours-") + name + ".png");
                    write_png(theirs, std::string("oracle-librsvg-") + name + ".png");
                }
            }
        }
    }

    // Text gets looser bounds than the shapes, with a mean below 3 and under 3% of pixels badly
    // off, because the font files may differ between the two renderers.
    TEST(Oracle, TextLandsWhereLibrsvgPutsIt)
    {
        // librsvg finds the family through fontconfig, which may pick a different release of the same face; the ink
        // must still agree closely. The outline is a pixel wide: thinner lines are drawn a pixel wide here, unlike
        // librsvg.
        const std::string body
            = "<text x=\"10\" y=\"40\" font-family=\"'Liberation Sans'\" font-size=\"24\" fill=\"#000000\" "
              "xml:space=\"preserve\">AVAWAY To Ty, folio</text>\n"
              "<text x=\"10\" y=\"80\" font-family=\"'Liberation Serif'\" font-size=\"18\" font-weight=\"bold\" "
              "font-style=\"italic\" fill=\"#c00000\" xml:space=\"preserve\">Bold italic serif</text>\n"
              "<g transform=\"rotate(-10 100 100)\">\n<text x=\"20\" y=\"120\" font-family=\"'Liberation Sans'\" "
              "font-size=\"14\" fill=\"none\" stroke=\"#000000\" stroke-width=\"0.8\" xml:space=\"preserve\">Outlined "
              "turned</text>\n</g>\n";
        const std::string text = scene(body, 300, 150);
        // Rendered at 96 dpi only; librsvg again draws at the size of our raster.
        const auto ours = render(text, 300, 150, 96);
        const auto theirs = render_with_librsvg(text, ours.width, ours.height, 300, 150);
        const Difference d = compare(ours, theirs);
        EXPECT_LT(d.mean, 3.0);
        EXPECT_LT(d.share_over_32, 0.03);
        // Setting FOLIO_WRITE_ORACLE writes both images even when the test passes.
        if (d.mean >= 3.0 || d.share_over_32 >= 0.03 || std::getenv("FOLIO_WRITE_ORACLE")) {
            write_png(ours, "oracle-ours-text.png");
            write_png(theirs, "oracle-librsvg-text.png");
        }
        // Both measures are printed on every run, so drift toward the limits shows before it
        // fails.
        std::printf("text: mean difference %.3f, share over 32 %.4f\n", d.mean, d.share_over_32);
    }

} // namespace
} // namespace folio::test

/*
 * Tests read_page_scene, which turns page SVG text into a display list: drawing operations plus
 * tables of paint servers, clip paths and pictures, the pictures taken from data URLs or from
 * passed or drawn pictures named beside the scene. The tests check what each element keeps, that a
 * picture is decoded once however often it is named, how each PictureData mode fills
 * pictures_for_vector, which inputs are refused and with what words, and that any input ends
 * quickly in an error or a drawing. parse_path_data tests check each SVG path command's verbs and
 * end point, and how exactly arcs follow their ellipse.
 */
#include "renderer/path_data.hpp"
#include "renderer/picture_decoder.hpp"
#include "renderer/scene_reader.hpp"
#include "scene_helpers.hpp"

#include <chrono>
#include <cmath>
#include <random>

namespace folio::test {
namespace {

    using renderer::read_page_scene;

    TEST(SceneReader, ReadsTheElementsOfAPage)
    {
        const std::string body
            = "<linearGradient id=\"g1\" x1=\"0.5\" y1=\"0\" x2=\"0.5\" y2=\"1\"><stop offset=\"0\" "
              "stop-color=\"#ff0000\" stop-opacity=\"1\"/></linearGradient>\n"
              "<path d=\"M0 0 H10 V10 Z\" fill=\"url(#g1)\" stroke=\"#000000\" stroke-width=\"0.75\" "
              "stroke-dasharray=\"3 1.5 3 1.5\"/>\n"
              "<clipPath id=\"c2\"><path d=\"M0 0 L72 0 L72 72 Z\"/></clipPath>\n"
              "<g clip-path=\"url(#c2)\">\n<g transform=\"rotate(-90 36 36)\">\n"
              "<text x=\"1\" y=\"2\" font-family=\"'Liberation Sans'\" font-size=\"12\" font-weight=\"bold\" "
              "font-stretch=\"75%\" font-style=\"italic\" fill=\"#102030\" xml:space=\"preserve\">a &amp; "
              "b</text>\n</g>\n</g>\n";
        auto list = read_page_scene(scene(body, 612, 792));
        ASSERT_TRUE(list) << list.error();
        EXPECT_EQ(list->width, 612);
        EXPECT_EQ(list->height, 792);
        EXPECT_FALSE(list->view_box) << "a view box equal to the size needs no transform";
        // Gradient and clipPath definitions go into servers and clips, not operations; each g
        // opens a group that has its own end operation after the white background, the path and
        // the text.
        ASSERT_EQ(list->operations.size(), 7u); // background, path, g, g, text, end, end
        const auto& path = std::get<renderer::Shape>(list->operations[1]);
        EXPECT_EQ(path.style.fill.kind, renderer::PaintKind::Server);
        EXPECT_EQ(path.style.dashes, (std::vector<double> { 3, 1.5, 3, 1.5 }));
        EXPECT_EQ(path.path.bounds.x1, 10);
        ASSERT_EQ(list->servers.size(), 1u);
        ASSERT_EQ(list->clips.size(), 1u);
        const auto& text = std::get<renderer::Text>(list->operations[4]);
        // The entity is decoded and, with xml:space="preserve", the spaces around it stay.
        EXPECT_EQ(text.text, "a & b");
        EXPECT_EQ(text.families, std::vector<std::string> { "Liberation Sans" });
        // "bold" is kept as weight 700, the 75% stretch as 75, and the family's quotes are
        // stripped.
        EXPECT_EQ(text.weight, 700);
        EXPECT_EQ(text.stretch, 75);
        EXPECT_EQ(text.style, renderer::FontStyle::Italic);
        // Colour channels are kept as fractions: 0x20 / 255 ≈ 0.1255 for green.
        EXPECT_NEAR(text.paint.fill.colour.g, 0x20 / 255.0, 1e-6);
    }

    TEST(SceneReader, HandlesWhiteSpaceInTextAsSvgDoes)
    {
        auto text_of = [](const std::string& element) {
            auto list = read_page_scene(scene(element));
            EXPECT_TRUE(list) << list.error();
            // The text element is the scene's last element, so it is the last operation.
            return list ? std::get<renderer::Text>(list->operations.back()).text : std::string();
        };
        // Preserved text turns the tab into a space but keeps the double space and both edges;
        // default text also strips the edges and collapses runs to one space.
        EXPECT_EQ(text_of("<text x=\"0\" y=\"0\" xml:space=\"preserve\"> a\tb  c </text>"), " a b  c ");
        EXPECT_EQ(text_of("<text x=\"0\" y=\"0\"> a\tb  c\n </text>"), "a b c");
    }

    TEST(SceneReader, DecodesEachPictureOncePerScene)
    {
        const std::string url = png_url(4, 4);
        const std::string image
            = "<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" preserveAspectRatio=\"none\" xlink:href=\"" + url
            + "\"/>\n";
        const std::string pattern
            = "<pattern id=\"p1\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"3\" height=\"3\"><image "
              "width=\"3\" height=\"3\" preserveAspectRatio=\"none\" xlink:href=\""
            + url + "\"/></pattern>\n";
        // Two images and a pattern's image name the same URL, yet one picture entry is kept, with
        // the PNG's width of 4.
        auto list = read_page_scene(scene(image + image + pattern));
        ASSERT_TRUE(list) << list.error();
        EXPECT_EQ(list->pictures.size(), 1u);
        EXPECT_EQ(list->pictures[0].width, 4);
    }

    TEST(SceneReader, PictureUrlsAreReadOnlyFromImagesAndAsWritten)
    {
        // Picture URLs are taken out of the text before it is parsed; text that looks like one, and an image whose
        // URL looks like a name of the lifted ones, keep what they say.
        const std::string url = png_url(4, 4);
        auto image = [](const std::string& href) {
            return "<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" preserveAspectRatio=\"none\" xlink:href=\"" + href
                + "\"/>\n";
        };
        const std::string words = "see href=\"data:lifted,0\" and href=\"" + url + "\" here";
        const std::string text = "<text x=\"1\" y=\"2\" xml:space=\"preserve\">" + words + "</text>\n";
        // The lookalike URL comes first, so it is picture 0 and must fail to decode rather than
        // resolve to the real PNG listed after it.
        auto list = read_page_scene(scene(image("data:lifted,0") + text + image(url) + image(url)));
        ASSERT_TRUE(list) << list.error();
        ASSERT_EQ(list->pictures.size(), 2u);
        EXPECT_FALSE(list->pictures[0].readable()) << "a URL is read as it stands, never as another picture";
        EXPECT_TRUE(list->pictures[1].readable());
        EXPECT_EQ(list->pictures[1].width, 4);
        EXPECT_EQ(list->undecodable_pictures, 1u);
        // The two images with the real URL share one picture, which is why there are two pictures
        // for three images.
        ASSERT_EQ(list->operations.size(), 5u); // background, image, text, image, image
        EXPECT_EQ(std::get<renderer::Text>(list->operations[2]).text, words);
    }

    TEST(SceneReader, KeepsJpegBytesForVectorOutput)
    {
        const auto bytes = jpeg_bytes(16, 8);
        const auto picture = renderer::decode_picture("data:image/jpeg;base64," + base64(bytes));
        ASSERT_TRUE(picture.surface);
        const unsigned char* data = nullptr;
        unsigned long length = 0;
        // The decoded surface carries the original JPEG bytes as cairo MIME data, so a vector
        // surface can embed them instead of the pixels.
        cairo_surface_get_mime_data(picture.surface.get(), CAIRO_MIME_TYPE_JPEG, &data, &length);
        ASSERT_EQ(length, bytes.size());
        EXPECT_EQ(std::memcmp(data, bytes.data(), length), 0);

        // Read both ways, the bytes are held once: the decoded surface's MIME data is the vector picture's bytes,
        // and they outlive the picture that handed them over.
        auto forms = renderer::decode_picture_forms("data:image/jpeg;base64," + base64(bytes));
        ASSERT_TRUE(forms.pixels.surface);
        ASSERT_TRUE(forms.encoded.encoded);
        cairo_surface_get_mime_data(forms.pixels.surface.get(), CAIRO_MIME_TYPE_JPEG, &data, &length);
        // Equal pointers show the surface and the encoded form hold the same bytes, not copies.
        EXPECT_EQ(data, forms.encoded.encoded->data());
        // Dropping the encoded form must leave the surface's bytes alive and whole, as the next
        // check reads them.
        forms.encoded = {};
        cairo_surface_get_mime_data(forms.pixels.surface.get(), CAIRO_MIME_TYPE_JPEG, &data, &length);
        ASSERT_EQ(length, bytes.size());
        EXPECT_EQ(std::memcmp(data, bytes.data(), length), 0);
    }

    TEST(SceneReader, PassedPicturesAreReadFromTheirBytesWithoutACopy)
    {
        // A PNG named twice, a JPEG, and a name with nothing beside it, which cannot be read.
        const auto png = png_bytes(4, 2), jpeg = jpeg_bytes(16, 8);
        const std::vector<pictures::PassedPicture> passed {
            { "image/png", std::make_shared<const std::vector<std::uint8_t>>(png) },
            { "image/jpeg", std::make_shared<const std::vector<std::uint8_t>>(jpeg) },
        };
        std::string body;
        // "passed:N" indexes the passed list, so "passed:2" has nothing beside it; three distinct
        // names give three pictures, one undecodable.
        for (const char* name : { "passed:0", "passed:1", "passed:0", "passed:2" })
            body += "<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" xlink:href=\"" + std::string(name) + "\"/>\n";
        for (const auto data :
            { renderer::PictureData::Pixels, renderer::PictureData::Encoded, renderer::PictureData::Both }) {
            auto list = read_page_scene(scene(body), data, {}, passed);
            ASSERT_TRUE(list) << list.error();
            ASSERT_EQ(list->pictures.size(), 3u);
            EXPECT_EQ(list->undecodable_pictures, 1u);
            for (std::size_t i = 0; i < 2; ++i) {
                // For vector output Pixels mode gives a decoded surface, while the other modes
                // hand over the very shared bytes the caller passed.
                const auto& picture = renderer::pictures_for_vector(*list)[i];
                if (data == renderer::PictureData::Pixels)
                    EXPECT_TRUE(picture.surface);
                else
                    EXPECT_EQ(picture.encoded.get(), passed[i].bytes.get()) << i; // the load's bytes themselves
            }
            // Encoded mode decodes nothing, so there is no surface to compare.
            if (data == renderer::PictureData::Encoded)
                continue;
            // Decoded, the same pixels as from the picture's data URL.
            const auto& surface = list->pictures[0].surface;
            ASSERT_TRUE(surface);
            const auto decoded = renderer::decode_picture("data:image/png;base64," + base64(png));
            ASSERT_TRUE(decoded.surface);
            // The PNG is two pixels high, so two rows of stride bytes cover all of it.
            EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(surface.get()),
                          cairo_image_surface_get_data(decoded.surface.get()),
                          std::size_t(cairo_image_surface_get_stride(surface.get())) * 2),
                0);
        }
    }

    TEST(SceneReader, LeavesOutPicturesThatCannotBeDecoded)
    {
        // A PNG header that claims 100000 x 100000 pixels, broken base64, a truncated JPEG, a picture of another kind.
        auto forged = png_bytes(4, 4);
        // Bytes 16 to 23 of a PNG are its header's big-endian width and height, so only the
        // claimed size changes.
        forged[16] = 0, forged[17] = 1, forged[18] = 0x86, forged[19] = 0xa0;
        forged[20] = 0, forged[21] = 1, forged[22] = 0x86, forged[23] = 0xa0;
        auto jpeg = jpeg_bytes(64, 64);
        // Only the first third of the JPEG is kept.
        jpeg.resize(jpeg.size() / 3);
        // In turn: the forged size, characters outside base64, a PNG cut to 30 base64 characters,
        // another picture kind, a URL that is not a data URL, and a data URL without base64.
        const std::vector<std::string> urls { "data:image/png;base64," + base64(forged), "data:image/png;base64,!!!!",
            "data:image/png;base64," + base64(png_bytes(4, 4)).substr(0, 30),
            "data:image/gif;base64,R0lGODlhAQABAAAAACw=", "file:///etc/passwd", "data:image/png,plain" };
        for (const auto& url : urls) {
            SCOPED_TRACE(url.substr(0, 40));
            auto list = read_page_scene(
                scene("<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" preserveAspectRatio=\"none\" xlink:href=\""
                    + url + "\"/>\n"));
            ASSERT_TRUE(list) << list.error();
            // Each bad picture is counted once and the scene is still read.
            EXPECT_EQ(list->undecodable_pictures, 1u);
            const auto raster = render(
                scene("<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" preserveAspectRatio=\"none\" xlink:href=\""
                    + url + "\"/>\n"));
            // Nothing is drawn for it: the white background shows at the image's centre.
            EXPECT_EQ(pixel(raster, 5, 5), (Rgba { 255, 255, 255, 255 }));
        }
        // A truncated JPEG still shows what arrived: libjpeg fills the rest.
        auto list = read_page_scene(scene("<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" "
                                          "preserveAspectRatio=\"none\" xlink:href=\"data:image/jpeg;base64,"
            + base64(jpeg) + "\"/>\n"));
        // Unlike the cases above, the truncated JPEG is not required to count as undecodable; the
        // scene only has to be read.
        ASSERT_TRUE(list);
    }

    TEST(SceneReader, DrawnPicturesAreTakenFromBesideTheScene)
    {
        // A picture kept as pixels, as its PNG or as its samples, and a name with nothing beside it, which cannot be
        // read.
        RgbaRaster pixels { 3, 2, std::vector<std::uint8_t>(24) };
        for (std::size_t i = 0; i < pixels.pixels.size(); ++i)
            pixels.pixels[i] = std::uint8_t(i * 37 + 5); // translucent pixels of every kind
        const pictures::DrawnPictureList drawn { pictures::DrawnPicture::from_pixels(pixels),
            pictures::DrawnPicture::as_png(pixels),
            pictures::DrawnPicture::from_samples(*pictures::deflate_samples(pixels)) };
        std::string body;
        // "drawn:N" indexes the drawn list, so "drawn:3" names nothing and is the one undecodable
        // picture.
        for (const char* name : { "drawn:0", "drawn:1", "drawn:2", "drawn:3" })
            body += "<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" xlink:href=\"" + std::string(name) + "\"/>\n";
        for (const auto data :
            { renderer::PictureData::Pixels, renderer::PictureData::Encoded, renderer::PictureData::Both }) {
            auto list = read_page_scene(scene(body), data, drawn);
            ASSERT_TRUE(list) << list.error();
            ASSERT_EQ(list->pictures.size(), 4u);
            EXPECT_EQ(list->undecodable_pictures, 1u);
            for (int i = 0; i < 3; ++i) {
                const auto& picture = renderer::pictures_for_vector(*list)[std::size_t(i)];
                EXPECT_EQ(picture.width, 3);
                EXPECT_EQ(picture.height, 2);
                if (data == renderer::PictureData::Pixels) {
                    EXPECT_TRUE(picture.surface);
                } else {
                    // For embedding: the pixels or samples when kept, else the PNG as it is.
                    EXPECT_EQ(picture.drawn, i == 1 ? nullptr : drawn[std::size_t(i)]);
                    EXPECT_EQ(picture.encoded != nullptr, i == 1);
                }
            }
        }
        // Every form gives the surface cairo reads from their PNG.
        const auto url = "data:image/png;base64," + base64(drawn[1]->png());
        for (const auto& picture : drawn) {
            auto list
                = read_page_scene(scene("<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" xlink:href=\"drawn:0\"/>\n"),
                    renderer::PictureData::Pixels, { &picture, 1 });
            ASSERT_TRUE(list);
            const auto& surface = list->pictures.at(0).surface;
            ASSERT_TRUE(surface);
            auto decoded = renderer::decode_picture(url);
            ASSERT_TRUE(decoded.surface);
            EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(surface.get()),
                          cairo_image_surface_get_data(decoded.surface.get()),
                          std::size_t(cairo_image_surface_get_stride(surface.get())) * 2),
                0);
        }
    }

    // name labels the case in the trace; message_part is text the error must contain.
    struct FaultCase {
        const char* name;
        std::string text;
        const char* message_part;
    };

    TEST(SceneReader, RejectsWhatPageScenesNeverHold)
    {
        const std::vector<FaultCase> cases {
            { "empty text", "", "not well-formed" },
            { "truncated", scene("<path d=\"M0 0 L1 1\"/>").substr(0, 150), "not well-formed" },
            { "mismatched tag", "<svg width=\"1\" height=\"1\"><g></svg>", "not well-formed" },
            { "another root", "<html/>", "<html>" },
            { "no size", "<svg></svg>", "width and height" },
            { "negative size", "<svg width=\"-1\" height=\"1\"></svg>", "width" },
            { "unknown element", scene("<circle cx=\"1\" cy=\"1\" r=\"1\"/>"), "<circle>" },
            { "unknown attribute", scene("<path d=\"M0 0\" style=\"fill:red\"/>"), "\"style\"" },
            { "unreadable colour", scene("<path d=\"M0 0\" fill=\"red\"/>"), "fill" },
            { "undefined paint", scene("<path d=\"M0 0 L1 1\" fill=\"url(#g9)\"/>"), "#g9" },
            { "undefined clip path", scene("<g clip-path=\"url(#c9)\"></g>"), "#c9" },
            { "bad path data", scene("<path d=\"M0 0 L1\"/>"), "path data" },
            { "path data without a move", scene("<path d=\"L1 1\"/>"), "move" },
            { "unknown path command", scene("<path d=\"M0 0 X1 1\"/>"), "unknown command" },
            { "bad transform", scene("<g transform=\"rotate(a)\"></g>"), "transform" },
            { "text outside text", scene("hello"), "outside" },
            { "nested text", scene("<text x=\"0\" y=\"0\"><tspan>a</tspan></text>"), "<tspan>" },
            { "document type", "<!DOCTYPE svg [<!ENTITY a \"b\">]><svg width=\"1\" height=\"1\">&a;</svg>",
                "document type" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case must fail, and its error must name what was wrong.
            auto list = read_page_scene(c.text);
            ASSERT_FALSE(list);
            EXPECT_NE(list.error().find(c.message_part), std::string::npos) << list.error();
        }
    }

    TEST(SceneReader, AllowsReferencesBeforeTheirDefinition)
    {
        // The fill names a gradient defined after it, so references are resolved once the whole
        // scene has been read.
        auto list
            = read_page_scene(scene("<path d=\"M0 0 H10 V10 Z\" fill=\"url(#g1)\"/>\n<linearGradient id=\"g1\"><stop "
                                    "offset=\"0\" stop-color=\"#ff0000\"/></linearGradient>\n"));
        ASSERT_TRUE(list) << list.error();
    }

    TEST(SceneReader, RefusesEntityExpansionQuickly)
    {
        // 'a' holds 10 characters and each entity b to j holds eight references to the one before,
        // so &j; would expand to 10 × 8^9 = 1,342,177,280 characters.
        std::string bomb = "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">";
        for (char c = 'b'; c <= 'j'; ++c)
            bomb += std::string("<!ENTITY ") + c + " \"&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&"
                + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1)
                + ";\">";
        bomb += "]><svg width=\"1\" height=\"1\"><text>&j;</text></svg>";
        EXPECT_FALSE(read_page_scene(bomb));
    }

    TEST(PathData, ConvertsEveryCommand)
    {
        struct Case {
            const char* data;
            std::vector<renderer::PathVerb> verbs;
            renderer::Point end;
        };
        using V = renderer::PathVerb;
        // H and V become lines, S, Q and T become cubic curves, and a large arc takes two curves
        // while an arc with a zero radius becomes a line. "M1-2.5.5e1 3" splits into M1 -2.5 and
        // an implicit line to 5 3. The relative case runs (1,1), (3,3), (4,3), (4,4).
        const std::vector<Case> cases {
            { "M72 72 H216 V144 H72 Z", { V::Move, V::Line, V::Line, V::Line, V::Close }, { 72, 144 } },
            { "M1 2 L3 4 ", { V::Move, V::Line }, { 3, 4 } },
            { "M0 0 C1 1 2 2 3 3 S5 5 6 6 ", { V::Move, V::Curve, V::Curve }, { 6, 6 } },
            { "M0 0 Q1 1 2 0 T4 0 ", { V::Move, V::Curve, V::Curve }, { 4, 0 } },
            { "m1 1 l2 2 h1 v1 z", { V::Move, V::Line, V::Line, V::Line, V::Close }, { 4, 4 } },
            { "M1-2.5.5e1 3", { V::Move, V::Line }, { 5, 3 } },
            { "M10 50 A40 20 0 1 0 90 50 ", { V::Move, V::Curve, V::Curve }, { 90, 50 } },
            { "M0 0 A0 5 0 0 0 10 0 ", { V::Move, V::Line }, { 10, 0 } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.data);
            auto path = renderer::parse_path_data(c.data);
            ASSERT_TRUE(path) << path.error();
            EXPECT_EQ(path->verbs, c.verbs);
            int last = -1;
            for (std::size_t i = 0, p = 0; i < path->verbs.size(); ++i) {
                // A curve stores two control points and its end, a close stores none and the rest
                // one each, so last is the index of the path's final point: the first case has
                // four points and ends at index 3, (72, 144).
                const int n = path->verbs[i] == V::Curve ? 3 : path->verbs[i] == V::Close ? 0 : 1;
                p += n;
                if (n)
                    last = int(p) - 1;
            }
            ASSERT_GE(last, 0);
            EXPECT_NEAR(path->points[last].x, c.end.x, 1e-9);
            EXPECT_NEAR(path->points[last].y, c.end.y, 1e-9);
        }
    }

    TEST(PathData, ArcsFollowTheEllipseExactly)
    {
        // A quarter of an ellipse (rx 40, ry 20, turned by 30 degrees about (50, 50)) from the end of its major axis to
        // the end of its minor axis: every curve end lies on the ellipse, and the middle of each piece close to it.
        const double angle = 30 * M_PI / 180, cx = 50, cy = 50;
        auto on_ellipse = [&](double theta) {
            // The centre plus (40 cos θ, 20 sin θ) turned by the 30-degree angle.
            return renderer::Point { cx + 40 * std::cos(angle) * std::cos(theta)
                    - 20 * std::sin(angle) * std::sin(theta),
                cy + 40 * std::sin(angle) * std::cos(theta) + 20 * std::cos(angle) * std::sin(theta) };
        };
        const auto from = on_ellipse(0), to = on_ellipse(M_PI / 2);
        char data[200];
        // Nine decimals put both end points on the ellipse closely enough for the 1e-7 check.
        std::snprintf(data, sizeof data, "M%.9f %.9f A40 20 30 0 1 %.9f %.9f", from.x, from.y, to.x, to.y);
        auto path = renderer::parse_path_data(data);
        ASSERT_TRUE(path) << path.error();
        auto level = [&](renderer::Point p) {
            const double dx = p.x - cx, dy = p.y - cy;
            // Turning the point back by the angle and computing u² / 40² + v² / 20² gives 1
            // exactly on the ellipse.
            const double u = dx * std::cos(angle) + dy * std::sin(angle),
                         v = -dx * std::sin(angle) + dy * std::cos(angle);
            return u * u / 1600 + v * v / 400;
        };
        // The move point plus one cubic: a quarter arc takes a single curve.
        ASSERT_EQ(path->points.size(), 4u);
        EXPECT_NEAR(level(path->points[3]), 1, 1e-7);
        // The curve's middle point, from its control points, is within the usual 0.03 % of a quarter arc.
        const auto& p = path->points;
        // A cubic Bézier at t = 1/2 is (P0 + 3 P1 + 3 P2 + P3) / 8.
        const renderer::Point middle { (from.x + 3 * p[1].x + 3 * p[2].x + p[3].x) / 8,
            (from.y + 3 * p[1].y + 3 * p[2].y + p[3].y) / 8 };
        EXPECT_NEAR(level(middle), 1, 1e-3);
        // Radii too small for the distance are scaled up: a half circle through both points.
        auto small = renderer::parse_path_data("M0 0 A1 1 0 0 1 10 0");
        ASSERT_TRUE(small);
        EXPECT_NEAR(small->bounds.y0, -5, 0.05);
    }

    TEST(SceneReader, BadInputEndsInAnErrorOrADrawingWithinBoundedTime)
    {
        // Random bytes, every truncation of a real-looking scene, and absurd numbers: each ends in an error text or a
        // drawing, never a crash, and quickly.
        const std::string good = scene(
            "<linearGradient id=\"g1\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"><stop offset=\"0\" stop-color=\"#ff0000\"/>"
            "</linearGradient>\n<path d=\"M10 10 A40 20 0 1 0 90 50 Z\" fill=\"url(#g1)\" stroke=\"#000000\"/>\n"
            "<image x=\"0\" y=\"0\" width=\"10\" height=\"10\" preserveAspectRatio=\"none\" xlink:href=\""
            + png_url(3, 3)
            + "\"/>\n<text x=\"1\" y=\"50\" font-family=\"'Liberation Sans'\" font-size=\"12\">ab</text>\n");
        // The untouched scene must draw, so the failures the loops below allow come only from
        // changes to it.
        ASSERT_TRUE(renderer::render_scene(good, 50, 50, 72, &test_shaper()));
        const auto start = std::chrono::steady_clock::now();
        // Every seventh prefix, from the empty text up.
        for (std::size_t length = 0; length < good.size(); length += 7)
            (void)renderer::render_scene(good.substr(0, length), 50, 50, 72, &test_shaper());
        // A fixed seed gives the same mutations on every run.
        std::mt19937 random(7);
        int drawn = 0;
        for (int round = 0; round < 300; ++round) {
            std::string mutated = good;
            // Each round replaces round % 4 + 1 characters, with any byte in odd rounds and
            // printable ASCII from 32 to 126 in even ones.
            for (int k = 0; k <= round % 4; ++k)
                mutated[random() % mutated.size()] = static_cast<char>(round % 2 ? random() % 256 : 32 + random() % 95);
            drawn += renderer::render_scene(mutated, 50, 50, 72, &test_shaper()).has_value();
        }
        // More than 10 of the 300 mutated scenes must still draw, so drawing is exercised as well
        // as refusal.
        EXPECT_GT(drawn, 10) << "the mutations should leave some scenes readable";
        const std::vector<std::string> absurd {
            "<path d=\"M0 0 L1e300 1e300 L-1e300 5 Z\" fill=\"#000000\" stroke=\"#000000\" stroke-width=\"1e30\"/>",
            "<path d=\"M0 0 A1e300 1e-300 1e300 1 1 1e300 1 Z\" fill=\"#000000\"/>",
            "<path d=\"M0 0 L1e9 0 \" stroke=\"#000000\" stroke-dasharray=\"0.5 0.5\"/>",
            "<path d=\"M0 0 L1 1\" transform=\"matrix(0 0 0 0 0 0)\" fill=\"#000000\"/>",
            "<g transform=\"scale(1e300)\"><path d=\"M0 0 H1 V1 Z\" fill=\"#000000\"/></g>",
            "<text x=\"1e300\" y=\"1e300\" font-family=\"'Liberation Sans'\" font-size=\"1e300\">ab</text>",
        };
        for (const auto& body : absurd) {
            SCOPED_TRACE(body);
            // Absurd but well-formed numbers must still give a drawing, not an error.
            auto raster = renderer::render_scene(scene(body), 50, 50, 72, &test_shaper());
            EXPECT_TRUE(raster) << raster.error();
        }
        // A scene declaring an enormous size is drawn at the page's size.
        auto huge = renderer::render_scene(
            "<svg width=\"1e30\" height=\"1e30\"><rect width=\"1e30\" height=\"1e30\" fill=\"#ff0000\"/></svg>", 10, 10,
            72, &test_shaper());
        ASSERT_TRUE(huge);
        EXPECT_EQ(pixel(*huge, 5, 5), (Rgba { 255, 0, 0, 255 }));
        // Everything since start, truncations, mutations and absurd scenes, must finish in 20
        // seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }

} // namespace
} // namespace folio::test

namespace folio::test {
namespace {

    // A CMYK JPEG as Adobe software writes it: ink amounts stored inverted, with the Adobe marker.
    std::vector<std::uint8_t> adobe_cmyk_red_jpeg()
    {
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = 8;
        info.image_height = 8;
        info.input_components = 4;
        // With a CMYK input, jpeg_set_defaults keeps CMYK in the file and writes the Adobe marker.
        info.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&info);
        // Quality 100 keeps the decoded colour near pure red.
        jpeg_set_quality(&info, 100, TRUE);
        jpeg_start_compress(&info, TRUE);
        std::vector<unsigned char> row;
        for (int x = 0; x < 8; ++x)
            row.insert(row.end(), { 255, 0, 0, 255 }); // no cyan, full magenta and yellow, no black: red
        // Every row is the same eight-pixel row.
        while (info.next_scanline < info.image_height) {
            JSAMPROW rows[1] = { row.data() };
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        std::vector<std::uint8_t> bytes(buffer, buffer + size);
        free(buffer);
        return bytes;
    }

    TEST(SceneReader, DecodesCmykJpegPictures)
    {
        const auto raster
            = render(scene("<image x=\"0\" y=\"0\" width=\"100\" height=\"100\" preserveAspectRatio=\"none\" "
                           "xlink:href=\"data:image/jpeg;base64,"
                + base64(adobe_cmyk_red_jpeg()) + "\"/>\n"));
        // A tolerance of 6 allows for JPEG loss and the CMYK-to-RGB conversion's rounding.
        EXPECT_TRUE(near(pixel(raster, 50, 50), Rgba { 255, 0, 0, 255 }, 6)) << rgba_text(pixel(raster, 50, 50));
    }

} // namespace
} // namespace folio::test

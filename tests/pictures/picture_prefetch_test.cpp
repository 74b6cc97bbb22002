#include "pictures/base64.hpp"
#include "pictures/picture_builders.hpp"
#include "pictures/picture_prefetch.hpp"
#include "pictures/png_encode.hpp"

#include <gtest/gtest.h>

using namespace folio::pictures;

namespace {

std::string b64(const folio::test::Bytes& bytes)
{
    return encode_base64(bytes);
}

void expect_same(const std::optional<PreparedPicture>& got, const PreparedPicture& expected, const std::string& what)
{
    ASSERT_TRUE(got) << what;
    EXPECT_EQ(got->url, expected.url) << what;
    ASSERT_EQ(bool(got->pixels), bool(expected.pixels)) << what;
    if (expected.pixels) {
        EXPECT_EQ(got->pixels->width, expected.pixels->width) << what;
        EXPECT_EQ(got->pixels->height, expected.pixels->height) << what;
        EXPECT_TRUE(got->pixels->pixels == expected.pixels->pixels) << what;
    }
}

} // namespace

TEST(PictureRequests, ListsEachPictureThatIsDrawnOncePerSize)
{
    const std::string wmf = b64(folio::test::wmf_filled(0, 0, 100, 100, 0xFF));
    const std::string emf = b64(folio::test::emf_filled(10, 10, 0xFF00));
    const std::string bmp = b64(folio::test::bmp_filled(3, 2, 1, 2, 3));
    const std::string png = encode_base64(*encode_png(folio::RgbaRaster { 1, 1, { 0, 0, 0, 255 } }));
    PictureRequests requests;
    requests.add("image/wmf", wmf, { 30, 30 });
    requests.add("image/png", png, { 30, 30 }); // passed through, not drawn
    requests.add("image/wmf", wmf, { 30, 30 });
    requests.add("image/wmf", " \n" + wmf, { 30, 30 }); // another text: the walk asks with it as it stands
    requests.add("image/wmf", wmf, { 60, 30 });
    requests.add("image/wmf", wmf, { 2048, 2048 }); // a large drawing takes its turn where it is met
    requests.add("image/x-emf", emf, { 5, 5 });
    requests.add("image/bmp", bmp, { 1, 1 });
    requests.add("image/wmf", "not base64!", { 1, 1 });
    requests.add("image/wmf", "", { 1, 1 });
    const auto listed = requests.take();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0].base64_text, wmf);
    EXPECT_EQ(listed[1].base64_text, " \n" + wmf);
    EXPECT_EQ(listed[2].target, (PixelSize { 60, 30 }));
    EXPECT_EQ(listed[3].mime_type, "image/x-emf");
    EXPECT_EQ(listed[4].base64_text, bmp);
}

TEST(PicturePrefetch, HandsOverWhatThePictureWouldBeEachOnce)
{
    std::vector<PictureRequest> requests;
    for (std::uint32_t colour : { 0xFFu, 0xFF00u, 0xFF0000u, 0x808080u, 0x102030u })
        requests.push_back({ "image/wmf", b64(folio::test::wmf_filled(0, 0, 100, 100, colour)), { 200, 100 } });
    requests.push_back({ "image/emf", b64(folio::test::emf_filled(20, 10, 0xFF)), { 40, 20 } });
    requests.push_back({ "image/bmp", b64(folio::test::bmp_filled(3, 2, 1, 2, 3)), { 1, 1 } });
    // Drawn, but the drawing fails: refused, as without the prefetch.
    requests.push_back({ "image/wmf", b64(folio::test::Bytes { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0 }), { 8, 8 } });
    const std::vector<PictureRequest> asked = requests;

    folio::WorkerBudget budget(2);
    PicturePrefetch prefetch(std::move(requests), budget);
    ASSERT_TRUE(prefetch.has_helper());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const PictureRequest& r = asked[i];
        expect_same(prefetch.take(r.mime_type, r.base64_text, r.target),
            prepare_picture(r.mime_type, r.base64_text, r.target), "picture " + std::to_string(i));
        EXPECT_FALSE(prefetch.take(r.mime_type, r.base64_text, r.target)) << "taken twice: " << i;
    }
    // Not asked for: the same text at another size, another text.
    EXPECT_FALSE(prefetch.take(asked[0].mime_type, asked[0].base64_text, { 201, 100 }));
    EXPECT_FALSE(prefetch.take("image/png", "AAAA", { 1, 1 }));
}

TEST(PicturePrefetch, WithoutAFreePlaceTheWalkConvertsEveryPicture)
{
    folio::WorkerBudget budget(1);
    folio::WorkerPlace taken(budget);
    const std::string wmf = b64(folio::test::wmf_filled(0, 0, 100, 100, 0xFF));
    PicturePrefetch prefetch({ { "image/wmf", wmf, { 10, 10 } } }, budget);
    EXPECT_FALSE(prefetch.has_helper());
    EXPECT_FALSE(prefetch.take("image/wmf", wmf, { 10, 10 }));
}

TEST(PicturePrefetch, PicturesAskedOutOfOrderOrNeverAskedForEndCleanly)
{
    // Each picture is 24 MB of pixels, so the helper holds at most one ahead and then waits for the walk: asking for
    // a later one first, and going away with pictures drawn and not taken, must neither hang nor lose a picture.
    std::vector<PictureRequest> requests;
    for (std::uint32_t colour : { 0xFFu, 0xFF00u, 0xFF0000u })
        requests.push_back({ "image/wmf", b64(folio::test::wmf_filled(0, 0, 100, 100, colour)), { 3000, 2000 } });
    const std::vector<PictureRequest> asked = requests;
    folio::WorkerBudget budget(2);
    {
        PicturePrefetch prefetch(std::move(requests), budget);
        const PictureRequest& last = asked[2];
        expect_same(prefetch.take(last.mime_type, last.base64_text, last.target),
            prepare_picture(last.mime_type, last.base64_text, last.target), "last");
        const PictureRequest& first = asked[0];
        expect_same(prefetch.take(first.mime_type, first.base64_text, first.target),
            prepare_picture(first.mime_type, first.base64_text, first.target), "first");
    }
    // Every place is given back once the helper has gone.
    EXPECT_TRUE(budget.try_take());
    EXPECT_TRUE(budget.try_take());
}

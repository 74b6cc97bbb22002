/*
 * Checks the picture prefetch. PictureRequests lists, in the order they are met, the pictures a
 * walk will convert. PicturePrefetch converts those pictures on a helper that holds a place from a
 * WorkerBudget, and take hands each result over once. Every result handed over is compared with
 * what prepare_picture gives for the same request, so the prefetch changes only when a picture is
 * made. With no free place there is no helper and take gives nothing; a helper that is held up
 * must still end without hanging and give its place back.
 */
#include "pictures/base64.hpp"
#include "pictures/picture_builders.hpp"
#include "pictures/picture_prefetch.hpp"
#include "pictures/png_encode.hpp"

#include <gtest/gtest.h>

using namespace folio::pictures;

namespace {

// Copies the test bytes into the shared, immutable buffer that requests carry. Each call makes a
// new object, and the listing tells requests apart by object, not by content.
PictureBytes bytes_of(const folio::test::Bytes& bytes)
{
    return std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
}

void expect_same(const std::optional<PreparedPicture>& got, const PreparedPicture& expected, const std::string& what)
{
    ASSERT_TRUE(got) << what;
    EXPECT_EQ(got->passed.bytes, expected.passed.bytes) << what;
    EXPECT_EQ(got->passed.media_type, expected.passed.media_type) << what;
    // Both must have pixels or neither; the reads of got->pixels below rely on this ASSERT
    // returning first.
    ASSERT_EQ(bool(got->pixels), bool(expected.pixels)) << what;
    if (expected.pixels) {
        EXPECT_EQ(got->pixels->width, expected.pixels->width) << what;
        EXPECT_EQ(got->pixels->height, expected.pixels->height) << what;
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print two whole pixel vectors.
        EXPECT_TRUE(got->pixels->pixels == expected.pixels->pixels) << what;
    }
}

} // namespace

TEST(PictureRequests, ListsEachPictureThatIsDrawnOncePerSize)
{
    const PictureBytes wmf = bytes_of(folio::test::wmf_filled(0, 0, 100, 100, 0xFF));
    const PictureBytes wmf_again = bytes_of(*wmf);
    const PictureBytes emf = bytes_of(folio::test::emf_filled(10, 10, 0xFF00));
    const PictureBytes bmp = bytes_of(folio::test::bmp_filled(3, 2, 1, 2, 3));
    const auto png = encode_png(folio::RgbaRaster { 1, 1, { 0, 0, 0, 255 } });
    PictureRequests requests;
    requests.add("image/wmf", wmf, { 30, 30 });
    requests.add("image/png", bytes_of(folio::test::Bytes(png->begin(), png->end())), { 30, 30 }); // passed through
    requests.add("image/wmf", wmf, { 30, 30 });
    requests.add("image/wmf", wmf_again, { 30, 30 }); // another object: the walk asks with the one it has
    requests.add("image/wmf", wmf, { 60, 30 });
    requests.add("image/wmf", wmf, { 2048, 2048 }); // a large drawing takes its turn where it is met
    requests.add("image/x-emf", emf, { 5, 5 });
    requests.add("image/bmp", bmp, { 1, 1 });
    requests.add("image/webp", bytes_of({ 'n', 'o', 'n', 'e' }), { 1, 1 }); // refused
    requests.add("image/wmf", bytes_of({}), { 1, 1 });
    requests.add("image/wmf", nullptr, { 1, 1 });
    // Eleven adds leave five. The repeated wmf at 30 x 30 is dropped, while equal bytes in another
    // object stay. The PNG, the 2048 x 2048 drawing, the webp, the empty bytes and the null bytes
    // are not listed.
    const auto listed = requests.take();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed[0].bytes, wmf);
    // Shared pointers compare by object, so this checks the second object, not just equal bytes.
    EXPECT_EQ(listed[1].bytes, wmf_again);
    EXPECT_EQ(listed[2].target, (PixelSize { 60, 30 }));
    EXPECT_EQ(listed[3].mime_type, "image/x-emf");
    EXPECT_EQ(listed[4].bytes, bmp);
}

TEST(PicturePrefetch, HandsOverWhatThePictureWouldBeEachOnce)
{
    std::vector<PictureRequest> requests;
    for (std::uint32_t colour : { 0xFFu, 0xFF00u, 0xFF0000u, 0x808080u, 0x102030u })
        requests.push_back({ "image/wmf", bytes_of(folio::test::wmf_filled(0, 0, 100, 100, colour)), { 200, 100 } });
    requests.push_back({ "image/emf", bytes_of(folio::test::emf_filled(20, 10, 0xFF)), { 40, 20 } });
    requests.push_back({ "image/bmp", bytes_of(folio::test::bmp_filled(3, 2, 1, 2, 3)), { 1, 1 } });
    // Drawn, but the drawing fails: refused, as without the prefetch.
    requests.push_back({ "image/wmf", bytes_of(folio::test::Bytes { 0xD7, 0xCD, 0xC6, 0x9A, 0, 0 }), { 8, 8 } });
    // Copied before the move so each request can still be asked for afterwards.
    const std::vector<PictureRequest> asked = requests;

    // With a place free the prefetch gets its helper; the next test holds the only place and gets
    // none.
    folio::WorkerBudget budget(2);
    PicturePrefetch prefetch(std::move(requests), budget);
    ASSERT_TRUE(prefetch.has_helper());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const PictureRequest& r = asked[i];
        expect_same(prefetch.take(r.mime_type, r.bytes, r.target), prepare_picture(r.mime_type, r.bytes, r.target),
            "picture " + std::to_string(i));
        // A result is handed over only once; a second take gives nothing.
        EXPECT_FALSE(prefetch.take(r.mime_type, r.bytes, r.target)) << "taken twice: " << i;
    }
    // Not asked for: the same picture at another size, another picture.
    EXPECT_FALSE(prefetch.take(asked[0].mime_type, asked[0].bytes, { 201, 100 }));
    EXPECT_FALSE(prefetch.take("image/png", bytes_of({ 0, 0, 0 }), { 1, 1 }));
}

TEST(PicturePrefetch, WithoutAFreePlaceTheWalkConvertsEveryPicture)
{
    folio::WorkerBudget budget(1);
    // Holding the budget's single place leaves none for the helper.
    folio::WorkerPlace taken(budget);
    const PictureBytes wmf = bytes_of(folio::test::wmf_filled(0, 0, 100, 100, 0xFF));
    PicturePrefetch prefetch({ { "image/wmf", wmf, { 10, 10 } } }, budget);
    EXPECT_FALSE(prefetch.has_helper());
    // With no helper nothing is prepared ahead, so take comes back empty for a request that was
    // listed.
    EXPECT_FALSE(prefetch.take("image/wmf", wmf, { 10, 10 }));
}

TEST(PicturePrefetch, PicturesAskedOutOfOrderOrNeverAskedForEndCleanly)
{
    // Each picture is 24 MB of pixels, so the helper holds at most one ahead and then waits for the walk: asking for
    // a later one first, and going away with pictures drawn and not taken, must neither hang nor lose a picture.
    std::vector<PictureRequest> requests;
    for (std::uint32_t colour : { 0xFFu, 0xFF00u, 0xFF0000u })
        requests.push_back({ "image/wmf", bytes_of(folio::test::wmf_filled(0, 0, 100, 100, colour)), { 3000, 2000 } });
    const std::vector<PictureRequest> asked = requests;
    folio::WorkerBudget budget(2);
    {
        PicturePrefetch prefetch(std::move(requests), budget);
        // Taking the last first means the helper must draw the two before it while nobody takes
        // them.
        const PictureRequest& last = asked[2];
        expect_same(prefetch.take(last.mime_type, last.bytes, last.target),
            prepare_picture(last.mime_type, last.bytes, last.target), "last");
        const PictureRequest& first = asked[0];
        expect_same(prefetch.take(first.mime_type, first.bytes, first.target),
            prepare_picture(first.mime_type, first.bytes, first.target), "first");
    }
    // Every place is given back once the helper has gone.
    EXPECT_TRUE(budget.try_take());
    EXPECT_TRUE(budget.try_take());
}

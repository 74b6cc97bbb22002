#include "pictures/drawn_pictures.hpp"

#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace folio::pictures;

namespace {

folio::RgbaRaster raster(std::uint8_t value, std::size_t pixels)
{
    return { std::uint32_t(pixels), 1, std::vector<std::uint8_t>(pixels * 4, value) };
}

std::span<const std::uint8_t> bytes_of(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

} // namespace

// Pixels are found only for the very PNG bytes they were kept with, once, only while keeping is on, and the
// oldest go first when the budget is full.
TEST(DrawnPictures, KeepsWithinBudgetAndHandsOverOnce)
{
    const std::string a = "png a", b = "png b", c = "png c", a_changed = "png A";

    keep_drawn_pictures(0);
    remember_drawn_picture(a, raster(1, 10));
    EXPECT_EQ(take_drawn_picture(bytes_of(a)), nullptr);

    // Each entry costs its PNG (5 bytes) and its pixels (40 bytes): two fit, a third lets the oldest go.
    keep_drawn_pictures(100);
    remember_drawn_picture(a, raster(1, 10));
    remember_drawn_picture(b, raster(2, 10));
    EXPECT_EQ(take_drawn_picture(bytes_of(a_changed)), nullptr);
    remember_drawn_picture(c, raster(3, 10));
    EXPECT_EQ(take_drawn_picture(bytes_of(a)), nullptr);
    auto taken = take_drawn_picture(bytes_of(b));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->pixels, raster(2, 10).pixels);
    EXPECT_EQ(take_drawn_picture(bytes_of(b)), nullptr);

    // A picture larger than the whole budget is not kept and lets nothing else go.
    remember_drawn_picture(a, raster(1, 30));
    ASSERT_NE(take_drawn_picture(bytes_of(c)), nullptr);

    // Another thread finds nothing this one kept, and keeps nothing until it turns keeping on itself.
    remember_drawn_picture(a, raster(1, 10));
    std::thread([&] {
        EXPECT_EQ(take_drawn_picture(bytes_of(a)), nullptr);
        remember_drawn_picture(b, raster(2, 10));
        EXPECT_EQ(take_drawn_picture(bytes_of(b)), nullptr);
    }).join();

    // Turning keeping off lets everything go.
    remember_drawn_picture(a, raster(1, 10));
    keep_drawn_pictures(0);
    EXPECT_EQ(take_drawn_picture(bytes_of(a)), nullptr);
}

#include "export/page_drawing.hpp"
#include "export/pdf_export.hpp"
#include "pictures/base64.hpp"
#include "pictures/picture_builders.hpp"
#include "pictures/png_encode.hpp"
#include "pictures/run_pictures.hpp"
#include "pubdoc/loader.hpp"
#include "scratch_folder.hpp"
#include "support/test_fonts.hpp"

#include <fstream>
#include <gtest/gtest.h>

using namespace folio;
using folio::test::ScratchFolder;

namespace {

// A picture with an alpha channel, which the PDF gets decoded and split: varied colour and alpha over w x h.
std::string translucent_png(std::uint32_t w, std::uint32_t h, std::uint8_t tint)
{
    RgbaRaster image { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4) };
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        image.pixels[i * 4] = std::uint8_t(i % w);
        image.pixels[i * 4 + 1] = tint;
        image.pixels[i * 4 + 2] = std::uint8_t(i / w);
        image.pixels[i * 4 + 3] = std::uint8_t((i % w + i / w) * 3);
    }
    return *pictures::encode_png(image);
}

std::string picture_object(const char* x, const char* side, const char* type, const std::string& bytes)
{
    return std::string(R"({"e":"drawGraphicObject","p":{"svg:x":")") + x + R"(","svg:y":"1in","svg:width":")" + side
        + R"(","svg:height":")" + side + R"(","librevenge:mime-type":")" + type + R"(","office:binary-data":")"
        + pictures::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
        + "\"}},\n";
}

std::string events_of(const std::string& objects)
{
    return R"([{"e":"startPage","p":{"svg:width":"8in","svg:height":"8in"}},)"
           "\n"
        + objects + R"({"e":"endPage"}])";
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The PDF of a stream loaded and written as a conversion run's file, with or without the run's shared pictures.
std::string converted(const std::string& events, pictures::RunPictures* run, const std::filesystem::path& target)
{
    static const auto fonts = test::make_test_font_context();
    auto loaded = pubdoc::load_event_stream(events, *fonts, pubdoc::PictureKeeping::Pixels, run);
    EXPECT_TRUE(loaded);
    if (!loaded)
        return {};
    auto written = output::export_pdf((*loaded)->pages, target, output::vector_painter(nullptr), run);
    EXPECT_TRUE(written) << written.error();
    return read_file(target);
}

} // namespace

TEST(SharedPictures, ALaterFileOfTheRunConvertsNothingItsPicturesAreTheSameAndTheDamagedOneIsNotKept)
{
    // A metafile shown large enough to be drawn a band at a time (5 inches: 1500 pixels a side), and a picture
    // with alpha: both costly, both in both files.
    const auto wmf = test::wmf_filled(0, 0, 100, 100, 0x3366CC);
    const std::string metafile(wmf.begin(), wmf.end());
    const std::string png = translucent_png(300, 260, 40);
    std::string damaged = translucent_png(300, 260, 90);
    damaged[damaged.find("IDAT") + 40] ^= 0x55; // its checksum no longer holds
    const std::string first = events_of(
        picture_object("1in", "5in", "image/wmf", metafile) + picture_object("0.5in", "2in", "image/png", png));
    const std::string second = events_of(picture_object("0.2in", "2in", "image/png", png)
        + picture_object("2in", "2in", "image/png", damaged) + picture_object("1in", "5in", "image/wmf", metafile));

    ScratchFolder alone, shared, again;
    const std::string first_alone = converted(first, nullptr, alone / "first.pdf");
    const std::string second_alone = converted(second, nullptr, alone / "second.pdf");
    ASSERT_FALSE(first_alone.empty());

    pictures::RunPictures run;
    EXPECT_EQ(converted(first, &run, shared / "first.pdf"), first_alone);
    EXPECT_EQ(run.counts().made, 2u);
    EXPECT_EQ(run.counts().found, 0u);
    EXPECT_EQ(converted(second, &run, shared / "second.pdf"), second_alone);
    const auto counts = run.counts();
    EXPECT_EQ(counts.found, 2u);
    EXPECT_EQ(counts.made, 3u); // only the damaged picture was tried
    EXPECT_EQ(counts.kept, 2u);
    // The damaged picture is left out, as without the run, and tried again by a later file.
    EXPECT_EQ(converted(second, &run, again / "second.pdf"), second_alone);
    EXPECT_EQ(run.counts().made, 4u);
}

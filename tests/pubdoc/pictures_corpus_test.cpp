#include "fixtures.hpp"
#include "pictures/picture_convert.hpp"
#include "support/corpus_pictures.hpp"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {
// Measured: 130 pictures on the pages of the 21 corpus files that have pictures.
constexpr std::size_t SHOWN_FLOOR = 130;
}

TEST(CorpusPictures, EveryPngJpegWmfAndEmfPictureIsDrawn)
{
    // Every picture fill and image object of the corpus, converted at the size it is shown at, one cache per file
    // as in a document load. Measured: 68 PNG, 10 JPEG, 48 WMF and 4 EMF pictures, all drawn.
    FOLIO_REQUIRE_CORPUS();
    struct Count {
        int met = 0, drawn = 0;
    };
    std::map<std::string, Count> counts;
    std::map<std::string, folio::pictures::PictureCache> caches;
    std::map<std::string, folio::pictures::PictureStore> stores;
    for (const auto& picture : folio::test::corpus_pictures()) {
        auto url = folio::pictures::convert_picture(caches[picture.file], picture.mime_type,
            stores[picture.file].find(picture.base64), picture.width_pt, picture.height_pt);
        Count& count = counts[picture.mime_type];
        ++count.met;
        count.drawn += url.has_value();
        EXPECT_TRUE(url) << picture.mime_type << " in " << picture.file;
    }
    const std::map<std::string, int> floors { { "image/png", 68 }, { "image/jpeg", 10 }, { "image/wmf", 48 },
        { "image/emf", 4 } };
    for (const auto& [type, floor] : floors) {
        EXPECT_GE(counts[type].drawn, floor) << type;
        EXPECT_EQ(counts[type].drawn, counts[type].met) << type;
    }
    for (const auto& [type, count] : counts)
        std::printf("%-12s met %3d drawn %3d\n", type.c_str(), count.met, count.drawn);
}

TEST(CorpusPictures, PagesShowTheirPictures)
{
    // The files with pictures, loaded as the window loads them: no page of the corpus has a picture it cannot show.
    FOLIO_REQUIRE_CORPUS();
    std::set<std::string> files;
    for (const auto& picture : folio::test::corpus_pictures())
        files.insert(picture.file);
    std::size_t shown = 0, unshown = 0;
    for (const auto& name : files) {
        auto document
            = folio::pubdoc::load_publication(*folio::test::corpus_folder() / name, folio::pubdoc::test::test_fonts());
        ASSERT_TRUE(document) << name;
        for (const auto& page : (*document)->pages) {
            unshown += page.unshown_pictures;
            for (std::size_t at = 0; (at = page.scene.svg.find("<image ", at)) != std::string::npos; ++at)
                ++shown;
        }
    }
    std::printf("files with pictures: %zu, pictures on pages: %zu, unshown: %zu\n", files.size(), shown, unshown);
    EXPECT_EQ(unshown, 0u);
    EXPECT_GE(shown, SHOWN_FLOOR);
}

#include "pictures/picture_convert.hpp"
#include "support/corpus_pictures.hpp"

#include <gtest/gtest.h>
#include <map>

TEST(CorpusPictures, EveryPngJpegWmfAndEmfPictureIsDrawn)
{
    // Every picture fill and image object of the corpus, converted at the size it is shown at, one cache per file
    // as in a document load. Measured: 72 PNG, 14 JPEG, 50 WMF and 4 EMF pictures, all drawn.
    FOLIO_REQUIRE_CORPUS();
    struct Count {
        int met = 0, drawn = 0;
    };
    std::map<std::string, Count> counts;
    std::map<std::string, folio::pictures::PictureCache> caches;
    for (const auto& picture : folio::test::corpus_pictures()) {
        auto url = folio::pictures::convert_picture(
            caches[picture.file], picture.mime_type, picture.base64, picture.width_pt, picture.height_pt);
        Count& count = counts[picture.mime_type];
        ++count.met;
        count.drawn += url.has_value();
        EXPECT_TRUE(url) << picture.mime_type << " in " << picture.file;
    }
    const std::map<std::string, int> floors { { "image/png", 72 }, { "image/jpeg", 14 }, { "image/wmf", 50 }, { "image/emf", 4 } };
    for (const auto& [type, floor] : floors) {
        EXPECT_GE(counts[type].drawn, floor) << type;
        EXPECT_EQ(counts[type].drawn, counts[type].met) << type;
    }
    for (const auto& [type, count] : counts)
        std::printf("%-12s met %3d drawn %3d\n", type.c_str(), count.met, count.drawn);
}

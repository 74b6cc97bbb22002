/*
 * Tests SummaryHidingStream, a wrapper over a librevenge input stream that leaves out the two
 * summary property-set sub-streams. The first test checks only the static name test against many
 * spellings. The others load a corpus publication into an RVNGStringStream, skip when it is
 * absent, and compare the wrapper's listing, its id and name lookups, and its reading and seeking
 * with the unwrapped stream. The last test also asks for the same sub-stream several times, to
 * show that each request gets an independent stream.
 */
#include "summary_hiding_stream.hpp"
#include "support/corpus.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace folio::bridge;

TEST(SummaryHidingStream, HidesBothPropertySetsHoweverSpelled)
{
    // Spellings with or without a leading "\005", with or without a leading "/", and in either
    // case are all treated as hidden.
    for (const char* name : { "SummaryInformation", "\005SummaryInformation", "/\005SummaryInformation",
             "/SummaryInformation", "summaryinformation", "DocumentSummaryInformation",
             "\005DocumentSummaryInformation", "\005DOCUMENTSUMMARYINFORMATION", "/DocumentSummaryInformation" })
        EXPECT_TRUE(SummaryHidingStream::is_hidden_name(name)) << name;
    // Only the two streams at the top of the file; names that merely contain them stay.
    for (const char* name : { "", "Contents", "Quill/SummaryInformation", "SummaryInformation2",
             "\005\005SummaryInformation", "XSummaryInformation", "Summary", "\001CompObj" })
        EXPECT_FALSE(SummaryHidingStream::is_hidden_name(name)) << name;
    // A null name must be reported as not hidden rather than dereferenced.
    EXPECT_FALSE(SummaryHidingStream::is_hidden_name(nullptr));
}

TEST(SummaryHidingStream, OffersEverythingElseOfARealFile)
{
    FOLIO_REQUIRE_CORPUS();
    const auto path = *folio::test::corpus_folder() / "apache+poi" / "test-data-publisher-SampleBrochure.pub";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "corpus file " << path << " absent";
    const auto bytes = test::read_file_bytes(path);
    librevenge::RVNGStringStream file(bytes.data(), static_cast<unsigned>(bytes.size()));
    SummaryHidingStream hiding(file);

    // The wrapper must still report the file as structured, or it would list no sub-streams.
    ASSERT_TRUE(hiding.isStructured());
    unsigned hidden = 0;
    // Counts the hidden names in the raw listing; each bool adds 0 or 1.
    for (unsigned id = 0; id < file.subStreamCount(); ++id)
        hidden += SummaryHidingStream::is_hidden_name(file.subStreamName(id));
    EXPECT_EQ(hidden, 2u);
    // The wrapper's listing must shrink by exactly the number of hidden streams.
    ASSERT_EQ(hiding.subStreamCount(), file.subStreamCount() - hidden);
    for (unsigned id = 0; id < hiding.subStreamCount(); ++id) {
        EXPECT_FALSE(SummaryHidingStream::is_hidden_name(hiding.subStreamName(id)));
        // Ids are renumbered past the hidden streams: each one still opens the stream of its name (folders and
        // empty streams open none).
        const char* name = hiding.subStreamName(id);
        const std::unique_ptr<librevenge::RVNGInputStream> by_id(hiding.getSubStreamById(id));
        // Opening the wrapper's id against the file's own name lookup shows that ids map to the
        // right underlying stream. The sizes are compared by seeking to the end and taking tell().
        const std::unique_ptr<librevenge::RVNGInputStream> by_name(file.getSubStreamByName(name));
        ASSERT_EQ(by_id == nullptr, by_name == nullptr) << name;
        if (by_id) {
            by_id->seek(0, librevenge::RVNG_SEEK_END);
            by_name->seek(0, librevenge::RVNG_SEEK_END);
            EXPECT_EQ(by_id->tell(), by_name->tell()) << name;
        }
    }
    // An id equal to the count is out of range: it must give a null name and a null stream.
    EXPECT_EQ(hiding.subStreamName(hiding.subStreamCount()), nullptr);
    EXPECT_EQ(hiding.getSubStreamById(hiding.subStreamCount()), nullptr);

    // The file itself has these names, yet the wrapper must deny them by name too, not only leave
    // them out of the listing.
    for (const char* name : { "SummaryInformation", "\005SummaryInformation", "DocumentSummaryInformation" }) {
        EXPECT_FALSE(hiding.existsSubStream(name)) << name;
        EXPECT_EQ(hiding.getSubStreamByName(name), nullptr) << name;
    }
    EXPECT_TRUE(hiding.existsSubStream("Contents"));
    EXPECT_NE(std::unique_ptr<librevenge::RVNGInputStream>(hiding.getSubStreamByName("Contents")), nullptr);

    // Reading and seeking go to the file itself.
    unsigned long read = 0;
    // Reading through the wrapper must also move file.tell(), so both share one position.
    ASSERT_EQ(hiding.seek(0, librevenge::RVNG_SEEK_SET), 0);
    const unsigned char* head = hiding.read(8, read);
    ASSERT_EQ(read, 8u);
    EXPECT_EQ(head[0], 0xd0);
    EXPECT_EQ(hiding.tell(), 8);
    EXPECT_EQ(file.tell(), 8);
    EXPECT_FALSE(hiding.isEnd());
}

namespace {

    // Reads in 4096-byte chunks until isEnd. It also stops on a null or empty read, so a stream
    // that never reports its end cannot loop forever.
    std::vector<unsigned char> all_bytes(librevenge::RVNGInputStream& stream)
    {
        std::vector<unsigned char> bytes;
        while (!stream.isEnd()) {
            unsigned long read = 0;
            const unsigned char* chunk = stream.read(4096, read);
            if (!chunk || read == 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + read);
        }
        return bytes;
    }

} // namespace

// A sub-stream asked for again comes from the bytes read the first time: each request still gets a stream of its
// own, at its start, with the file's bytes, however far another was read or whether it is gone.
TEST(SummaryHidingStream, SubStreamsAskedForAgainAreStreamsOfTheirOwn)
{
    FOLIO_REQUIRE_CORPUS();
    const auto path = *folio::test::corpus_folder() / "apache+poi" / "test-data-publisher-SampleBrochure.pub";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "corpus file " << path << " absent";
    const auto bytes = test::read_file_bytes(path);
    librevenge::RVNGStringStream file(bytes.data(), static_cast<unsigned>(bytes.size()));
    SummaryHidingStream hiding(file);
    // Includes names nested in storage folders, so that paths with "/" are handled as well.
    for (const char* name : { "Contents", "Quill/QuillSub/CONTENTS", "Escher/EscherStm" }) {
        const std::unique_ptr<librevenge::RVNGInputStream> direct(file.getSubStreamByName(name));
        ASSERT_NE(direct, nullptr) << name;
        // Expected bytes come straight from the file, not from the wrapper.
        const std::vector<unsigned char> expected = all_bytes(*direct);
        auto first = std::unique_ptr<librevenge::RVNGInputStream>(hiding.getSubStreamByName(name));
        ASSERT_NE(first, nullptr) << name;
        unsigned long read = 0;
        // Moves only the first stream to 16, so that the second can be checked for starting at 0.
        first->read(16, read);
        const std::unique_ptr<librevenge::RVNGInputStream> second(hiding.getSubStreamByName(name));
        ASSERT_NE(second, nullptr) << name;
        EXPECT_EQ(second->tell(), 0) << name;
        EXPECT_EQ(first->tell(), 16) << name;
        // The first stream is destroyed before the second is read, so the second must not depend
        // on it staying alive.
        first.reset();
        EXPECT_EQ(all_bytes(*second), expected) << name;
        // A third request, made after the others were read or destroyed, must still give the full
        // bytes.
        const std::unique_ptr<librevenge::RVNGInputStream> third(hiding.getSubStreamByName(name));
        EXPECT_EQ(all_bytes(*third), expected) << name;
    }
    // A missing name asked for twice must give null both times.
    EXPECT_EQ(hiding.getSubStreamByName("No/Such/Stream"), nullptr);
    EXPECT_EQ(hiding.getSubStreamByName("No/Such/Stream"), nullptr);
    EXPECT_EQ(hiding.getSubStreamByName(nullptr), nullptr);
    EXPECT_EQ(hiding.getSubStreamByName("SummaryInformation"), nullptr);
}

} // namespace

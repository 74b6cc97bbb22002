/*
 * Tests RunPictures. Its find_or_make hands back the string kept for a RunKey or runs the given
 * maker. It keeps successful results within a byte limit, letting the least recently used go, and
 * counts finds, makes, kept entries and kept bytes. Failed or throwing makes leave nothing kept,
 * and concurrent askers of one key share a single make.
 */
#include "pictures/run_pictures.hpp"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using folio::pictures::picture_digest;
using folio::pictures::RunKey;
using folio::pictures::RunPictures;

namespace {

// The digest covers the string's bytes and the height is fixed at 10, so two keys match only when
// both the bytes and the width are equal.
RunKey key_of(const std::string& picture, std::uint32_t width = 10)
{
    RunKey key;
    key.digest = picture_digest(std::span(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size()));
    key.made = RunKey::Made::PngImage;
    key.width = width;
    key.height = 10;
    return key;
}

// Asks for `key`, making `result` when nothing is kept; counts the makes.
std::optional<std::string> ask(RunPictures& run, const RunKey& key, std::optional<std::string> result, int& makes)
{
    // The maker captures makes and result by reference and runs only when nothing is kept for key.
    return run.find_or_make(key, [&] {
        ++makes;
        return result;
    });
}

} // namespace

TEST(RunPictures, HandsOutWhatWasMadeForTheSameBytesAndSizeOnly)
{
    RunPictures run;
    int makes = 0;
    EXPECT_EQ(ask(run, key_of("logo"), "made once", makes), "made once");
    EXPECT_EQ(ask(run, key_of("logo"), "made again", makes), "made once");
    EXPECT_EQ(makes, 1);
    // Other bytes, or the same drawn at another size, are other pictures.
    EXPECT_EQ(ask(run, key_of("logo2"), "other bytes", makes), "other bytes");
    EXPECT_EQ(ask(run, key_of("logo", 11), "other size", makes), "other size");
    EXPECT_EQ(makes, 3);
    const auto counts = run.counts();
    EXPECT_EQ(counts.found, 1u);
    EXPECT_EQ(counts.made, 3u);
    EXPECT_EQ(counts.kept, 3u);
    // Kept bytes are the string lengths: "made once" 9, "other bytes" 11, "other size" 10.
    EXPECT_EQ(counts.bytes, 9u + 11u + 10u);
}

TEST(RunPictures, KeepsNoMoreThanItsLimitLettingTheLeastRecentlyUsedGo)
{
    RunPictures run(10);
    int makes = 0;
    // With a 10-byte limit, a and b hold 8 bytes; c's 4 more would make 12, so one entry must go.
    ask(run, key_of("a"), "aaaa", makes);
    ask(run, key_of("b"), "bbbb", makes);
    // Found, so the empty result is never made and makes stays at 2 until c.
    ask(run, key_of("a"), "", makes); // a is now the more recently used
    ask(run, key_of("c"), "cccc", makes); // b goes
    EXPECT_EQ(run.counts().bytes, 8u);
    EXPECT_EQ(makes, 3);
    EXPECT_EQ(ask(run, key_of("a"), "new", makes), "aaaa");
    EXPECT_EQ(ask(run, key_of("c"), "new", makes), "cccc");
    // b was let go, so it is made again, the fourth make.
    EXPECT_EQ(ask(run, key_of("b"), "BBBB", makes), "BBBB");
    EXPECT_EQ(makes, 4);
    // A result larger than the limit is handed back but not kept, and lets nothing else go.
    EXPECT_EQ(ask(run, key_of("huge"), std::string(11, 'h'), makes), std::string(11, 'h'));
    // The 11-byte result was not kept, so asking again makes a new one.
    EXPECT_EQ(ask(run, key_of("huge"), "again", makes), "again");
    EXPECT_EQ(run.counts().kept, 2u);
    EXPECT_LE(run.counts().bytes, 10u);
}

TEST(RunPictures, APictureThatCouldNotBeMadeIsTriedAgain)
{
    RunPictures run;
    int makes = 0;
    // A nullopt result is not kept, so each ask runs the maker again.
    EXPECT_EQ(ask(run, key_of("damaged"), std::nullopt, makes), std::nullopt);
    EXPECT_EQ(ask(run, key_of("damaged"), std::nullopt, makes), std::nullopt);
    EXPECT_EQ(makes, 2);
    EXPECT_THROW(run.find_or_make(key_of("thrown"), []() -> std::optional<std::string> { throw std::bad_alloc(); }),
        std::bad_alloc);
    // The throw left nothing kept for this key, so this ask makes and keeps it. It is the only
    // kept entry, since the damaged one never was.
    EXPECT_EQ(ask(run, key_of("thrown"), "made", makes), "made");
    EXPECT_EQ(run.counts().kept, 1u);
}

TEST(RunPictures, AskersOfAPictureBeingMadeWaitForItInsteadOfMakingItToo)
{
    RunPictures run;
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because make may run on either thread.
    std::atomic<int> makes = 0;
    auto make = [&]() -> std::optional<std::string> {
        if (++makes == 1) {
            started.set_value();
            released.wait();
        }
        return "drawn";
    };
    std::thread first([&] { EXPECT_EQ(run.find_or_make(key_of("poster"), make), "drawn"); });
    // Waits until the first asker is inside make, so the second asks while the picture is still
    // being made.
    started.get_future().wait();
    std::thread second([&] { EXPECT_EQ(run.find_or_make(key_of("poster"), make), "drawn"); });
    // The second asker is waiting (or has not asked yet); either way it must not make the picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
    first.join();
    second.join();
    // One make only; the second asker is counted as a find.
    EXPECT_EQ(makes, 1);
    EXPECT_EQ(run.counts().found, 1u);
}

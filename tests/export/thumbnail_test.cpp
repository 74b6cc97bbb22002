// Previews for file managers: their size rule, and the thumbnailer run as a file manager runs it.
#include "export/thumbnail.hpp"
#include "scratch_folder.hpp"
#include "support/corpus.hpp"
#include "support/run_command.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using folio::output::thumbnail_size;
using folio::test::ScratchFolder;

TEST(ThumbnailSize, LongerSideIsTheSizeAndTheOtherKeepsThePageProportions)
{
    struct Case {
        const char* name;
        float width, height;
        std::uint32_t size;
        std::uint32_t expected_width, expected_height;
    };
    const Case cases[] = {
        { "Letter portrait", 612, 792, 256, 198, 256 },
        { "A4 landscape", 842, 595, 128, 128, 90 },
        { "square", 300, 300, 64, 64, 64 },
        { "a banner far longer than wide keeps one pixel", 14400, 20, 256, 256, 1 },
        { "a request beyond the largest preview", 612, 792, 100000, 3165, 4096 },
        { "zero asks for the smallest", 612, 792, 0, 1, 1 },
    };
    for (const auto& c : cases) {
        auto size = thumbnail_size(c.width, c.height, c.size);
        EXPECT_EQ(size.width, c.expected_width) << c.name;
        EXPECT_EQ(size.height, c.expected_height) << c.name;
    }
}

namespace {

// Width and height from a PNG file's header; 0 x 0 when it is not one.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G')
        return { 0, 0 };
    auto number = [&](int at) {
        return std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16
            | std::uint32_t(header[at + 2]) << 8 | header[at + 3];
    };
    return { number(16), number(20) };
}

std::string shell_quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

} // namespace

TEST(Thumbnailer, DrawsTheFirstPageInAReadOnlySandboxAndWritesOnlyItsOutput)
{
    FOLIO_REQUIRE_CORPUS();
    ScratchFolder scratch;
    fs::path source = *folio::test::corpus_folder() / "apache+poi" / "test-data-publisher-Sample.pub";
    fs::path home = scratch / "home";
    fs::path out = scratch / "out";
    fs::create_directories(home);
    fs::create_directories(out);
    std::string uri = "file://" + source.string();

    // Outside a sandbox, nothing lands in the user's home (no settings, no font cache) or beside the output.
    auto [plain, plain_status]
        = folio::test::run_command("env -u XDG_CACHE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="
            + shell_quoted(home) + " " + shell_quoted(FOLIOSCOPE_BIN) + " --thumbnail 128 " + shell_quoted(source) + " "
            + shell_quoted(out / "thumb.png"));
    ASSERT_EQ(plain_status, 0) << plain;
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    EXPECT_EQ(png_size(out / "thumb.png").second, 128u);

    fs::remove(out / "thumb.png");
    // As a file manager runs it: no network, the system and the file read-only, only the output folder writable.
    // A machine without bubblewrap, or one (a container) that does not let it make namespaces, cannot run this part.
    auto [probe, probe_status] = folio::test::run_command("bwrap --ro-bind / / --unshare-all true");
    if (probe_status != 0)
        GTEST_SKIP() << "bubblewrap cannot make a sandbox here: " << probe;
    auto [sandboxed, status] = folio::test::run_command("HOME=" + shell_quoted(home)
        + " bwrap --ro-bind / / --dev /dev " + "--proc /proc --tmpfs /tmp --bind " + shell_quoted(out) + " "
        + shell_quoted(out) + " --unshare-all --die-with-parent " + shell_quoted(FOLIOSCOPE_BIN) + " --thumbnail 256 "
        + shell_quoted(uri) + " " + shell_quoted(out / "thumb.png"));
    ASSERT_EQ(status, 0) << sandboxed;
    // The sample is an A4 page in portrait.
    EXPECT_EQ(png_size(out / "thumb.png"), (std::pair<std::uint32_t, std::uint32_t>(181, 256)));
}

TEST(Thumbnailer, ADamagedFileEndsWithAnErrorAndNoOutput)
{
    ScratchFolder scratch;
    std::ofstream(scratch / "broken.pub") << "not a Publisher file";
    for (const std::string& input : { (scratch / "broken.pub").string(), (scratch / "missing.pub").string(),
             std::string("file://elsewhere/x.pub") }) {
        auto [output, status] = folio::test::run_command(std::string(shell_quoted(FOLIOSCOPE_BIN)) + " --thumbnail 128 "
            + shell_quoted(input) + " " + shell_quoted(scratch / "thumb.png"));
        EXPECT_NE(status, 0) << input;
        EXPECT_FALSE(fs::exists(scratch / "thumb.png")) << input;
    }
}

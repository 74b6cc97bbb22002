/*
 * Checks unpack_package on gzip tar archives built in memory. Files, folders and relative links
 * come out with their modes, minus set-user-id. Entries that escape the target, special files and
 * damaged input make it fail and leave no target folder behind.
 */
#include "archive_builder.hpp"
#include "update/unpack.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using folio::test::ArchiveEntry;
using folio::test::make_tar_gz;
using folio::update::unpack_package;

namespace {

// A per-process folder under the temp directory. It is emptied when made, so a previous run's
// leftovers cannot affect the checks, and removed again at scope end.
struct Scratch {
    fs::path path = fs::temp_directory_path() / ("folio-unpack-" + std::to_string(::getpid()));
    Scratch() { fs::remove_all(path); }
    ~Scratch() { fs::remove_all(path); }
};

} // namespace

TEST(Unpack, UnpacksFilesFoldersAndLinksInsideWithTheirModes)
{
    Scratch scratch;
    std::string archive = make_tar_gz({
        { "folioscope-0.2.0/", "", AE_IFDIR, "", 0755 },
        { "folioscope-0.2.0/bin/folioscope", "#!/bin/sh\n", AE_IFREG, "", 04755 },
        { "folioscope-0.2.0/manifest", "name=folioscope\n" },
        { "folioscope-0.2.0/share/link", "", AE_IFLNK, "../manifest" },
    });
    fs::path target = scratch.path / "out";
    auto unpacked = unpack_package(archive, target);
    ASSERT_TRUE(unpacked) << unpacked.error();
    // 16 is the length of "name=folioscope\n".
    EXPECT_EQ(fs::file_size(target / "folioscope-0.2.0/manifest"), 16u);
    struct stat info { };
    ASSERT_EQ(::stat((target / "folioscope-0.2.0/bin/folioscope").c_str(), &info), 0);
    // Executable, but never set-user-id.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // The link keeps its relative target as written rather than being resolved.
    EXPECT_EQ(fs::read_symlink(target / "folioscope-0.2.0/share/link"), "../manifest");
}

TEST(Unpack, RefusesEntriesThatReachOutsideAndLeavesNothing)
{
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
    };
    // Each case must fail. For example, "p/../../escaped" under scratch/out would resolve to
    // scratch/escaped, which the loop checks is never created.
    const Case cases[] = {
        { "parent folder", { { "p/ok", "x" }, { "p/../../escaped", "x" } } },
        { "absolute path", { { "/tmp/folio-absolute", "x" } } },
        { "link to an absolute path", { { "p/etc", "", AE_IFLNK, "/etc" } } },
        { "link climbing out", { { "p/up", "", AE_IFLNK, "../../.." } } },
        { "character device", { { "p/null", "", AE_IFCHR } } },
        { "pipe", { { "p/fifo", "", AE_IFIFO } } },
    };
    for (const auto& c : cases) {
        Scratch scratch;
        fs::path target = scratch.path / "out";
        EXPECT_FALSE(unpack_package(make_tar_gz(c.entries), target)) << c.name;
        EXPECT_FALSE(fs::exists(target)) << c.name;
        EXPECT_FALSE(fs::exists(scratch.path / "escaped")) << c.name;
    }
    EXPECT_FALSE(fs::exists("/tmp/folio-absolute"));
}

TEST(Unpack, RefusesDamagedAndCutShortArchives)
{
    std::string archive = make_tar_gz({ { "p/a", std::string(100000, 'a') }, { "p/b", "b" } });
    // Half of a valid archive, text that is no archive at all, and empty input are each refused
    // with no output folder made.
    for (std::string bytes : { archive.substr(0, archive.size() / 2), std::string("not an archive"), std::string() }) {
        Scratch scratch;
        EXPECT_FALSE(unpack_package(bytes, scratch.path / "out"));
        EXPECT_FALSE(fs::exists(scratch.path / "out"));
    }
}

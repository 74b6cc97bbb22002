/*
 * Checks save_file, which writes the bytes under the temporary_path name beside the target and
 * then renames that file onto the target, together with the texts it gives for system errors. The
 * tests cover several outcomes. On success only the target remains, and on failure the old file
 * stays and no temporary file is left. Inside a HeldSaves scope the thread's saves wait in an
 * UnfinishedSaves until finish() is called. A FoldersToFlush collects each folder once. read_all
 * and names_in compare exact bytes and look for leftover files.
 */
#include "export/save_file.hpp"
#include "scratch_folder.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using folio::output::io_error_text;
using folio::output::save_file;
using folio::output::temporary_path;
using folio::test::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// Opened in binary mode, so the comparisons see every byte, including the zero bytes written by
// the large-file test.
std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Sorted so comparisons don't depend on directory order; only direct entries are listed, so a
// leftover temporary file beside the target shows up.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a folder refuse new files for the lifetime of the guard. As root, mode bits are not enough, so the
// immutable attribute is used; when neither works the test is skipped.
class ReadOnlyFolder {
public:
    // For a non-root user, mode 0555 removes write permission and m_chmod records which way to
    // undo it. Root ignores mode bits, so the immutable attribute is set instead, and success
    // means the command exited with status 0.
    explicit ReadOnlyFolder(fs::path folder)
        : m_folder(std::move(folder))
    {
        if (::geteuid() != 0) {
            m_ok = ::chmod(m_folder.c_str(), 0555) == 0;
            m_chmod = true;
        } else {
            m_ok = std::system(("chattr +i '" + m_folder.string() + "' 2>/dev/null").c_str()) == 0;
        }
    }
    // Undoes only what the constructor managed to do, and by the same means, so that
    // ScratchFolder's remove_all can delete the contents afterwards.
    ~ReadOnlyFolder()
    {
        if (!m_ok)
            return;
        if (m_chmod)
            ::chmod(m_folder.c_str(), 0755);
        else
            std::system(("chattr -i '" + m_folder.string() + "'").c_str());
    }
    bool ok() const { return m_ok; }

private:
    fs::path m_folder;
    // True only when the folder was actually made read-only; the test skips and the destructor
    // does nothing otherwise.
    bool m_ok = false;
    bool m_chmod = false;
};

} // namespace

// The last extension is replaced in the target's own folder. For example, "page.1.png" loses only
// ".png".
TEST(TemporaryPath, ReplacesTheExtensionBesideTheTarget)
{
    struct Case {
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        { "/out/report.pdf", "/out/report.tmp-folioscope" },
        { "/out/page.1.png", "/out/page.1.tmp-folioscope" },
        { "/out/notes", "/out/notes.tmp-folioscope" },
        { "/out/.profile", "/out/.profile.tmp-folioscope" }, // a leading dot is not an extension
        { "/out/name.", "/out/name.tmp-folioscope" },
        { "report.pdf", "report.tmp-folioscope" },
        // The temporary file must never be the target itself: a failure would remove the user's file.
        { "/out/x.tmp-folioscope", "/out/x.tmp-folioscope.tmp-folioscope" },
    };
    // The target is streamed into the message, so a failure names its case.
    for (const auto& c : cases)
        EXPECT_EQ(temporary_path(c.target), fs::path(c.expected)) << c.target;
}

TEST(SaveFile, WritesNewFileAndLeavesNoTemporaryFile)
{
    ScratchFolder folder;
    // Each byte is i * 7 cut to a char, so every byte value appears. For example, i = 37 gives
    // 259, stored as 3.
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(save_file(folder / "report.pdf", bytes));
    EXPECT_EQ(read_all(folder / "report.pdf"), bytes);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "report.pdf" });
}

TEST(SaveFile, ReplacesExistingFileAndStaleTemporaryFile)
{
    ScratchFolder folder;
    // The old contents are longer than the new ones, so an in-place overwrite would leave a tail.
    // The exact "new" result shows the file was replaced.
    std::ofstream(folder / "report.pdf") << "old contents that are longer than the new ones";
    // A stale file at the temporary name must be overwritten and then renamed away, not trip the
    // save.
    std::ofstream(folder / "report.tmp-folioscope") << "left over from a crash";
    ASSERT_TRUE(save_file(folder / "report.pdf", "new"));
    EXPECT_EQ(read_all(folder / "report.pdf"), "new");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "report.pdf" });
}

TEST(SaveFile, MissingFolderIsReported)
{
    ScratchFolder folder;
    auto saved = save_file(folder / "gone" / "report.pdf", "x");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The folder no longer exists.");
    // A file where a folder is expected is the same to the user.
    std::ofstream(folder / "plain") << "x";
    // "plain" is a regular file, so a path through it fails as not-a-directory, which gets the
    // same text as a missing folder.
    saved = save_file(folder / "plain" / "report.pdf", "x");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The folder no longer exists.");
}

TEST(SaveFile, ReadOnlyFolderKeepsOldFile)
{
    ScratchFolder folder;
    std::ofstream(folder / "report.pdf") << "old";
    // Declared after folder, so it is destroyed first and write permission returns before the
    // scratch folder is removed.
    ReadOnlyFolder read_only(folder.path());
    if (!read_only.ok())
        GTEST_SKIP() << "cannot make a folder read-only here (root without chattr support)";
    auto saved = save_file(folder / "report.pdf", "new");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "The system would not let the app write there. The file may be open in another program.");
    // The temporary file can't be created, so the target is never touched.
    EXPECT_EQ(read_all(folder / "report.pdf"), "old");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "report.pdf" });
}

TEST(SaveFile, FailedRenameRemovesTemporaryFileAndKeepsTarget)
{
    // A folder at the target cannot be replaced by a file: the rename fails after the bytes were written.
    ScratchFolder folder;
    fs::create_directory(folder / "report.pdf");
    std::ofstream(folder / "report.pdf" / "inside") << "keep";
    auto saved = save_file(folder / "report.pdf", "new");
    ASSERT_FALSE(saved);
    // This error isn't one of the classified codes, so the system message with its code is passed
    // through.
    EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_all(folder / "report.pdf" / "inside"), "keep");
    // Only the directory remains: the written temporary file was removed after the rename failed.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string> { "report.pdf" });
}

TEST(SaveFile, HeldSavesReachTheirTargetsOnlyWhenFinished)
{
    using folio::output::HeldSaves;
    using folio::output::UnfinishedSaves;
    ScratchFolder folder;
    std::ofstream(folder / "b.pdf") << "old";
    fs::create_directory(folder / "c.pdf"); // cannot be replaced by a file
    UnfinishedSaves first, second;
    {
        // While held is alive, save_file on this thread reports success but leaves the save
        // pending. take() moves the saves pending so far into an UnfinishedSaves.
        HeldSaves held;
        ASSERT_TRUE(save_file(folder / "a.pdf", "a"));
        // first holds only a.pdf; the saves below collect into second in call order: b, c, then d.
        first = held.take();
        ASSERT_TRUE(save_file(folder / "b.pdf", "new"));
        ASSERT_TRUE(save_file(folder / "c.pdf", "c"));
        ASSERT_TRUE(save_file(folder / "d.pdf", "d"));
        second = held.take();
        // Another thread's saves are its own.
        std::thread([&] { EXPECT_TRUE(save_file(folder / "e.pdf", "e")); }).join();
    }
    EXPECT_EQ(read_all(folder / "e.pdf"), "e");
    // Once the scope has ended, saves take effect at once again.
    ASSERT_TRUE(save_file(folder / "f.pdf", "f")) << "the scope has ended";
    EXPECT_EQ(read_all(folder / "f.pdf"), "f");
    // Nothing held has reached its target yet: a.pdf is absent and b.pdf still has its old
    // contents.
    EXPECT_FALSE(fs::exists(folder / "a.pdf"));
    EXPECT_EQ(read_all(folder / "b.pdf"), "old");

    ASSERT_TRUE(first.finish());
    EXPECT_EQ(read_all(folder / "a.pdf"), "a");
    // The saves after a failed one are dropped, and no temporary file is left.
    auto finished = second.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_all(folder / "b.pdf"), "new");
    // d.pdf is absent because it followed the failed c.pdf, and no temporary name is left for b, c
    // or d.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string> { "a.pdf", "b.pdf", "c.pdf", "e.pdf", "f.pdf" }));
}

TEST(SaveFile, SavesFinishedTogetherLeaveEachOfTheirFoldersToBeFlushedOnce)
{
    using folio::output::FoldersToFlush;
    using folio::output::HeldSaves;
    using folio::output::UnfinishedSaves;
    ScratchFolder folder;
    fs::create_directory(folder / "one");
    fs::create_directory(folder / "two");
    fs::create_directory(folder / "two" / "x.pdf"); // cannot be replaced by a file
    std::vector<UnfinishedSaves> files;
    {
        HeldSaves held;
        // Each file is taken into its own UnfinishedSaves, so files[0..2] hold one save each.
        for (const char* name : { "one/a.pdf", "two/b.pdf", "one/c.pdf" }) {
            ASSERT_TRUE(save_file(folder / name, name));
            files.push_back(held.take());
        }
        ASSERT_TRUE(save_file(folder / "two" / "x.pdf", "x"));
        ASSERT_TRUE(save_file(folder / "one" / "d.pdf", "d"));
        // files[3] holds x.pdf, which will fail because a directory is in its way, followed by
        // d.pdf.
        files.push_back(held.take());
    }
    FoldersToFlush folders;
    for (std::size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(files[i].finish(folders));
    // Each file is in place before its folder is flushed; a failed save leaves its folder only for the saves before
    // it (none here) and drops those after it.
    EXPECT_EQ(read_all(folder / "one" / "a.pdf"), "one/a.pdf");
    EXPECT_EQ(read_all(folder / "two" / "b.pdf"), "two/b.pdf");
    EXPECT_EQ(read_all(folder / "one" / "c.pdf"), "one/c.pdf");
    EXPECT_FALSE(files[3].finish(folders));
    // "one" appears once although a.pdf and c.pdf both live there. "two" comes from b.pdf, not
    // from the failed x.pdf, and the order is the order first seen.
    EXPECT_EQ(folders.folders(), (std::vector<fs::path> { folder / "one", folder / "two" }));
    folders.flush();
    // flush() empties the list after flushing.
    EXPECT_TRUE(folders.folders().empty());
    EXPECT_EQ(names_in(folder / "one"), (std::vector<std::string> { "a.pdf", "c.pdf" }));
    EXPECT_EQ(names_in(folder / "two"), (std::vector<std::string> { "b.pdf", "x.pdf" }));
}

TEST(SaveFile, SymbolicLinkAtTemporaryNameIsNotFollowed)
{
    ScratchFolder folder;
    std::ofstream(folder / "victim") << "keep";
    // The temporary name is already a link to another file, and that file must not be written
    // through it.
    fs::create_symlink(folder / "victim", folder / "report.tmp-folioscope");
    auto saved = save_file(folder / "report.pdf", "new");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_all(folder / "victim"), "keep");
    EXPECT_EQ(read_all(folder / "report.pdf"), "new");
    // The link is neither removed nor replaced, so the save wrote its bytes somewhere other than
    // through this name.
    EXPECT_TRUE(fs::is_symlink(folder / "report.tmp-folioscope"));
}

TEST(IoErrorText, ClassifiesSystemErrors)
{
    struct Case {
        int code;
        const char* expected;
    };
    // Access, permission and read-only errors share one text. Missing folders and not-a-directory
    // share another. Any other code falls back to the system message with its number.
    const Case cases[] = {
        { ENOENT, "The folder no longer exists." },
        { ENOTDIR, "The folder no longer exists." },
        { EACCES, "The system would not let the app write there. The file may be open in another program." },
        { EPERM, "The system would not let the app write there. The file may be open in another program." },
        { EROFS, "The system would not let the app write there. The file may be open in another program." },
        { ENOSPC, "No space left on device (os error 28)" },
        { EDQUOT, "Disk quota exceeded (os error 122)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(io_error_text(folio::platform::io_error_from_code(c.code)), c.expected) << c.code;
}

TEST(SaveFile, ConcurrentSavesSharingATemporaryNameStayIntact)
{
    // "news.pdf" and "news.txt" both write through "news.tmp-folioscope".
    ScratchFolder folder;
    const std::string pdf(200000, 'p');
    const std::string txt(150000, 't');
    // Twenty rounds of two threads, five saves each, give the two saves many chances to overlap on
    // the shared temporary name.
    for (int round = 0; round < 20; ++round) {
        // Atomic because both threads add to it at once.
        std::atomic<int> failures = 0;
        std::thread first([&] {
            for (int i = 0; i < 5; ++i)
                failures += !save_file(folder / "news.pdf", pdf);
        });
        std::thread second([&] {
            for (int i = 0; i < 5; ++i)
                failures += !save_file(folder / "news.txt", txt);
        });
        first.join();
        second.join();
        ASSERT_EQ(failures.load(), 0);
        // Each file must hold exactly one writer's bytes, never a mix of the two.
        ASSERT_EQ(read_all(folder / "news.pdf"), pdf);
        ASSERT_EQ(read_all(folder / "news.txt"), txt);
    }
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string> { "news.pdf", "news.txt" }));
}

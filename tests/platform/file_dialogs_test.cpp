// Runs on a virtual display (ctest starts it through xvfb-run) and answers the dialogs with synthetic keys, the way
// a person would: Ctrl+L, the path, Return; or Escape.
#include "platform/file_dialogs.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace folio::platform;

namespace {

fs::path scratch()
{
    fs::path folder = fs::temp_directory_path() / ("folio-dialogs-" + std::to_string(::getpid()));
    fs::create_directories(folder / "pictures");
    std::ofstream(folder / "flyer.pub") << "x";
    return folder;
}

// Keeps the dialog running while xdotool, on another thread, waits for its window and types `keys`. Returns the
// answer, or nothing after 20 seconds.
std::optional<DialogAnswer> answer_with(FileDialogs& dialogs, const std::string& title, const std::string& keys)
{
    // Keys go through a second xdotool run: chained after search they would be sent to the found window as
    // synthetic events, which GTK ignores.
    std::string command = "(xdotool search --sync --onlyvisible --name '" + title + "' windowfocus && sleep 0.5 && "
        + keys + ") >/dev/null 2>&1";
    auto typist = std::async(std::launch::async, [command] { return std::system(command.c_str()); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        auto answers = dialogs.take_answers();
        if (!answers.empty()) {
            typist.wait();
            return answers.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    typist.wait();
    return std::nullopt;
}

// `type` takes the rest of its command line as text, so each step is its own xdotool run.
std::string typing(const std::string& first_key, const fs::path& path)
{
    return "xdotool key " + first_key + " && xdotool type --delay 20 '" + path.string() + "'";
}

} // namespace

TEST(FileDialogs, AnswersCarryThePathOrNothingAndThePurpose)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    fs::path folder = scratch();
    struct Case {
        DialogKind kind;
        std::string title;
        std::string keys;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        { DialogKind::OpenFile, "Open a Publisher file", typing("ctrl+l", folder / "flyer.pub"), folder / "flyer.pub" },
        { DialogKind::SaveFile, "Save as PDF", typing("ctrl+a", folder / "out.pdf"), folder / "out.pdf" },
        { DialogKind::ChooseFolder, "Choose a folder for the pictures", typing("ctrl+l", folder / "pictures" / ""),
            folder / "pictures" },
        { DialogKind::SaveFile, "Save the text", "xdotool key Escape", std::nullopt },
    };
    FileDialogs dialogs;
    int purpose = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        DialogRequest request { c.kind, c.title, { { "Publisher files", "pub" } }, "flyer.pdf", folder, ++purpose };
        ASSERT_TRUE(dialogs.show(request));
        EXPECT_TRUE(dialogs.is_open());
        EXPECT_FALSE(dialogs.show(request)) << "a second dialog while one is open";
        std::string keys = c.keys + (c.expected ? " && sleep 0.3 && xdotool key Return" : "");
        auto answer = answer_with(dialogs, c.title, keys);
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_EQ(answer->purpose, purpose);
        EXPECT_EQ(answer->path, c.expected);
        EXPECT_FALSE(dialogs.is_open());
    }
    fs::remove_all(folder);
}

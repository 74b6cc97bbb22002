/*
 * Checks that start_detached starts a program without waiting for it, and that a program which
 * cannot be found is reported as NotFound. The marker name carries the process id, and the loop
 * polls for it for up to 200 × 10 ms = 2 seconds.
 */
#include "platform/desktop.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

TEST(StartDetached, RunsTheProgramAndReportsOneThatCannotStart)
{
    auto marker = std::filesystem::temp_directory_path() / ("folio-started-" + std::to_string(::getpid()));
    std::filesystem::remove(marker);
    auto started = folio::platform::start_detached("touch", { marker.string() });
    ASSERT_TRUE(started) << started.error().description;
    for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);

    auto missing = folio::platform::start_detached("folioscope-no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, folio::platform::IoErrorKind::NotFound);
}

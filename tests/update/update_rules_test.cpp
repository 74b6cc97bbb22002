/*
 * Checks the update rules that need no network: how version strings are read and ordered, which
 * manifests are accepted, which release in a feed is picked for a machine, and when the daily
 * check starts a run and stores its time.
 */
#include "update/daily_trigger.hpp"
#include "update/feed.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

#include <gtest/gtest.h>

using namespace folio::update;

TEST(Version, ReadsPlainVersionsAndOrdersThemByNumber)
{
    // Empty parts, suffixes, a lone "v", a space after it and non-digit parts are each refused.
    for (const char* bad : { "", "v", "1.", ".1", "1..2", "1.2.3-beta", "1.2.3.4.5", "1.x", "1234567890", "v 1" })
        EXPECT_FALSE(Version::parse(bad)) << bad;
    // A leading "v" is accepted and dropped from text().
    EXPECT_EQ(Version::parse("v0.2.0")->text(), "0.2.0");
    struct Case {
        const char* older;
        const char* newer;
    };
    // 0.10 after 0.9: numbers, not text, are compared.
    for (auto [older, newer] :
        { Case { "0.9", "0.10" }, Case { "1.2", "1.2.1" }, Case { "v0.1.0", "0.2" }, Case { "1.9.9", "2" } })
        EXPECT_LT(*Version::parse(older), *Version::parse(newer)) << older << " < " << newer;
    // Missing trailing parts count as zero, so 1.2 and 1.2.0 are equal.
    EXPECT_EQ(*Version::parse("1.2"), *Version::parse("1.2.0"));
}

TEST(Manifest, ReadsWhatThePackageIsAndRefusesWhatItIsNot)
{
    // The depends line is split at spaces into separate names.
    auto manifest = parse_manifest("name=folioscope\nversion=0.2.0\narch=x86_64\ndepends=libmspub-0.1-1 libcairo2\n");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version.text(), "0.2.0");
    EXPECT_EQ(manifest->arch, "x86_64");
    EXPECT_EQ(manifest->depends, (std::vector<std::string> { "libmspub-0.1-1", "libcairo2" }));
    // Refused in turn: no name, a version that is not a number, no arch, and a depends entry with
    // shell characters.
    for (const char* bad : { "version=0.2.0\narch=x86_64\n", "name=folioscope\nversion=two\narch=x86_64\n",
             "name=folioscope\nversion=0.2\n", "name=folioscope\nversion=0.2\narch=x86_64\ndepends=ok $(reboot)\n" })
        EXPECT_FALSE(parse_manifest(bad)) << bad;
}

TEST(Feed, TakesTheNewestReleaseWithASignedPackageForThisMachine)
{
    const char* feed = R"([
      {"tag_name": "v0.5.0", "draft": true, "prerelease": false, "assets": [
        {"name": "folioscope-0.5.0-linux-x86_64.tar.gz", "browser_download_url": "https://h/d5"},
        {"name": "folioscope-0.5.0-linux-x86_64.tar.gz.minisig", "browser_download_url": "https://h/d5s"}]},
      {"tag_name": "v0.4.0-rc1", "prerelease": false, "assets": []},
      {"tag_name": "v0.4.0", "prerelease": true, "assets": [
        {"name": "folioscope-0.4.0-linux-x86_64.tar.gz", "browser_download_url": "https://h/p4"},
        {"name": "folioscope-0.4.0-linux-x86_64.tar.gz.minisig", "browser_download_url": "https://h/p4s"}]},
      {"tag_name": "v0.3.1", "assets": [
        {"name": "folioscope-0.3.1-linux-x86_64.tar.gz", "browser_download_url": "https://h/unsigned"}]},
      {"tag_name": "v0.3.0", "assets": [
        {"name": "folioscope-0.3.0-linux-aarch64.tar.gz", "browser_download_url": "https://h/arm"},
        {"name": "folioscope-0.3.0-linux-x86_64.tar.gz.minisig", "browser_download_url": "https://h/3s"},
        {"name": "folioscope-0.3.0-linux-x86_64.tar.gz", "browser_download_url": "https://h/3"}]},
      {"tag_name": "v0.2.0", "assets": [
        {"name": "folioscope-0.2.0-linux-x86_64.tar.gz", "browser_download_url": "https://h/2"},
        {"name": "folioscope-0.2.0-linux-x86_64.tar.gz.minisig", "browser_download_url": "https://h/2s"}]}
    ])";
    // Tracing the feed from 0.1.0 on x86_64: 0.5.0 is a draft, 0.4.0-rc1 is no plain version,
    // 0.4.0 is a prerelease and 0.3.1 has no signature asset. So 0.3.0 wins, found even though its
    // aarch64 package and its signature are listed before its x86_64 package.
    auto newest = newest_release(feed, *Version::parse("0.1.0"), "x86_64");
    ASSERT_TRUE(newest && *newest);
    EXPECT_EQ((*newest)->version.text(), "0.3.0");
    EXPECT_EQ((*newest)->package_url, "https://h/3");
    EXPECT_EQ((*newest)->signature_url, "https://h/3s");

    // Nothing newer than the running 0.3.0 is a success holding no release, unlike the unreadable
    // feeds below, which are errors.
    auto none = newest_release(feed, *Version::parse("0.3.0"), "x86_64");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    for (const char* unreadable : { "", "{\"message\": \"rate limited\"}", "[{\"tag_name\": " })
        EXPECT_FALSE(newest_release(unreadable, *Version::parse("0.1.0"), "x86_64")) << unreadable;
}

TEST(DailyTrigger, StartsAtMostOneRunPerDayAndStoresTheTimeFirst)
{
    constexpr std::uint64_t NOW = 1'800'000'000;
    struct Case {
        const char* name;
        bool auto_update;
        std::uint64_t last_check;
        bool starts;
    };
    // The gap must reach a full 86400 seconds. A last check later than now, as after the clock is
    // set back, starts nothing.
    const Case cases[] = {
        { "never checked", true, 0, true },
        { "a second short of a day", true, NOW - 86399, false },
        { "exactly a day", true, NOW - 86400, true },
        { "clock set back: the last check is in the future", true, NOW + 5, false },
        { "automatic updates off", false, 0, false },
    };
    for (const auto& c : cases) {
        UpdateSchedule schedule { c.auto_update, c.last_check };
        std::vector<std::string> calls;
        auto save
            = [&](const UpdateSchedule& saved) { calls.push_back("save " + std::to_string(saved.last_update_check)); };
        auto start = [&] { calls.push_back("start"); };
        EXPECT_EQ(run_daily_trigger(schedule, NOW, save, start), c.starts) << c.name;
        if (c.starts) {
            // The expected order is a save of NOW, then start; calling them the other way round
            // fails this check.
            EXPECT_EQ(calls, (std::vector<std::string> { "save " + std::to_string(NOW), "start" })) << c.name;
            // A second window started at once afterwards starts none.
            calls.clear();
            // Only 30 seconds have passed since the stored NOW, so the day rule refuses.
            EXPECT_FALSE(run_daily_trigger(schedule, NOW + 30, save, start)) << c.name;
        }
        EXPECT_TRUE(c.starts || calls.empty()) << c.name;
        // The schedule's time moves to NOW only when a run started. Otherwise it keeps the old
        // value, even one in the future.
        EXPECT_EQ(schedule.last_update_check, c.starts ? NOW : c.last_check) << c.name;
    }
}

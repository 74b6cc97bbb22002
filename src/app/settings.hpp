#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user's choices that survive between runs, kept in one small JSON file per user.
namespace folio::app {

struct Settings {
    bool auto_update = true; // install updates in the background
    std::uint64_t last_update_check = 0; // seconds since 1970-01-01 UTC of the last background check
    std::vector<std::string> recent; // recently opened files, most recent first, at most RECENT_LIMIT
    std::string picture_format = "png"; // "jpg" means JPEG, anything else PNG
    std::uint32_t picture_dpi = 150; // page pictures; the export keeps it within 36..600
    bool batch_to_folder = false; // a folder conversion writes every PDF into batch_folder
    std::string batch_folder;
    bool fit_width = false; // the viewer starts a document at the page's width instead of the whole page

    friend bool operator==(const Settings&, const Settings&) = default;
};

constexpr std::size_t RECENT_LIMIT = 6;

// Where the settings live: $XDG_CONFIG_HOME/folioscope/settings.json, ~/.config/folioscope/settings.json when that
// variable is unset or empty, and folioscope/settings.json under the working folder when HOME is not set either.
std::filesystem::path settings_path();

// The settings a file's text holds. Absent when the text is not one JSON object, has a key twice, or gives a known
// key a value of the wrong type (null, a negative number, a fraction or exponent, a number too large for the field);
// unknown keys are skipped and missing ones take their defaults.
std::optional<Settings> parse_settings(std::string_view text);

// The file's text: one line per field in a fixed order, two-space indents, no newline after the closing brace.
std::string settings_text(const Settings& settings);

// The settings in the file at `path`, or the defaults when it is missing, unreadable or not valid. Never fails.
Settings load_settings(const std::filesystem::path& path = settings_path());

// Writes the settings through the safe writer (a temporary file renamed over the old one, so that an interrupted
// write never leaves half a file), creating the folder first. Failures are ignored: the settings stay as they are
// in memory.
void save_settings(const Settings& settings, const std::filesystem::path& path = settings_path());

// Puts `path` at the front of the recent files, removing an equal entry (exactly equal: Linux names are
// case-sensitive), and keeps at most RECENT_LIMIT entries.
void remember_recent(Settings& settings, const std::string& path);

} // namespace folio::app

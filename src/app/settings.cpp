/*
 * Reads and writes the per-user settings file as JSON. parse_settings walks the top-level object
 * once and hands each key to read_field, which sets a typed field or refuses the whole text.
 * settings_text writes every field back in one fixed order, so a file that is loaded and saved
 * again keeps its shape. load_settings and save_settings wrap these two around the file and
 * swallow every error, so neither start-up nor closing can stop on the settings. remember_recent
 * only changes the list in memory and writes nothing to disk.
 */
#include "app/settings.hpp"

#include "core/json_string.hpp"
#include "export/save_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <simdjson.h>
#include <system_error>

namespace folio::app {

namespace fs = std::filesystem;

fs::path settings_path()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The `*config` test makes an empty XDG_CONFIG_HOME fall through to HOME, the same as an unset
    // one.
    if (config && *config)
        return fs::path(config) / "folioscope" / "settings.json";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return fs::path(home) / ".config" / "folioscope" / "settings.json";
    return fs::path(".") / "folioscope" / "settings.json";
}

namespace {

    using simdjson::dom::element;
    using simdjson::dom::element_type;

    // A non-negative whole number written without fraction or exponent (simdjson reads those as doubles).
    std::optional<std::uint64_t> whole_number(element value)
    {
        // simdjson reports a literal that fits a signed 64-bit integer as INT64, and only larger
        // ones as UINT64, so both must be tried. For example, 5 arrives as INT64; -3 also arrives
        // as INT64 and is refused by `n < 0`; 18446744073709551615 arrives as UINT64.
        if (value.type() == element_type::INT64) {
            std::int64_t n = 0;
            if (value.get(n) != simdjson::SUCCESS || n < 0)
                return std::nullopt;
            return std::uint64_t(n);
        }
        std::uint64_t n = 0;
        if (value.type() == element_type::UINT64 && value.get(n) == simdjson::SUCCESS)
            return n;
        // Doubles such as 1.0 or 1e3, strings, booleans and null all end here.
        return std::nullopt;
    }

    // Returns false only when a known key holds a value of the wrong kind. parse_settings then
    // gives up on the whole text, so one bad field brings back every default rather than a mix of
    // read and default values.
    bool read_field(Settings& settings, std::string_view key, element value)
    {
        auto boolean = [&](bool& field) { return value.get(field) == simdjson::SUCCESS; };
        auto text = [&](std::string& field) {
            std::string_view read;
            if (value.get(read) != simdjson::SUCCESS)
                return false;
            field = std::string(read);
            return true;
        };
        if (key == "auto_update")
            return boolean(settings.auto_update);
        if (key == "last_update_check") {
            auto n = whole_number(value);
            if (!n)
                return false;
            settings.last_update_check = *n;
            return true;
        }
        // The list is built aside and moved in only when every entry is a string. Its length is
        // not capped here: a file with more than RECENT_LIMIT entries keeps them all until
        // remember_recent next trims the list.
        if (key == "recent") {
            simdjson::dom::array entries;
            if (value.get(entries) != simdjson::SUCCESS)
                return false;
            std::vector<std::string> recent;
            for (element entry : entries) {
                std::string_view read;
                if (entry.get(read) != simdjson::SUCCESS)
                    return false;
                recent.emplace_back(read);
            }
            settings.recent = std::move(recent);
            return true;
        }
        if (key == "picture_format")
            return text(settings.picture_format);
        if (key == "picture_dpi") {
            auto n = whole_number(value);
            // A value above UINT32_MAX is refused rather than narrowed; 4294967296 would otherwise
            // become 0. The 36..600 range is not applied here.
            if (!n || *n > UINT32_MAX)
                return false;
            settings.picture_dpi = std::uint32_t(*n);
            return true;
        }
        if (key == "batch_to_folder")
            return boolean(settings.batch_to_folder);
        if (key == "batch_folder")
            return text(settings.batch_folder);
        if (key == "fit_width")
            return boolean(settings.fit_width);
        return true; // a key of another version: skipped whatever its value
    }

} // namespace

std::optional<Settings> parse_settings(std::string_view text)
{
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // simdjson rejects text that is not UTF-8, and anything but white space after the value.
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    simdjson::dom::object object;
    if (root.get(object) != simdjson::SUCCESS)
        return std::nullopt;
    Settings settings;
    // The keys are views into the parser's buffer, which lives until the function returns. For
    // example, {"fit_width":true,"fit_width":false} fails on the second key.
    std::set<std::string_view> seen;
    for (auto field : object) {
        if (!seen.insert(field.key).second)
            return std::nullopt;
        if (!read_field(settings, field.key, field.value))
            return std::nullopt;
    }
    return settings;
}

// Every field is always written, in one fixed order. Strings go through append_json_string and
// numbers through std::to_string.
std::string settings_text(const Settings& s)
{
    std::string out = "{\n";
    auto key = [&](const char* name) {
        out += "  \"";
        out += name;
        out += "\": ";
    };
    auto boolean = [](bool b) { return b ? "true" : "false"; };
    key("auto_update");
    out += boolean(s.auto_update);
    out += ",\n";
    key("last_update_check");
    out += std::to_string(s.last_update_check);
    out += ",\n";
    key("recent");
    if (s.recent.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < s.recent.size(); ++i) {
            out += "    ";
            append_json_string(out, s.recent[i]);
            // Every entry but the last gets a comma. With two entries, the first line ends ",\n"
            // and the second ends "\n".
            out += i + 1 < s.recent.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    out += ",\n";
    key("picture_format");
    append_json_string(out, s.picture_format);
    out += ",\n";
    key("picture_dpi");
    out += std::to_string(s.picture_dpi);
    out += ",\n";
    key("batch_to_folder");
    out += boolean(s.batch_to_folder);
    out += ",\n";
    key("batch_folder");
    append_json_string(out, s.batch_folder);
    out += ",\n";
    key("fit_width");
    out += boolean(s.fit_width);
    out += "\n}";
    return out;
}

Settings load_settings(const fs::path& path)
{
    // Binary mode hands simdjson the bytes exactly as they are on disk.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Only bad() signals a read error: reaching the end of the file sets eof and fail, which is
    // normal here. An empty file gives "", which does not parse, so the defaults are used.
    if (file.bad())
        return {};
    return parse_settings(text).value_or(Settings {});
}

void save_settings(const Settings& settings, const fs::path& path)
{
    // A failure to make the folder is ignored, and the write is attempted anyway; its result is
    // discarded too.
    std::error_code ignored;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ignored);
    (void)output::save_file(path, settings_text(settings));
}

void remember_recent(Settings& settings, const std::string& path)
{
    // Erasing first and then inserting moves an existing entry to the front instead of adding it
    // twice. With [a, b, c] and path b, the list becomes [b, a, c]. With six distinct entries and
    // a new one, seven exist for a moment, and the resize drops the oldest.
    std::erase(settings.recent, path);
    settings.recent.insert(settings.recent.begin(), path);
    if (settings.recent.size() > RECENT_LIMIT)
        settings.recent.resize(RECENT_LIMIT);
}

} // namespace folio::app

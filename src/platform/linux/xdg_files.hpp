#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The freedesktop.org files through which a desktop finds a program: desktop entries, thumbnailer entries and the
// per-user mimeapps.list. Text in, text out, so that every rule is checked without touching a desktop.
namespace folio::platform::xdg {

inline constexpr std::string_view DESKTOP_ID = "folioscope.desktop";
inline constexpr std::string_view PUBLISHER_MIME_TYPE = "application/vnd.ms-publisher";

// The folders of the XDG base directory rules: $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME when they hold
// an absolute path, otherwise ~/.local/share, ~/.config and ~/.cache under $HOME (the password database's home when
// HOME is unset).
std::filesystem::path data_home();
std::filesystem::path config_home();
std::filesystem::path cache_home();
std::filesystem::path home_folder();

// A value of type string as a desktop entry writes it: backslash, newline, tab and carriage return escaped.
std::string escape_string_value(std::string_view text);

// One argument of an Exec key: always in double quotes, with ", `, $ and \ preceded by a backslash, and "%" doubled
// so that it is not read as a field code; then escaped as a string value (so a backslash becomes four).
std::string quote_exec_argument(std::string_view argument);

// The desktop entry that offers `program` for Publisher files.
std::string desktop_entry(const std::filesystem::path& program, std::string_view icon_name);

// The thumbnailer entry that makes file managers draw previews of Publisher files with `program`.
std::string thumbnailer_entry(const std::filesystem::path& program);

// The local path a "file://" URI names (host empty or "localhost", percent escapes decoded); any other text is taken
// as a path as it stands. Nothing for a URI of another host, a bad escape or an encoded NUL.
std::optional<std::filesystem::path> path_from_argument(std::string_view argument);

// mimeapps.list `text` with `desktop_id` added at the end of `mime_type`'s list under "[Added Associations]",
// the group and the key created when missing. Unchanged when the id is already listed there. Every other line,
// "[Default Applications]" included, stays as it was.
std::string add_association(std::string_view text, std::string_view mime_type, std::string_view desktop_id);

// mimeapps.list `text` with `desktop_id` taken out of every list of every group; a key whose list is left empty is
// removed, and so is a group left without keys by that (empty text when nothing is left). Every other line stays
// as it was.
std::string remove_associations(std::string_view text, std::string_view desktop_id);

} // namespace folio::platform::xdg

#include "platform/linux/xdg_files.hpp"

#include "core/hex.hpp"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace folio::platform::xdg {

namespace fs = std::filesystem;

namespace {

    // Only an absolute value counts. An unset, empty or relative variable gives nothing, so the
    // caller's fallback folder is used.
    std::optional<fs::path> absolute_variable(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value || value[0] != '/')
            return std::nullopt;
        return fs::path(value);
    }

    // Spaces and tabs are trimmed at both ends, a carriage return only at the end, so a CRLF
    // file's lines compare like LF lines.
    std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    // The file as lines without their "\n"; a final line without one is kept too.
    std::vector<std::string> split_lines(std::string_view text)
    {
        std::vector<std::string> lines;
        // "a\nb\n" gives {"a", "b"}, not a third empty line, because the loop stops once the text
        // is used up. Empty text gives no lines.
        while (!text.empty()) {
            auto end = text.find('\n');
            lines.emplace_back(text.substr(0, end));
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
        return lines;
    }

    std::string join_lines(const std::vector<std::string>& lines)
    {
        // Every line gets a "\n", so "a\nb" split and joined again becomes "a\nb\n".
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }

    std::optional<std::string_view> group_name(std::string_view line)
    {
        // The name inside the brackets is not trimmed, so "[ Added Associations ]" does not match
        // ADDED_GROUP. "[]" gives an empty name.
        line = trim(line);
        if (line.size() < 2 || line.front() != '[' || line.back() != ']')
            return std::nullopt;
        return line.substr(1, line.size() - 2);
    }

    struct KeyLine {
        std::string_view key;
        std::string_view value;
    };

    std::optional<KeyLine> key_line(std::string_view line)
    {
        std::string_view trimmed = trim(line);
        // Comments and headers are never key lines. The split is at the first '=', so "a=b=c"
        // gives key "a" and value "b=c".
        if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == '[')
            return std::nullopt;
        auto equals = trimmed.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        return KeyLine { trim(trimmed.substr(0, equals)), trim(trimmed.substr(equals + 1)) };
    }

    std::vector<std::string> list_items(std::string_view value)
    {
        // "a.desktop;;b.desktop;" gives {"a.desktop", "b.desktop"}. Empty items are dropped, so a
        // list that is rewritten loses doubled semicolons.
        std::vector<std::string> items;
        while (true) {
            auto semicolon = value.find(';');
            std::string_view item = trim(value.substr(0, semicolon));
            if (!item.empty())
                items.emplace_back(item);
            if (semicolon == std::string_view::npos)
                return items;
            value.remove_prefix(semicolon + 1);
        }
    }

    std::string list_line(std::string_view key, const std::vector<std::string>& items)
    {
        // A semicolon follows every item, as in "key=a;b;". An empty list gives "key=".
        std::string line(key);
        line += '=';
        for (const auto& item : items)
            line += item + ";";
        return line;
    }

    constexpr std::string_view ADDED_GROUP = "Added Associations";

} // namespace

fs::path home_folder()
{
    // HOME counts only when it is absolute. Otherwise the password database's entry for the real
    // user is used, and "/" when that is missing.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

fs::path data_home()
{
    // value_or evaluates its argument in any case, so home_folder runs even when the variable is
    // set.
    return absolute_variable("XDG_DATA_HOME").value_or(home_folder() / ".local" / "share");
}

fs::path config_home()
{
    return absolute_variable("XDG_CONFIG_HOME").value_or(home_folder() / ".config");
}

fs::path cache_home()
{
    return absolute_variable("XDG_CACHE_HOME").value_or(home_folder() / ".cache");
}

std::string escape_string_value(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string quote_exec_argument(std::string_view argument)
{
    // The desktop entry format's rule for the Exec key: quoting is done "by enclosing the argument between double
    // quotes and escaping the double quote character, backtick character ("`"), dollar sign ("$") and backslash
    // character ("\") by preceding it with an additional backslash character", and "a literal percentage
    // character must be escaped as %%". The string escapes are applied on top of that.
    std::string quoted = "\"";
    // For "/x/50%" the result is "\"/x/50%%\"". The quotes are added here, and the string escapes
    // are applied last, to the whole quoted text.
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escape_string_value(quoted);
}

std::string desktop_entry(const fs::path& program, std::string_view icon_name)
{
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=Folioscope\n"
                       "GenericName=Publisher file viewer\n"
                       "Comment=View Publisher files and save them as PDF, pictures or text\n";
    // %F lets the launcher pass any number of files. TryExec takes the path with the string
    // escapes only, not the quoting.
    text += "Exec=" + quote_exec_argument(program.string()) + " %F\n";
    text += "TryExec=" + escape_string_value(program.string()) + "\n";
    text += "Icon=" + std::string(icon_name) + "\n";
    text += "Terminal=false\n";
    text += "MimeType=" + std::string(PUBLISHER_MIME_TYPE) + ";\n";
    text += "Categories=Office;Viewer;\n";
    return text;
}

std::string thumbnailer_entry(const fs::path& program)
{
    std::string text = "[Thumbnailer Entry]\n";
    text += "TryExec=" + escape_string_value(program.string()) + "\n";
    // The file manager fills in the field codes: %s with the size, %i with the input file and %o
    // with the output file.
    text += "Exec=" + quote_exec_argument(program.string()) + " --thumbnail %s %i %o\n";
    text += "MimeType=" + std::string(PUBLISHER_MIME_TYPE) + ";\n";
    return text;
}

std::optional<fs::path> path_from_argument(std::string_view argument)
{
    constexpr std::string_view SCHEME = "file://";
    if (argument.size() < SCHEME.size() || argument.substr(0, SCHEME.size()) != SCHEME)
        return fs::path(argument);
    std::string_view rest = argument.substr(SCHEME.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    std::string_view encoded = rest.substr(slash);
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // Two characters must follow '%'. For "/a%2" (size 4) at i = 2, i + 2 = 4 reaches the
        // size, so nothing is returned.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        int high = hex_digit(encoded[i + 1]), low = hex_digit(encoded[i + 2]);
        // "%2F" decodes to 2 * 16 + 15 = 47, a '/'. "%00" is refused because it would put a NUL
        // into the path.
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        path += char(high * 16 + low);
        i += 2;
    }
    return fs::path(path);
}

std::string add_association(std::string_view text, std::string_view mime_type, std::string_view desktop_id)
{
    std::vector<std::string> lines = split_lines(text);
    std::optional<std::size_t> group_end; // the line after the last non-empty line of the first group found
    bool in_group = false;
    bool in_first_group = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = group_name(lines[i])) {
            // Every header sets in_group, so a later "[Added Associations]" group is searched for
            // the key too. Only the first such group sets group_end.
            in_group = *name == ADDED_GROUP;
            in_first_group = in_group && !group_end;
            if (in_first_group)
                group_end = i + 1;
            continue;
        }
        if (!in_group)
            continue;
        // group_end moves past each non-empty line, so a new key goes after the group's last
        // content and before its trailing blank lines. With the header at 0, a key at 1 and a
        // blank line at 2, the key is inserted at index 2.
        if (in_first_group && !trim(lines[i]).empty())
            group_end = i + 1;
        auto entry = key_line(lines[i]);
        if (!entry || entry->key != mime_type)
            continue;
        std::vector<std::string> items = list_items(entry->value);
        // When the id is already listed, the original bytes are returned, so the caller can
        // compare texts to see that nothing changed.
        for (const auto& item : items)
            if (item == desktop_id)
                return std::string(text);
        items.emplace_back(desktop_id);
        // The rewritten line loses its original spacing and any empty list items.
        lines[i] = list_line(mime_type, items);
        return join_lines(lines);
    }
    std::string line = list_line(mime_type, { std::string(desktop_id) });
    if (group_end) {
        lines.insert(lines.begin() + std::ptrdiff_t(*group_end), line);
        return join_lines(lines);
    }
    // A blank separator line is added unless the text is empty or already ends with a blank line.
    // Empty text gives just the header and the key line.
    if (!lines.empty() && !trim(lines.back()).empty())
        lines.emplace_back();
    lines.emplace_back("[" + std::string(ADDED_GROUP) + "]");
    lines.push_back(line);
    return join_lines(lines);
}

std::string remove_associations(std::string_view text, std::string_view desktop_id)
{
    std::vector<std::string> lines = split_lines(text);
    std::vector<std::string> kept;
    bool changed = false;
    bool in_group = false;
    // Where the current group's header was kept, and whether this removal emptied it of its last key.
    std::size_t group_start = 0;
    bool group_has_keys = false;
    bool group_emptied = false;
    // Runs at each new header and once at the end, so it always decides about the group that has
    // just ended.
    auto close_group = [&] {
        if (!in_group || group_has_keys || !group_emptied)
            return;
        // The header, and the blank lines that separated it from what came before, go with it.
        kept.resize(group_start);
        while (!kept.empty() && trim(kept.back()).empty())
            kept.pop_back();
    };
    for (auto& line : lines) {
        if (group_name(line)) {
            close_group();
            in_group = true;
            group_start = kept.size();
            group_has_keys = group_emptied = false;
        } else if (auto entry = key_line(line); in_group && entry) {
            std::vector<std::string> items = list_items(entry->value);
            std::erase(items, std::string(desktop_id));
            // std::erase removes every copy of the id, and a change in size shows that it was
            // present.
            if (items.size() != list_items(entry->value).size()) {
                changed = true;
                if (items.empty()) {
                    group_emptied = true;
                    // The emptied key is dropped by not keeping the line.
                    continue;
                }
                line = list_line(entry->key, items);
            }
            group_has_keys = true;
        } else if (in_group && !trim(line).empty()) {
            // Blank lines do not count as content, so a group holding only blank lines besides the
            // removed key is still dropped.
            group_has_keys = true; // a comment or a line we do not understand stays with its group
        }
        kept.push_back(std::move(line));
    }
    close_group();
    // With no change, the original bytes are returned, keeping CRLF endings or a missing final
    // newline.
    if (!changed)
        return std::string(text);
    // A group removed before a kept one would otherwise leave the blank line that preceded it.
    while (!kept.empty() && trim(kept.back()).empty())
        kept.pop_back();
    // Empty text means nothing is left; unregister_shell then deletes the file instead of writing
    // it.
    return kept.empty() ? std::string() : join_lines(kept);
}

} // namespace folio::platform::xdg

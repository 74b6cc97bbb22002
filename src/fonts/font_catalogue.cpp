/*
 * Writes a kept font catalogue to a line-based text and reads it back; the catalogue holds
 * fontconfig's faces together with everything fontconfig's answer depended on. catalogue_text
 * writes a format line, a fontconfig version line, then env, path, also and face records, and
 * finally an end line. read_catalogue_text walks the same order through Reader, which stays failed
 * after its first mismatch, and accepts only one whole catalogue. catalogue_inputs gathers the
 * files and folders to watch from a live configuration, and include_targets resolves include
 * elements the way fontconfig looks for them. source_of and current_source stamp those paths, so
 * two sources compare equal only when nothing has changed; reads_nothing_at_home checks that no
 * existing watched path lies in the user's folders.
 */
#include "fonts/font_catalogue.hpp"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace folio::fonts {

namespace {

    namespace fs = std::filesystem;

    // The first line of every catalogue file; a change of what a face records, or of how it is read from
    // fontconfig, changes the number so that catalogues written before are read as none.
    constexpr std::string_view FORMAT_LINE = "folioscope font catalogue 2\n";

    // The variables fontconfig reads to find its configuration, its fonts and the user's folders.
    constexpr const char* ENVIRONMENT[] = { "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
        "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" };

    // Strings are written as their length, a colon and their bytes, so that a family name may hold any byte.
    void put_string(std::string& out, std::string_view text)
    {
        // For example, "abc def" is written as "7:abc def". The reader takes exactly the counted
        // bytes, so spaces, colons and line ends inside the text need no escaping.
        out += std::to_string(text.size());
        out += ':';
        out += text;
    }

    // Each number is preceded by a space, which is the separator that Reader::word later splits
    // on.
    template <class Number> void put_number(std::string& out, Number value)
    {
        out += ' ';
        out += std::to_string(value);
    }

    // Reads the text that catalogue_text writes; the first thing that does not fit stops it for good.
    class Reader {
    public:
        // Only a view of the text is held, so the text must outlive the reader.
        explicit Reader(std::string_view text)
            : m_text(text)
        {
        }

        // Once any read has failed, ok stays false. at_end also requires that every byte has been
        // consumed.
        bool ok() const { return m_ok; }
        bool at_end() const { return m_ok && m_pos == m_text.size(); }

        // The word up to the next space or line end, which is passed over.
        std::string_view word()
        {
            // The scan stops at a line end without consuming it, so that line_end can check the
            // record ended there; only a following space is consumed.
            std::size_t end = m_pos;
            while (end < m_text.size() && m_text[end] != ' ' && m_text[end] != '\n')
                ++end;
            std::string_view found = m_text.substr(m_pos, end - m_pos);
            m_pos = end < m_text.size() && m_text[end] == ' ' ? end + 1 : end;
            return found;
        }

        // The whole word must parse. An empty word, trailing characters or a value out of range
        // clears ok; for example, "12x" fails, and so does "-1" for an unsigned type.
        template <class Number> Number number()
        {
            Number value {};
            std::string_view text = word();
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || error != std::errc() || end != text.data() + text.size())
                m_ok = false;
            return value;
        }

        std::string string()
        {
            // A colon at the current position means there are no length digits, and that is
            // rejected.
            std::size_t colon = m_text.find(':', m_pos);
            std::size_t length = 0;
            if (colon == std::string_view::npos || colon == m_pos) {
                m_ok = false;
                return {};
            }
            auto [end, error] = std::from_chars(m_text.data() + m_pos, m_text.data() + colon, length);
            // The length must fit in the bytes after the colon, so a text that was cut short fails
            // instead of reading past its end: "5:ab" at the end gives 5 > 2.
            if (error != std::errc() || end != m_text.data() + colon || length > m_text.size() - colon - 1) {
                m_ok = false;
                return {};
            }
            std::string value(m_text.substr(colon + 1, length));
            m_pos = colon + 1 + length;
            // Only one separating space is skipped. A line end is left for line_end to check.
            if (m_pos < m_text.size() && m_text[m_pos] == ' ')
                ++m_pos;
            return value;
        }

        // Every record must end exactly here; any leftover word before the line end makes this
        // fail.
        void line_end()
        {
            if (m_pos < m_text.size() && m_text[m_pos] == '\n')
                ++m_pos;
            else
                m_ok = false;
        }

        // Takes `text` when the rest starts with it.
        bool take(std::string_view text)
        {
            // substr stops at the end of the text, so a shorter rest simply compares unequal and
            // nothing is consumed.
            if (m_text.substr(m_pos, text.size()) != text)
                return false;
            m_pos += text.size();
            return true;
        }

    private:
        std::string_view m_text;
        std::size_t m_pos = 0;
        bool m_ok = true;
    };

    // Seven numbers in a fixed order; read_stamp must read them back in the same order, with
    // matching types.
    void put_stamp(std::string& out, const platform::FileStamp& stamp)
    {
        put_number(out, stamp.exists ? 1 : 0);
        put_number(out, stamp.device);
        put_number(out, stamp.inode);
        put_number(out, stamp.mode);
        put_number(out, stamp.size);
        put_number(out, stamp.contents_time);
        put_number(out, stamp.status_time);
    }

    platform::FileStamp read_stamp(Reader& in)
    {
        platform::FileStamp stamp;
        // Any value other than 1 reads as a path that does not exist.
        stamp.exists = in.number<int>() == 1;
        stamp.device = in.number<std::uint64_t>();
        stamp.inode = in.number<std::uint64_t>();
        stamp.mode = in.number<std::uint32_t>();
        stamp.size = in.number<std::int64_t>();
        stamp.contents_time = in.number<std::int64_t>();
        stamp.status_time = in.number<std::int64_t>();
        return stamp;
    }

    // An unset variable becomes nullopt, unlike one set to an empty string, so a change between
    // the two shows as a different source.
    std::optional<std::string> variable(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }

    // The order follows ENVIRONMENT, so two environments are compared name by name in matching
    // positions.
    std::vector<std::pair<std::string, std::optional<std::string>>> current_environment()
    {
        std::vector<std::pair<std::string, std::optional<std::string>>> environment;
        for (const char* name : ENVIRONMENT)
            environment.emplace_back(name, variable(name));
        return environment;
    }

    // Consumes `list`: it is drained and then freed with FcStrListDone. A null list gives an empty
    // result.
    std::vector<std::string> strings_of(FcStrList* list)
    {
        std::vector<std::string> strings;
        if (!list)
            return strings;
        while (FcChar8* value = FcStrListNext(list))
            strings.emplace_back(reinterpret_cast<const char*>(value));
        FcStrListDone(list);
        return strings;
    }

    // The decoded text of an element, or nothing when it holds a reference that is not one of XML's own entities.
    std::optional<std::string> decode_entities(std::string_view text)
    {
        // Only the five predefined XML entities are known. Any other reference, such as a numeric
        // one, makes the whole text undecodable.
        static const std::pair<std::string_view, char> entities[]
            = { { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };
        std::string decoded;
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] != '&') {
                decoded += text[i++];
                continue;
            }
            bool known = false;
            for (const auto& [entity, character] : entities)
                if (text.substr(i, entity.size()) == entity) {
                    decoded += character;
                    i += entity.size();
                    known = true;
                    break;
                }
            if (!known)
                return std::nullopt;
        }
        return decoded;
    }

    // Only space, tab, CR and LF are stripped, from both ends.
    std::string_view trim(std::string_view text)
    {
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (!text.empty() && space(text.front()))
            text.remove_prefix(1);
        while (!text.empty() && space(text.back()))
            text.remove_suffix(1);
        return text;
    }

    std::optional<std::string> read_small_file(const std::string& path)
    {
        // 4 shifted left by 20 is 4,194,304 bytes. A file that is larger, missing or not regular
        // gives nothing, so it contributes no include targets.
        constexpr std::uintmax_t LARGEST = 4u << 20;
        std::error_code error;
        // If the size query fails it returns the largest uintmax_t, which is also above the cap;
        // error is checked as well.
        if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > LARGEST || error)
            return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

} // namespace

// The reader depends on this order: the format and fontconfig lines first, then env, path, also
// and face lines, then "end". Faces are written in vector order, and the reader gives them ids in
// that order.
std::string catalogue_text(const KeptCatalogue& catalogue)
{
    std::string out(FORMAT_LINE);
    out += "fontconfig";
    put_number(out, catalogue.source.fontconfig_version);
    out += '\n';
    for (const auto& [name, value] : catalogue.source.environment) {
        out += "env ";
        put_string(out, name);
        if (value) {
            out += " = ";
            put_string(out, *value);
        } else {
            out += " unset";
        }
        out += '\n';
    }
    // Looping over pointers to both lists lets one loop write both; the pointer comparison picks
    // the tag for each line.
    for (const auto* list : { &catalogue.source.paths, &catalogue.source.also }) {
        for (const auto& watched : *list) {
            out += list == &catalogue.source.paths ? "path " : "also ";
            put_string(out, watched.path);
            put_stamp(out, watched.stamp);
            out += '\n';
        }
    }
    for (const auto& face : catalogue.faces) {
        out += "face ";
        put_string(out, face.file);
        put_number(out, face.index);
        put_number(out, face.weight);
        put_number(out, face.width);
        // The style is written as an integer; the reader accepts only 0 to 2.
        put_number(out, static_cast<int>(face.style));
        put_number(out, face.version);
        // The family count comes before the pairs, so the reader knows how many name and language
        // strings follow.
        put_number(out, face.families.size());
        for (const auto& family : face.families) {
            out += ' ';
            put_string(out, family.name);
            out += ' ';
            put_string(out, family.language);
        }
        out += '\n';
    }
    out += "end\n";
    return out;
}

std::optional<KeptCatalogue> read_catalogue_text(std::string_view text)
{
    Reader in(text);
    // A different format line, for instance one with an older number, rejects the whole text.
    if (!in.take(FORMAT_LINE))
        return std::nullopt;
    KeptCatalogue catalogue;
    if (in.word() != "fontconfig")
        return std::nullopt;
    catalogue.source.fontconfig_version = in.number<int>();
    in.line_end();
    // The loop ends on a failed read or on "end"; in either case at_end decides the result.
    while (in.ok()) {
        std::string_view kind = in.word();
        if (kind == "end") {
            // Any byte after "end\n" makes at_end false, so trailing data rejects the catalogue.
            in.line_end();
            break;
        }
        if (kind == "env") {
            std::string name = in.string();
            std::string_view how = in.word();
            if (how == "=")
                catalogue.source.environment.emplace_back(std::move(name), in.string());
            else if (how == "unset")
                catalogue.source.environment.emplace_back(std::move(name), std::nullopt);
            else
                return std::nullopt;
        } else if (kind == "path" || kind == "also") {
            // path and also lines share one layout: a string followed by the seven stamp numbers.
            WatchedPath watched;
            watched.path = in.string();
            watched.stamp = read_stamp(in);
            (kind == "path" ? catalogue.source.paths : catalogue.source.also).push_back(std::move(watched));
        } else if (kind == "face") {
            FaceInfo face;
            face.file = in.string();
            face.index = in.number<std::uint32_t>();
            face.weight = in.number<int>();
            face.width = in.number<int>();
            int style = in.number<int>();
            // Only the three FontStyle values 0 to 2 are accepted before the cast.
            if (style < 0 || style > 2)
                return std::nullopt;
            face.style = static_cast<FontStyle>(style);
            face.version = in.number<std::int32_t>();
            std::size_t families = in.number<std::size_t>();
            // The loop stops at the first failed read, so a corrupt, huge count does not keep
            // looping; at_end then rejects the text.
            for (std::size_t i = 0; i < families && in.ok(); ++i) {
                std::string name = in.string();
                std::string language = in.string();
                face.families.push_back({ std::move(name), std::move(language) });
            }
            // Ids are not stored in the text; each face gets its position in the list.
            face.id = static_cast<FaceId>(catalogue.faces.size());
            catalogue.faces.push_back(std::move(face));
        } else {
            return std::nullopt;
        }
        in.line_end();
    }
    if (!in.at_end())
        return std::nullopt;
    return catalogue;
}

// Each kept path is stamped now, in the same order, so operator== compares each stamp with its
// kept counterpart; the version and environment are read afresh.
CatalogueSource current_source(const CatalogueSource& kept)
{
    CatalogueSource now;
    now.fontconfig_version = FcGetVersion();
    now.environment = current_environment();
    for (const auto& watched : kept.paths)
        now.paths.push_back({ watched.path, platform::file_stamp(watched.path) });
    for (const auto& watched : kept.also)
        now.also.push_back({ watched.path, platform::file_stamp(watched.path) });
    return now;
}

// Each "<include" found in the text is handled in turn. The text between the tag's '>' and the
// next "</include>" is trimmed and decoded, then resolved: a leading '~' uses HOME, prefix xdg
// uses XDG_CONFIG_HOME or HOME/.config, an absolute path stays as it is, and a relative name gives
// one target per search folder. For example, "conf.d" with folders /etc/fonts and /a gives
// /etc/fonts/conf.d and /a/conf.d.
std::vector<std::string> include_targets(std::string_view config_text, const std::vector<std::string>& search_folders)
{
    std::vector<std::string> targets;
    constexpr std::string_view OPEN = "<include", CLOSE = "</include>";
    // The next search starts at at + 1, so an element that is skipped is not found again.
    for (std::size_t at = config_text.find(OPEN); at != std::string_view::npos; at = config_text.find(OPEN, at + 1)) {
        std::size_t tag_end = config_text.find('>', at);
        if (tag_end == std::string_view::npos)
            break;
        std::string_view attributes = config_text.substr(at + OPEN.size(), tag_end - at - OPEN.size());
        // "<includes>" or "<include/>" name nothing.
        if (!attributes.empty() && attributes.front() != ' ' && attributes.front() != '\t' && attributes.front() != '\n'
            && attributes.front() != '\r')
            continue;
        if (!attributes.empty() && attributes.back() == '/')
            continue;
        std::size_t close = config_text.find(CLOSE, tag_end);
        // A last element with no closing tag ends the scan.
        if (close == std::string_view::npos)
            break;
        auto name = decode_entities(trim(config_text.substr(tag_end + 1, close - tag_end - 1)));
        if (!name || name->empty())
            continue;
        bool xdg = attributes.find("prefix=\"xdg\"") != std::string_view::npos
            || attributes.find("prefix='xdg'") != std::string_view::npos;
        const char* home = std::getenv("HOME");
        // HOME replaces the '~' as it stands: "~/fonts.conf" with HOME=/home/u becomes
        // /home/u/fonts.conf. Without HOME the element names nothing.
        if (name->front() == '~') {
            if (home)
                targets.push_back(std::string(home) + name->substr(1));
        } else if (xdg) {
            auto config_home = variable("XDG_CONFIG_HOME");
            if (config_home)
                targets.push_back(*config_home + "/" + *name);
            else if (home)
                targets.push_back(std::string(home) + "/.config/" + *name);
        } else if (name->front() == '/') {
            targets.push_back(*name);
        } else {
            for (const auto& folder : search_folders)
                targets.push_back(folder + "/" + *name);
        }
    }
    return targets;
}

// The order is each configuration file, its folder and its include targets, then the configuration
// folders, then the font folders. The set drops empty paths and repeats while keeping the order in
// which paths were first seen.
std::vector<std::string> catalogue_inputs(FcConfig* config)
{
    std::vector<std::string> paths;
    std::set<std::string> seen;
    auto add = [&](const std::string& path) {
        if (!path.empty() && seen.insert(path).second)
            paths.push_back(path);
    };
    const std::vector<std::string> files = strings_of(FcConfigGetConfigFiles(config));
    // A relative include is looked for beside the file that names it, in the folder of the main configuration file
    // and in the folders FONTCONFIG_PATH lists.
    std::vector<std::string> common_folders;
    // The folder of the first listed configuration file is searched for every file's relative
    // includes.
    if (!files.empty())
        common_folders.push_back(fs::path(files.front()).parent_path().string());
    // The value is split at colons and empty entries are skipped: "/a::/b" gives /a and /b, and a
    // trailing colon adds nothing.
    if (auto search = variable("FONTCONFIG_PATH")) {
        std::string_view rest = *search;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            if (colon != 0)
                common_folders.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& file : files) {
        add(file);
        std::string folder = fs::path(file).parent_path().string();
        add(folder);
        auto text = read_small_file(file);
        // A file that cannot be read is still watched, together with its folder, but names no
        // targets.
        if (!text)
            continue;
        std::vector<std::string> search { folder };
        search.insert(search.end(), common_folders.begin(), common_folders.end());
        for (const auto& target : include_targets(*text, search))
            add(target);
    }
    for (const auto& folder : strings_of(FcConfigGetConfigDirs(config)))
        add(folder);
    for (const auto& folder : strings_of(FcConfigGetFontDirs(config)))
        add(folder);
    return paths;
}

// Stamps are taken now, so they describe the files as they were when the catalogue was read from
// fontconfig.
CatalogueSource source_of(const std::vector<std::string>& paths, const std::vector<std::string>& also)
{
    CatalogueSource source;
    source.fontconfig_version = FcGetVersion();
    source.environment = current_environment();
    for (const auto& path : paths)
        source.paths.push_back({ path, platform::file_stamp(path) });
    for (const auto& path : also)
        source.also.push_back({ path, platform::file_stamp(path) });
    return source;
}

// Trailing slashes are trimmed, so "/home/u/" matches "/home/u/x", and a home of "/" matches every
// path. A match needs a '/' right after the prefix, so /home/user2 is not under /home/user. Only
// watched paths that exist count; `also` is not checked.
bool reads_nothing_at_home(const CatalogueSource& source)
{
    std::vector<std::string> homes;
    for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" }) {
        auto value = variable(name);
        if (!value || value->empty())
            continue;
        // The size > 1 test keeps a bare "/" intact.
        while (value->size() > 1 && value->back() == '/')
            value->pop_back();
        homes.push_back(*value);
    }
    auto at_home = [&](const std::string& path) {
        for (const auto& home : homes)
            if (home == "/" || path == home
                || (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/'))
                return true;
        return false;
    };
    for (const auto& watched : source.paths)
        if (watched.stamp.exists && at_home(watched.path))
            return false;
    return true;
}

} // namespace folio::fonts

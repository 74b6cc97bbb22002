/*
 * Turns the command-line arguments into Options. With --convert first, parse_convert reads the
 * options and their values, treats every other word as a path and fails with a short message at
 * the first bad word. Any other first word, --info or not, gives the info command. That command
 * keeps every word not starting with -- as a path and skips the rest, so window options do not
 * become paths. Both fail when no path is left.
 */
#include "options.hpp"

#include "export/picture_export.hpp"

#include <charconv>

namespace folio::cli {

const char* usage_text()
{
    return "usage: folioscope --convert [--to pdf|png|jpg|txt|svg] [--dpi N] [--out DIR] [--overwrite] [--jobs N]\n"
           "                  PATH...\n"
           "       folioscope --info PATH...\n"
           "\n"
           "  --convert   converts every Publisher file named or found in the folders named (subfolders included);\n"
           "              a file named explicitly is converted whatever its extension\n"
           "  --to        pdf (the default), png or jpg (one picture per page), txt (the text), svg (page scenes)\n"
           "  --dpi       resolution of png and jpg pictures, 36 to 600 (default 150)\n"
           "  --out       puts every output in DIR, mirroring the subfolders of a single folder given\n"
           "  --overwrite replaces existing PDF and text files instead of choosing a free name\n"
           "  --jobs      files converted at once (default: one per processor, at most 4)\n"
           "  --info      lists the pages, paper sizes, fonts and pictures of each file\n";
}

namespace {

    std::optional<OutputFormat> read_format(const std::string& word)
    {
        for (auto format :
            { OutputFormat::Pdf, OutputFormat::Png, OutputFormat::Jpg, OutputFormat::Txt, OutputFormat::Svg }) {
            if (word == format_extension(format))
                return format;
        }
        if (word == "jpeg")
            return OutputFormat::Jpg;
        return std::nullopt;
    }

    Result<Options> parse_convert(const std::vector<std::string>& arguments)
    {
        Options options;
        options.command = Command::Convert;
        bool only_paths = false;
        // Starts after --convert.
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::string& word = arguments[i];
            if (word.empty())
                continue;
            // A word not starting with -- is a path, and after a bare -- every word is one, even a
            // word such as --to.
            if (only_paths || word.rfind("--", 0) != 0) {
                options.paths.emplace_back(word);
                continue;
            }
            if (word == "--") {
                only_paths = true;
                continue;
            }
            // Takes the next word as the option's value by advancing i, so that word is not read
            // again as a path or option; gives nothing at the end of the list.
            auto value = [&]() -> std::optional<std::string> {
                if (i + 1 >= arguments.size())
                    return std::nullopt;
                return arguments[++i];
            };
            if (word == "--overwrite") {
                options.overwrite = true;
            } else if (word == "--to") {
                auto format = value();
                if (!format)
                    return fail(std::string("--to needs a format"));
                auto read = read_format(*format);
                if (!read)
                    return fail("unknown format \"" + *format + "\"");
                options.format = *read;
            } else if (word == "--dpi") {
                auto text = value();
                if (!text)
                    return fail(std::string("--dpi needs a number"));
                int dpi = 0;
                auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), dpi);
                // A number too large for int is taken as the maximum, a too negative one as 0,
                // before clamping. The text is never empty here, since from_chars reports an empty
                // string as invalid_argument, not out of range. Trailing characters, as in
                // "150dpi", fail.
                if (error == std::errc::result_out_of_range)
                    dpi = text->front() == '-' ? 0 : output::MAX_PICTURE_DPI;
                else if (error != std::errc() || end != text->data() + text->size())
                    return fail("--dpi needs a whole number, not \"" + *text + "\"");
                options.dpi = output::clamp_picture_dpi(dpi);
            } else if (word == "--jobs") {
                auto text = value();
                unsigned jobs = 0;
                // A missing value gets the same error as a bad one. "-2" fails because unsigned
                // parsing takes no sign, and 0 or more than 64 fail too.
                auto [end, error] = text ? std::from_chars(text->data(), text->data() + text->size(), jobs)
                                         : std::from_chars_result { nullptr, std::errc::invalid_argument };
                if (!text || error != std::errc() || end != text->data() + text->size() || jobs == 0 || jobs > 64)
                    return fail(std::string("--jobs needs a number from 1 to 64"));
                options.jobs = jobs;
            } else if (word == "--out") {
                auto folder = value();
                // An empty folder name is refused like a missing one.
                if (!folder || folder->empty())
                    return fail(std::string("--out needs a folder"));
                options.out = std::filesystem::path(*folder);
            } else {
                // An unknown option stops the parse rather than being skipped.
                return fail("unknown option " + word);
            }
        }
        if (options.paths.empty())
            return fail(std::string("no file or folder to convert"));
        return options;
    }

} // namespace

Result<Options> parse_options(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return fail(std::string("nothing to do"));
    if (arguments.front() == "--convert")
        return parse_convert(arguments);

    Options options;
    options.command = Command::Info;
    // Without --info first, the scan starts at the first word, so ["a.pub"] gives the info command
    // with the path a.pub.
    bool explicit_info = arguments.front() == "--info";
    for (std::size_t i = explicit_info ? 1 : 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--theme" || word == "--shots") {
            ++i; // the word after them is not a path
            continue;
        }
        // Other -- words are dropped without their values: ["--foo", "x.pub"] keeps x.pub as a
        // path, while ["--theme", "dark", "b.pub"] keeps only b.pub.
        if (word.empty() || word.rfind("--", 0) == 0)
            continue;
        options.paths.emplace_back(word);
    }
    if (options.paths.empty())
        return fail(std::string("no file or folder named"));
    return options;
}

} // namespace folio::cli

/*
 * Turns the window's argument list into WindowArguments in one pass. `--theme` and `--shots` each
 * take the following word with them, `--scale=` carries its value in the same word, and any other
 * word that is not empty and does not begin with "--" is a path.
 */
#include "app/start_up.hpp"

#include <charconv>

namespace folio::app {

WindowArguments parse_window_arguments(const std::vector<std::string>& arguments)
{
    WindowArguments parsed;
    bool theme_seen = false, shots_seen = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        bool has_next = i + 1 < arguments.size();
        if (word == "--theme") {
            // A repeated `--theme` still swallows its value, so that value never becomes a path. A
            // value such as `--theme blue` leaves the desktop's scheme in place.
            if (!theme_seen && has_next) {
                if (arguments[i + 1] == "light")
                    parsed.scheme = theme::Scheme::Light;
                else if (arguments[i + 1] == "dark")
                    parsed.scheme = theme::Scheme::Dark;
            }
            theme_seen = true;
            // When the flag is the last word, this steps past the end and the loop stops;
            // `--shots` alone sets nothing.
            ++i;
            continue;
        }
        if (word == "--shots") {
            if (!shots_seen && has_next && !arguments[i + 1].empty())
                parsed.shots = std::filesystem::path(arguments[i + 1]);
            shots_seen = true;
            ++i;
            continue;
        }
        if (word.rfind("--scale=", 0) == 0) {
            // A developer option of the screenshot mode, one word so that it never takes a path with it.
            float scale = 0;
            // 8 is the length of "--scale=".
            const char* begin = word.data() + 8;
            const char* end = word.data() + word.size();
            auto [stop, error] = std::from_chars(begin, end, scale);
            // `stop == end` refuses trailing text such as "2x"; values such as 0.5 or 5 are out of
            // range and leave the scale at 1.
            if (error == std::errc() && stop == end && scale >= 1 && scale <= 4)
                parsed.shots_scale = scale;
            continue;
        }
        if (word.empty() || word.rfind("--", 0) == 0)
            continue;
        parsed.paths.emplace_back(word);
    }
    return parsed;
}

} // namespace folio::app

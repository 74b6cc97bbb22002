/*
 * Lists, for each Publisher file gathered from the named paths, its page count and first page
 * size, then one line per page, then its fonts. The font list holds the names the recorded drawing
 * events ask for, in order of first use, followed by the names the loaded pages report as
 * replaced. Each name is resolved through the shared font context. Across files, a map keeps each
 * distinct name's first match, and a closing line counts those matches by kind. The status becomes
 * 1 once any file fails to load; finding no file at all gives 0.
 */
#include "bridge/bridge.h"
#include "convert.hpp"
#include "export/batch.hpp"
#include "export/page_facts.hpp"
#include "fonts/font_resolver.hpp"
#include "fonts/system_fonts.hpp"
#include "pubdoc/event_stream.hpp"
#include "pubdoc/loader.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace folio::cli {

namespace fs = std::filesystem;

namespace {

    // The font names a file's text asks for, in order of first use, from its recorded drawing calls.
    std::vector<std::string> requested_fonts(const fs::path& path)
    {
        std::vector<std::string> names;
        std::ifstream in(path, std::ios::binary);
        // Reads the file a second time, apart from load_publication; a file that cannot be opened
        // gives no bytes and so an empty list, as does a failure to record its events.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EventBuffer* buffer = nullptr;
        if (bytes.empty() || bridge_record_events(bytes.data(), bytes.size(), &buffer) != BRIDGE_OK)
            return names;
        std::uint64_t length = 0;
        const std::uint8_t* json = bridge_events_bytes(buffer, &length);
        auto events = pubdoc::read_event_stream(std::string_view(reinterpret_cast<const char*>(json), length));
        // The buffer is freed only after read_event_stream has gone over the bytes that json
        // points into.
        bridge_events_free(buffer);
        if (!events)
            return names;
        std::set<std::string> seen;
        // Each event is checked for both keys, style:font-name first, and a name enters the list
        // only on first sight: events {style Arial} then {fo Arial, style Times} give [Arial,
        // Times].
        for (const auto& event : *events) {
            for (const char* key : { "style:font-name", "fo:font-name" }) {
                const pubdoc::Value* value = event.p.find(key);
                const std::string* name = value ? value->string() : nullptr;
                if (name && !name->empty() && seen.insert(*name).second)
                    names.push_back(*name);
            }
        }
        return names;
    }

    // Any value besides the first three, Fallback included, gives "fallback".
    const char* match_text(fonts::FontMatch match)
    {
        switch (match) {
        case fonts::FontMatch::SameFamily:
            return "same family";
        case fonts::FontMatch::MetricCompatible:
            return "metric-compatible";
        case fonts::FontMatch::SameStyleClass:
            return "same style class";
        case fonts::FontMatch::Fallback:
            break;
        }
        return "fallback";
    }

    std::string size_in_points(const pubdoc::Page& page)
    {
        char text[64];
        // %g drops needless digits: a 612 by 792 page prints "612 × 792 pt".
        std::snprintf(text, sizeof text, "%g \u00d7 %g pt", double(page.width), double(page.height));
        return text;
    }

} // namespace

int run_info(const Options& options, fonts::FontContext& fonts)
{
    auto collected = output::collect_publisher_files(options.paths, output::NamedFiles::Any);
    if (collected.files.empty()) {
        std::fprintf(stderr, "There are no Publisher (.pub) files in this folder or the folders inside it.\n");
        return 0;
    }

    int status = 0;
    // How each distinct font name of the run is stood in for, counted once per name.
    std::map<std::string, fonts::FontMatch> matches;
    // Indexed by the FontMatch value itself; the summary reads slots 0 to 3 as same family,
    // metric-compatible, same style class and fallback, so it relies on that order of the
    // enumeration.
    std::array<std::size_t, 4> match_counts {};
    for (const fs::path& file : collected.files) {
        std::printf("%s\n", output::shown_name(file, collected.name_base).c_str());
        // Each file is looked at once and let go.
        auto loaded = pubdoc::load_publication(file, fonts, {}, {}, pubdoc::PictureKeeping::Pixels);
        // A failing file is reported in place and the run goes on with the next one.
        if (!loaded) {
            std::printf("  Failed: %s\n", loaded.error().message().c_str());
            status = 1;
            continue;
        }
        const pubdoc::Document& document = **loaded;
        const auto& first = document.pages.front();
        std::printf("  %s \u00b7 %s\n", output::page_count_text(document.pages.size()).c_str(),
            output::paper_size_text(first.width, first.height).c_str());

        std::vector<std::string> replaced;
        for (std::size_t i = 0; i < document.pages.size(); ++i) {
            const auto& page = document.pages[i];
            std::string line = "  Page " + std::to_string(i + 1) + ": "
                + output::paper_size_text(page.width, page.height) + " (" + size_in_points(page) + ")";
            if (page.unshown_pictures == 1)
                line += ", 1 picture cannot be shown";
            else if (page.unshown_pictures > 1)
                line += ", " + std::to_string(page.unshown_pictures) + " pictures cannot be shown";
            std::printf("%s\n", line.c_str());
            // Replaced names from all pages, without repeats, in first-seen order.
            for (const auto& name : page.replaced_fonts)
                if (std::find(replaced.begin(), replaced.end(), name) == replaced.end())
                    replaced.push_back(name);
        }

        auto names = requested_fonts(file);
        // Replaced names the events never asked for go after the requested ones.
        for (const auto& name : replaced)
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        if (!names.empty()) {
            std::printf("  Fonts:\n");
            for (const auto& name : names) {
                std::string line = "    " + name;
                bool is_replaced = std::find(replaced.begin(), replaced.end(), name) != replaced.end();
                fonts::FontResolver resolver(fonts);
                // A name that does not resolve is printed bare and left out of the summary counts.
                if (auto resolved = fonts::resolve_font(resolver, name, false, false)) {
                    line += " \u2192 " + resolved->family + ", " + match_text(resolved->match);
                    // A name is marked replaced when a page reported it or the resolver
                    // substituted it.
                    is_replaced = is_replaced || resolved->substituted;
                    // Only a name's first resolution in the whole run is counted, so a font used
                    // by three files adds one, with the match it got first.
                    if (matches.emplace(name, resolved->match).second)
                        ++match_counts[static_cast<std::size_t>(resolved->match)];
                }
                if (is_replaced)
                    line += " (replaced)";
                std::printf("%s\n", line.c_str());
            }
        }
    }
    if (!matches.empty()) {
        std::printf(
            "Fonts asked for: %zu; same family %zu, metric-compatible %zu, same style class %zu, fallback %zu\n",
            matches.size(), match_counts[0], match_counts[1], match_counts[2], match_counts[3]);
    }
    return status;
}

} // namespace folio::cli

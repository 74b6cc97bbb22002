/*
 * Reads a releases JSON document and picks the newest signed package for this architecture.
 * Entries are filtered one by one while the best candidate so far is kept, so their order in the
 * document only matters for equal versions, where the first wins.
 */
#include "update/feed.hpp"

#include <simdjson.h>

namespace folio::update {

std::string package_file_name(const Version& version, std::string_view arch)
{
    return "folioscope-" + version.text() + "-linux-" + std::string(arch) + ".tar.gz";
}

Result<std::optional<Release>> newest_release(std::string_view json, const Version& installed, std::string_view arch)
{
    simdjson::dom::parser parser;
    // simdjson needs padding after the input, so the text is copied into a padded buffer first.
    simdjson::padded_string padded(json);
    simdjson::dom::array releases;
    if (parser.parse(padded).get_array().get(releases) != simdjson::SUCCESS)
        return fail(std::string("the feed is not a list of releases"));
    std::optional<Release> best;
    for (simdjson::dom::element entry : releases) {
        std::string_view tag;
        if (entry["tag_name"].get_string().get(tag) != simdjson::SUCCESS)
            continue;
        auto flag = [&](const char* key) {
            bool value = false;
            // A missing or non-boolean flag counts as false.
            return entry[key].get_bool().get(value) == simdjson::SUCCESS && value;
        };
        bool draft = flag("draft"), prerelease = flag("prerelease");
        auto version = Version::parse(tag);
        if (draft || prerelease || !version || *version <= installed || (best && *version <= best->version))
            continue;
        Release release { *version, package_file_name(*version, arch), {}, {} };
        const std::string signature_name = release.package_name + ".minisig";
        simdjson::dom::array assets;
        if (entry["assets"].get_array().get(assets) != simdjson::SUCCESS)
            continue;
        for (simdjson::dom::element asset : assets) {
            std::string_view name, url;
            if (asset["name"].get_string().get(name) != simdjson::SUCCESS
                || asset["browser_download_url"].get_string().get(url) != simdjson::SUCCESS)
                continue;
            if (name == release.package_name)
                release.package_url = url;
            else if (name == signature_name)
                release.signature_url = url;
        }
        // A newer release missing either asset leaves best unchanged, so an older complete one can
        // still win: with 1.0.0 installed, 1.2.0 lacking its .minisig and 1.1.0 complete, 1.1.0 is
        // returned.
        if (!release.package_url.empty() && !release.signature_url.empty())
            best = std::move(release);
    }
    return best;
}

} // namespace folio::update

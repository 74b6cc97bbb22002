#pragma once

#include "fonts/font_database.hpp"
#include "platform/file_stamp.hpp"

#include <fontconfig/fontconfig.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The installed faces as fontconfig listed them, kept in a file between runs together with everything that
// fontconfig's answer depends on: its version, the environment variables it reads, and the stamps of its
// configuration files, of the places their includes name (present or not) and of every font folder. Reading
// fontconfig's configuration costs more than the rest of a small conversion's start; the kept catalogue is used only
// while every one of those is as it was, so a font or a configuration file added, removed or changed makes the next
// run ask fontconfig again. Font folders are judged as fontconfig judges its own caches: by the folders' stamps.
namespace folio::fonts {

struct WatchedPath {
    std::string path;
    platform::FileStamp stamp;
    bool operator==(const WatchedPath&) const = default;
};

// What a catalogue was read from.
struct CatalogueSource {
    int fontconfig_version = 0;
    // The variables fontconfig reads to find its files, with their values (nothing when unset).
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    std::vector<WatchedPath> paths; // what fontconfig read or would read
    std::vector<WatchedPath> also; // the caller's own files (the program)
    bool operator==(const CatalogueSource&) const = default;
};

struct KeptCatalogue {
    CatalogueSource source;
    std::vector<FaceInfo> faces; // in database order
};

// The catalogue as the text of its file.
std::string catalogue_text(const KeptCatalogue& catalogue);

// The catalogue a file's text holds; nothing when the text is not one whole catalogue of this format (damaged,
// cut short, or written by a program that kept other things).
std::optional<KeptCatalogue> read_catalogue_text(std::string_view text);

// The source as it is now for the same paths as `kept`: the fontconfig library in use, the environment now and each
// path's stamp now. Equal to `kept` exactly when nothing fontconfig reads has changed since.
CatalogueSource current_source(const CatalogueSource& kept);

// The paths `config`'s fonts depend on: its configuration files and their folders, every place an include element
// of those files names (whether or not something is there now), the configuration folders and the font folders
// (the configured ones, present or not, and those found inside them); each once, in that order.
std::vector<std::string> catalogue_inputs(FcConfig* config);

// The source for a catalogue just read from a configuration: the current stamps of `paths` and `also`.
CatalogueSource source_of(const std::vector<std::string>& paths, const std::vector<std::string>& also);

// True when none of fontconfig's inputs in `source` that lie in the user's own folders (the home folder and the
// folders XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME name) exists: fontconfig then reads the same files
// whether it is told to leave the home folder alone or not, and finds the same fonts.
bool reads_nothing_at_home(const CatalogueSource& source);

// The places an include element's text can name, as fontconfig looks for them: "~/" under the home folder, prefix
// "xdg" under the user's configuration folder, an absolute path as it stands, and a relative one in each of
// `search_folders`. Entities are decoded; an element whose text cannot be decoded names nothing.
std::vector<std::string> include_targets(std::string_view config_text, const std::vector<std::string>& search_folders);

} // namespace folio::fonts

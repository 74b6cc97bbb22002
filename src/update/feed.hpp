#pragma once

#include "core/result.hpp"
#include "update/version.hpp"

#include <string>
#include <string_view>

// The update feed: the releases of one repository on a code-hosting service, as its JSON releases document (an
// array of releases, each with "tag_name", "draft", "prerelease" and "assets", each asset with "name" and
// "browser_download_url").
namespace folio::update {

struct Release {
    Version version;
    std::string package_name; // folioscope-VERSION-linux-ARCH.tar.gz
    std::string package_url;
    std::string signature_url; // the package's minisign signature
};

// The package file name of a version for an architecture.
std::string package_file_name(const Version& version, std::string_view arch);

// The newest release newer than `installed` that offers a package for `arch` together with its signature
// (drafts, pre-releases and tags that are not plain versions are passed over). Nothing when there is none; fails
// when the document cannot be read.
Result<std::optional<Release>> newest_release(std::string_view json, const Version& installed, std::string_view arch);

} // namespace folio::update

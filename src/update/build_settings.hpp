#pragma once

#include <string_view>

// What a build fixes: its version and where it looks for updates. Set with the CMake cache variables
// FOLIO_UPDATE_FEED_URL and FOLIO_UPDATE_PUBLIC_KEY; the version is the CMake project version.
namespace folio::update {

// "0.1.0"; empty only for a build without a version.
std::string_view build_version();

// The address of the releases document; empty when the build looks for no updates.
std::string_view update_feed_url();

// The minisign public key every package must be signed with; empty when the build accepts no package.
std::string_view update_public_key();

} // namespace folio::update

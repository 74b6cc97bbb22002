#pragma once

#include <string>
#include <vector>

namespace folio::cli {

// `--thumbnail SIZE INPUT OUTPUT`, the file managers' thumbnailer: draws the first page of INPUT (a path or a
// file:// URI) onto white, its longer side SIZE pixels, and writes it as the PNG file OUTPUT. Writes nothing else:
// no settings, no font cache, no temporary file. Returns 0, or 1 with no OUTPUT when the file cannot be read or
// drawn (2 for a usage error).
int run_thumbnail(const std::vector<std::string>& arguments);

} // namespace folio::cli

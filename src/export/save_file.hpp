#pragma once

#include "core/result.hpp"
#include "platform/file_system.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace folio::output {

// The file a save writes first: the target with its extension replaced by "tmp-folioscope", in the same folder.
// The extension is what follows the last dot of the file name unless that dot starts the name; a name without
// one gets ".tmp-folioscope" appended. A target that already ends in ".tmp-folioscope" gets a second one, so that
// the temporary file is never the target itself.
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Writes `bytes` to `target` so that the target is either the old file or the complete new one: the bytes go to
// the temporary file, which is flushed to disk and then renamed over the target. Saves that share a temporary name
// at the same time (news.pdf and news.txt) each get their own file. On failure the temporary file is removed and
// the text of `io_error_text` is returned. Safe on any thread.
Result<void> save_file(const std::filesystem::path& target, std::string_view bytes);

// The sentence shown for a file-system error.
std::string io_error_text(const platform::IoError& error);

} // namespace folio::output

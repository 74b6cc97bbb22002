#pragma once

#include "core/result.hpp"
#include "pubdoc/document.hpp"

#include <functional>
#include <string>

namespace folio::app {

// Puts UTF-8 text on the system clipboard, or fails with the system's description of the failure.
using ClipboardWriter = std::function<Result<void>(const std::string& text)>;

// The clipboard of the window, through GLFW. On X11 the window owns the selection: the text can be pasted while
// Folioscope runs and its events are handled; once it closes the text is gone unless a clipboard manager took it.
Result<void> write_window_clipboard(const std::string& text);

// Puts all the text of the document (with a heading per page when there are several) on the clipboard. Fails with
// "The text could not be copied: " and the writer's description.
Result<void> copy_all_text(const pubdoc::Document& document, const ClipboardWriter& write = write_window_clipboard);

} // namespace folio::app

#include "app/clipboard.hpp"

#include "export/text_export.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace folio::app {

Result<void> write_window_clipboard(const std::string& text)
{
    // GLFW reports failures through its error state, not a return value: clear it, write, and look again.
    glfwGetError(nullptr);
    ImGui::SetClipboardText(text.c_str());
    const char* description = nullptr;
    if (glfwGetError(&description) != GLFW_NO_ERROR)
        return fail(std::string(description ? description : "The clipboard is busy."));
    return {};
}

Result<void> copy_all_text(const pubdoc::Document& document, const ClipboardWriter& write)
{
    auto written = write(output::document_text(document.pages));
    if (!written)
        return fail("The text could not be copied: " + written.error());
    return {};
}

} // namespace folio::app

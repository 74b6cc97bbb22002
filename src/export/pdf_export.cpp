#include "export/pdf_export.hpp"

#include "export/pdf_images.hpp"
#include "export/save_file.hpp"

#include <vector>

namespace folio::output {

Result<void> export_pdf(std::span<const pubdoc::Page> pages, const std::filesystem::path& target,
    const ScenePainter& paint, pictures::RunPictures* run)
{
    std::vector<PdfPageSize> sizes;
    sizes.reserve(pages.size());
    for (const auto& page : pages)
        sizes.push_back({ page.width, page.height });
    PreparedStandIns prepared(pages, WorkerBudget::process(), run);
    auto bytes = build_pdf(
        sizes,
        [&](cairo_t* cr, std::size_t index) {
            prepared.attach(cairo_get_target(cr));
            return paint(cr, pages[index]);
        },
        pdf_title(target));
    if (!bytes)
        return fail(bytes.error());
    return save_file(target, *bytes);
}

} // namespace folio::output

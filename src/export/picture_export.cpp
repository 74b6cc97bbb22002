#include "export/picture_export.hpp"

#include "export/save_file.hpp"

namespace folio::output {

PictureJob make_picture_job(std::shared_ptr<const pubdoc::Document> document,
    const std::filesystem::path& document_path, const std::filesystem::path& folder,
    std::optional<std::size_t> only_page, const std::string& picture_format, int picture_dpi)
{
    PictureJob job;
    job.format = picture_format == "jpg" ? PictureFormat::Jpeg : PictureFormat::Png;
    job.dpi = float(clamp_picture_dpi(picture_dpi));
    std::size_t page_count = document ? document->pages.size() : 0;
    std::string base = picture_base_name(document_path);
    auto add = [&](std::size_t index) {
        job.page_indices.push_back(index);
        job.targets.push_back(folder / picture_file_name(base, index, page_count, job.format));
    };
    if (only_page) {
        if (*only_page < page_count)
            add(*only_page);
    } else {
        for (std::size_t index = 0; index < page_count; ++index)
            add(index);
    }
    job.document = std::move(document);
    return job;
}

Result<std::filesystem::path> export_pictures(const PictureJob& job, const PageRasteriser& rasterise)
{
    if (!job.document || job.page_indices.size() != job.targets.size())
        return fail(std::string("bad image size"));
    for (std::size_t i = 0; i < job.page_indices.size(); ++i) {
        std::size_t index = job.page_indices[i];
        if (index >= job.document->pages.size())
            return fail(std::string("bad image size"));
        const pubdoc::Page& page = job.document->pages[index];
        auto raster = rasterise(page, effective_dpi(job.dpi, page.width, page.height));
        if (!raster)
            return fail(raster.error());
        if (raster->pixels.size() < std::uint64_t(raster->width) * raster->height * 4)
            return fail(std::string("bad image size"));
        auto encoded = encode_picture(*raster, job.format);
        if (!encoded)
            return fail(encoded.error());
        raster->pixels = {}; // the pixels are not needed while the file is written
        if (auto saved = save_file(job.targets[i], *encoded); !saved)
            return fail(saved.error());
        if (job.progress)
            job.progress->fetch_add(1);
        if (job.on_progress)
            job.on_progress();
    }
    if (job.targets.empty())
        return std::filesystem::path();
    return job.targets.front();
}

} // namespace folio::output

#include "export/conversion.hpp"

#include "export/page_drawing.hpp"
#include "export/pdf_export.hpp"
#include "export/picture_export.hpp"
#include "export/save_file.hpp"
#include "export/text_export.hpp"
#include "pubdoc/loader.hpp"

namespace folio::output {

namespace {

    // Writes one loaded document in the chosen format; per-page formats name their files after `source` beside
    // `target`.
    Result<void> write_document(const ConversionSettings& settings, const renderer::TextShaper* text,
        const fs::path& source, const std::shared_ptr<const pubdoc::Document>& shared, const fs::path& target,
        pictures::RunPictures* run)
    {
        const pubdoc::Document& document = *shared;
        switch (settings.format) {
        case OutputFormat::Pdf:
            return export_pdf(document.pages, target, vector_painter(text), run);
        case OutputFormat::Txt:
            return save_text(document, target);
        case OutputFormat::Png:
        case OutputFormat::Jpg: {
            PictureJob job;
            job.document = shared;
            job.dpi = settings.dpi;
            job.format = settings.format == OutputFormat::Jpg ? PictureFormat::Jpeg : PictureFormat::Png;
            std::string base = picture_base_name(source);
            for (std::size_t i = 0; i < document.pages.size(); ++i) {
                job.page_indices.push_back(i);
                job.targets.push_back(target.parent_path()
                    / page_file_name(base, i, document.pages.size(), picture_extension(job.format)));
            }
            auto saved = export_pictures(job, pixel_rasteriser(text));
            if (!saved)
                return fail(saved.error());
            return {};
        }
        case OutputFormat::Svg: {
            std::string base = picture_base_name(source);
            for (std::size_t i = 0; i < document.pages.size(); ++i) {
                auto path = target.parent_path() / page_file_name(base, i, document.pages.size(), "svg");
                if (auto saved = save_file(path, pubdoc::standalone_svg(document.pages[i].scene)); !saved)
                    return saved;
            }
            return {};
        }
        }
        return {};
    }

} // namespace

const char* format_extension(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Pdf:
        return "pdf";
    case OutputFormat::Png:
        return "png";
    case OutputFormat::Jpg:
        return "jpg";
    case OutputFormat::Txt:
        return "txt";
    case OutputFormat::Svg:
        return "svg";
    }
    return "pdf";
}

bool writes_pages(OutputFormat format)
{
    return format == OutputFormat::Png || format == OutputFormat::Jpg || format == OutputFormat::Svg;
}

FileLoader conversion_loader(const ConversionSettings& settings, std::shared_ptr<fonts::FontContext> fonts,
    std::shared_ptr<const renderer::TextShaper> text, CancelToken interrupt)
{
    // Shared by the files of the run, on every worker.
    std::shared_ptr<pictures::RunPictures> run;
    if (settings.shared_pictures == SharedPictures::Yes)
        run = std::make_shared<pictures::RunPictures>();
    return [settings, fonts = std::move(fonts), text = std::move(text), interrupt = std::move(interrupt),
               run = std::move(run)](const fs::path& source) -> Result<LoadedFile> {
        // The document is drawn once and let go: pictures drawn while loading keep their pixels for that, so that
        // nothing encodes them as PNG and decodes them again. A page scene written as SVG needs the PNGs anyway.
        const auto keeping
            = settings.format == OutputFormat::Svg ? pubdoc::PictureKeeping::Png : pubdoc::PictureKeeping::Pixels;
        auto loaded = pubdoc::load_publication(source, *fonts, interrupt, {}, keeping, run.get());
        if (!loaded)
            return fail(loaded.error().message());
        std::shared_ptr<const pubdoc::Document> document = *loaded;
        LoadedFile file;
        file.page_count = document->pages.size();
        file.write = [settings, fonts, text, source, document, run](const fs::path& target) {
            auto written = write_document(settings, text.get(), source, document, target, run.get());
            // The font pages this file read are not kept for the files after it: each file reads again only the
            // pages of the fonts it uses, where a run over many files would otherwise keep every page of every
            // font any of them used resident to its end.
            fonts->release_font_pages();
            return written;
        };
        return file;
    };
}

} // namespace folio::output

#include "convert.hpp"

#include "export/batch.hpp"
#include "export/page_drawing.hpp"
#include "export/page_facts.hpp"
#include "export/pdf_export.hpp"
#include "export/picture_export.hpp"
#include "export/save_file.hpp"
#include "export/text_export.hpp"
#include "fonts/system_fonts.hpp"
#include "pubdoc/loader.hpp"
#include "renderer/glyph_shaper.hpp"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace folio::cli {

namespace fs = std::filesystem;
using output::FileStatus;

namespace {

    // Progress on the standard error stream: one line per finished file and, on a terminal, a bar kept on the last
    // line while files convert.
    class Progress {
    public:
        Progress(std::size_t total)
            : m_total(total)
            , m_terminal(::isatty(STDERR_FILENO) == 1)
        {
        }

        void converting(const std::string& name)
        {
            if (!m_terminal)
                return;
            m_current = name;
            draw_bar();
        }

        void finished(const std::string& name, const FileStatus& status)
        {
            ++m_finished;
            clear_bar();
            std::string line = "[" + std::to_string(m_finished) + "/" + std::to_string(m_total) + "] " + name + ": ";
            if (status.kind == FileStatus::Kind::Done)
                line += "Done \u00b7 " + output::page_count_text(status.pages);
            else
                line += "Failed: " + status.reason;
            std::fprintf(stderr, "%s\n", line.c_str());
        }

        void end() { clear_bar(); }

    private:
        void draw_bar()
        {
            constexpr int WIDTH = 30;
            int filled = m_total ? int(WIDTH * m_finished / m_total) : WIDTH;
            std::string bar(std::size_t(filled), '#');
            bar.append(std::size_t(WIDTH - filled), '-');
            std::string name = m_current;
            if (name.size() > 40) {
                // Keep the end of the name, starting at a character, not inside one.
                std::size_t start = name.size() - 39;
                while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80)
                    ++start;
                name = "\u2026" + name.substr(start);
            }
            std::fprintf(stderr, "\r\033[K[%s] %zu/%zu %s", bar.c_str(), m_finished, m_total, name.c_str());
            std::fflush(stderr);
            m_bar_shown = true;
        }
        void clear_bar()
        {
            if (m_bar_shown)
                std::fprintf(stderr, "\r\033[K");
            m_bar_shown = false;
        }

        std::size_t m_total;
        std::size_t m_finished = 0;
        bool m_terminal;
        bool m_bar_shown = false;
        std::string m_current;
    };

    // How one loaded document is written for the chosen format.
    Result<void> write_document(const Options& options, const renderer::TextShaper& text, const fs::path& source,
        const std::shared_ptr<const pubdoc::Document>& shared, const fs::path& target)
    {
        const pubdoc::Document& document = *shared;
        switch (options.format) {
        case OutputFormat::Pdf:
            return output::export_pdf(document.pages, target, output::vector_painter(&text));
        case OutputFormat::Txt:
            return output::save_text(document, target);
        case OutputFormat::Png:
        case OutputFormat::Jpg: {
            output::PictureJob job;
            job.document = shared;
            job.dpi = float(options.dpi);
            job.format = options.format == OutputFormat::Jpg ? output::PictureFormat::Jpeg : output::PictureFormat::Png;
            std::string base = output::picture_base_name(source);
            for (std::size_t i = 0; i < document.pages.size(); ++i) {
                job.page_indices.push_back(i);
                job.targets.push_back(target.parent_path()
                    / output::page_file_name(base, i, document.pages.size(), output::picture_extension(job.format)));
            }
            auto saved = output::export_pictures(job, output::pixel_rasteriser(&text));
            if (!saved)
                return fail(saved.error());
            return {};
        }
        case OutputFormat::Svg: {
            std::string base = output::picture_base_name(source);
            for (std::size_t i = 0; i < document.pages.size(); ++i) {
                auto path = target.parent_path() / output::page_file_name(base, i, document.pages.size(), "svg");
                if (auto saved = output::save_file(path, document.pages[i].scene.svg); !saved)
                    return saved;
            }
            return {};
        }
        }
        return {};
    }

} // namespace

std::shared_ptr<fonts::FontContext> make_font_context()
{
    auto database = fonts::build_system_font_database();
    if (!database)
        database = std::make_shared<const fonts::FontDatabase>(std::vector<fonts::FaceInfo> {});
    return std::make_shared<fonts::FontContext>(std::move(database));
}

int run_convert(const Options& options, const std::shared_ptr<fonts::FontContext>& fonts)
{
    renderer::GlyphShaper text(fonts);
    auto collected = output::collect_publisher_files(options.paths, output::NamedFiles::Any);
    if (collected.files.empty()) {
        std::fprintf(stderr, "There are no Publisher (.pub) files in this folder or the folders inside it.\n");
        return 0;
    }

    const char* extension = format_extension(options.format);
    std::vector<output::BatchItem> items;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < collected.files.size(); ++i) {
        const fs::path& file = collected.files[i];
        items.push_back({ i, file, output::output_target(file, extension, options.out, collected.source_folder) });
        names.push_back(output::shown_name(file, collected.name_base));
    }

    // Pictures and page scenes follow the picture naming and replace files of the same name, as picture export
    // does; a PDF or a text file takes a free name unless told to overwrite.
    bool per_page = options.format == OutputFormat::Png || options.format == OutputFormat::Jpg
        || options.format == OutputFormat::Svg;
    auto overwrite = options.overwrite || per_page ? output::Overwrite::Yes : output::Overwrite::No;

    output::FileLoader load = [&](const fs::path& source) -> Result<output::LoadedFile> {
        auto loaded = pubdoc::load_publication(source, *fonts);
        if (!loaded)
            return fail(loaded.error().message());
        std::shared_ptr<const pubdoc::Document> document = *loaded;
        output::LoadedFile file;
        file.page_count = document->pages.size();
        file.write = [&options, &text, source, document](
                         const fs::path& target) { return write_document(options, text, source, document, target); };
        return file;
    };

    std::vector<FileStatus> statuses(items.size());
    Progress progress(items.size());
    std::atomic<bool> stop = false;
    output::run_batch(
        items, load,
        [&](output::BatchMessage message) {
            statuses[message.index] = message.status;
            if (message.status.kind == FileStatus::Kind::Converting)
                progress.converting(names[message.index]);
            else
                progress.finished(names[message.index], message.status);
            return true;
        },
        stop, overwrite);
    progress.end();

    auto counts = output::count_statuses(statuses);
    std::fprintf(stderr, "%s\n", output::progress_text(counts).c_str());
    if (counts.failed > 0)
        std::fprintf(stderr, "%s\n", output::failures_text(counts).c_str());
    return counts.done == counts.total ? 0 : 1;
}

} // namespace folio::cli

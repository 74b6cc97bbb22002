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
#include <atomic>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace folio::cli {

namespace fs = std::filesystem;
using output::FileStatus;

namespace {

    // Progress on the standard error stream: one line per file, in the order of the list whatever order the files
    // finish in, and, on a terminal, a bar kept on the last line while files convert.
    class Progress {
    public:
        explicit Progress(std::vector<std::string> names)
            : m_names(std::move(names))
            , m_done(m_names.size())
            , m_terminal(::isatty(STDERR_FILENO) == 1)
        {
        }

        void converting(std::size_t index)
        {
            if (!m_terminal)
                return;
            m_current = m_names[index];
            draw_bar();
        }

        void finished(std::size_t index, const FileStatus& status)
        {
            ++m_finished;
            m_done[index] = status;
            clear_bar();
            while (m_printed < m_names.size() && m_done[m_printed]) {
                const FileStatus& done = *m_done[m_printed];
                std::string line = "[" + std::to_string(m_printed + 1) + "/" + std::to_string(m_names.size()) + "] "
                    + m_names[m_printed] + ": ";
                if (done.kind == FileStatus::Kind::Done)
                    line += "Done \u00b7 " + output::page_count_text(done.pages);
                else
                    line += "Failed: " + done.reason;
                std::fprintf(stderr, "%s\n", line.c_str());
                ++m_printed;
            }
            if (m_terminal && m_finished < m_names.size())
                draw_bar();
        }

        void end() { clear_bar(); }

    private:
        void draw_bar()
        {
            constexpr int WIDTH = 30;
            const std::size_t total = m_names.size();
            int filled = total ? int(WIDTH * m_finished / total) : WIDTH;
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
            std::fprintf(stderr, "\r\033[K[%s] %zu/%zu %s", bar.c_str(), m_finished, total, name.c_str());
            std::fflush(stderr);
            m_bar_shown = true;
        }
        void clear_bar()
        {
            if (m_bar_shown)
                std::fprintf(stderr, "\r\033[K");
            m_bar_shown = false;
        }

        std::vector<std::string> m_names;
        std::vector<std::optional<FileStatus>> m_done;
        std::size_t m_finished = 0;
        std::size_t m_printed = 0;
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
    bool free_names = !options.overwrite && !per_page;

    // Files convert on several threads at once. A free name is chosen and held while its file is written, so that
    // two files never pick the same one.
    std::mutex claims_mutex;
    std::set<fs::path> claimed;
    auto claim_free_name = [&](const fs::path& target) {
        std::lock_guard lock(claims_mutex);
        fs::path name = output::free_target(target, [&](const fs::path& candidate) {
            std::error_code ec;
            return claimed.count(candidate) > 0 || fs::exists(fs::symlink_status(candidate, ec));
        });
        claimed.insert(name);
        return name;
    };
    auto release_name = [&](const fs::path& name) {
        std::lock_guard lock(claims_mutex);
        claimed.erase(name);
    };

    // Reading is done one file at a time: the parser library and the picture converters below it keep state of their
    // own (libmspub formats dates with localtime) that is not known to be safe on several threads at once. Drawing
    // and writing, the larger part of the work, run side by side.
    std::mutex load_mutex;
    output::FileLoader load = [&](const fs::path& source) -> Result<output::LoadedFile> {
        std::unique_lock load_lock(load_mutex);
        auto loaded = pubdoc::load_publication(source, *fonts);
        load_lock.unlock();
        // Loading frees large buffers (drawn metafiles, the event stream) that the allocator would otherwise keep
        // for later; giving them back keeps the peak of a run near that of its largest file.
        ::malloc_trim(0);
        if (!loaded)
            return fail(loaded.error().message());
        std::shared_ptr<const pubdoc::Document> document = *loaded;
        output::LoadedFile file;
        file.page_count = document->pages.size();
        file.write = [&, source, document](const fs::path& target) -> Result<void> {
            if (!free_names)
                return write_document(options, text, source, document, target);
            fs::path name = claim_free_name(target);
            auto written = write_document(options, text, source, document, name);
            release_name(name);
            return written;
        };
        return file;
    };

    std::vector<FileStatus> statuses(items.size());
    Progress progress(names);
    std::mutex report_mutex;
    auto report = [&](output::BatchMessage message) {
        std::lock_guard lock(report_mutex);
        statuses[message.index] = message.status;
        if (message.status.kind == FileStatus::Kind::Converting)
            progress.converting(message.index);
        else
            progress.finished(message.index, message.status);
        return true;
    };
    std::atomic<bool> stop = false;
    std::atomic<std::size_t> next = 0;
    // Free names are chosen in the loader's write above; the worker only keeps a file from replacing itself.
    auto work = [&] {
        for (std::size_t i = next++; i < items.size(); i = next++)
            if (!stop) {
                output::run_batch({ items[i] }, load, report, stop, output::Overwrite::Yes);
                ::malloc_trim(0);
            }
    };
    unsigned jobs = options.jobs ? options.jobs : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    jobs = unsigned(std::min<std::size_t>(jobs, items.size()));
    std::vector<std::thread> workers;
    try {
        for (unsigned j = 1; j < jobs; ++j)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones running, and this one, share the files.
    }
    // The other threads are joined before anything this one throws goes on.
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
        stop = true;
    }
    for (auto& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
    progress.end();

    auto counts = output::count_statuses(statuses);
    std::fprintf(stderr, "%s\n", output::progress_text(counts).c_str());
    if (counts.failed > 0)
        std::fprintf(stderr, "%s\n", output::failures_text(counts).c_str());
    return counts.done == counts.total ? 0 : 1;
}

} // namespace folio::cli

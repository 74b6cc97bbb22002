#include "convert.hpp"

#include "export/batch.hpp"
#include "export/conversion.hpp"
#include "export/page_facts.hpp"
#include "fonts/system_fonts.hpp"
#include "platform/stop_signals.hpp"
#include "renderer/glyph_shaper.hpp"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace folio::cli {

namespace fs = std::filesystem;
using output::FileStatus;

namespace {

    // Progress on the standard error stream: one line per file, in the order of the list (the runner reports final
    // statuses in that order), and, on a terminal, a bar kept on the last line while files convert.
    class Progress {
    public:
        explicit Progress(std::vector<std::string> names)
            : m_names(std::move(names))
            , m_terminal(::isatty(STDERR_FILENO) == 1)
        {
        }

        void update(const output::BatchMessage& message)
        {
            switch (message.status.kind) {
            case FileStatus::Kind::Converting:
                if (!m_terminal)
                    return;
                m_current = m_names[message.index];
                draw_bar();
                return;
            case FileStatus::Kind::Waiting:
                // Interrupted before it was converted: counted in the summary.
                return;
            case FileStatus::Kind::Done:
            case FileStatus::Kind::Failed:
                break;
            }
            ++m_finished;
            clear_bar();
            std::string line = "[" + std::to_string(message.index + 1) + "/" + std::to_string(m_names.size()) + "] "
                + m_names[message.index] + ": ";
            if (message.status.kind == FileStatus::Kind::Done)
                line += "Done \u00b7 " + output::page_count_text(message.status.pages);
            else
                line += "Failed: " + message.status.reason;
            std::fprintf(stderr, "%s\n", line.c_str());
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
        std::size_t m_finished = 0;
        bool m_terminal;
        bool m_bar_shown = false;
        std::string m_current;
    };

    // "Stopped: 1 file was not converted" or "Stopped: {} files were not converted".
    std::string not_converted_text(std::size_t count)
    {
        if (count == 1)
            return "Stopped: 1 file was not converted";
        return "Stopped: " + std::to_string(count) + " files were not converted";
    }

} // namespace

std::shared_ptr<fonts::FontContext> make_font_context()
{
    auto database = fonts::build_system_font_database(fonts::program_font_catalogue());
    if (!database)
        database = std::make_shared<const fonts::FontDatabase>(std::vector<fonts::FaceInfo> {});
    return std::make_shared<fonts::FontContext>(std::move(database));
}

int run_convert(const Options& options, const std::shared_ptr<fonts::FontContext>& fonts)
{
    auto text = std::make_shared<const renderer::GlyphShaper>(fonts);
    auto collected = output::collect_publisher_files(options.paths, output::NamedFiles::Any);
    if (collected.files.empty()) {
        std::fprintf(stderr, "There are no Publisher (.pub) files in this folder or the folders inside it.\n");
        return 0;
    }

    const char* extension = output::format_extension(options.format);
    std::vector<output::BatchItem> items;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < collected.files.size(); ++i) {
        const fs::path& file = collected.files[i];
        items.push_back({ i, file, output::output_target(file, extension, options.out, collected.source_folder) });
        names.push_back(output::shown_name(file, collected.name_base));
    }

    output::RunSettings settings;
    settings.jobs = options.jobs;
    // Pictures and page scenes follow the picture naming and replace files of the same name, as picture export
    // does; a PDF or a text file takes a free name unless told to overwrite.
    settings.overwrite
        = options.overwrite || output::writes_pages(options.format) ? output::Overwrite::Yes : output::Overwrite::No;
    // Ctrl+C (or SIGTERM) stops the loads in progress and starts no more files; a file being written is finished,
    // through the safe writer, so no half-written file is left.
    settings.interrupt = CancelToken::make();
    platform::StopSignals signals(settings.interrupt);

    output::ConversionSettings conversion;
    conversion.format = options.format;
    conversion.dpi = float(options.dpi);
    // One file has nothing to share its pictures with.
    conversion.shared_pictures = items.size() > 1 ? output::SharedPictures::Yes : output::SharedPictures::No;
    auto load = output::conversion_loader(conversion, fonts, text, settings.interrupt);

    std::vector<FileStatus> statuses(items.size());
    Progress progress(names);
    auto report = [&](output::BatchMessage message) {
        statuses[message.index] = message.status;
        progress.update(message);
        return true;
    };
    std::atomic<bool> stop = false;
    output::run_batch(items, load, report, stop, settings);
    progress.end();

    auto counts = output::count_statuses(statuses);
    std::fprintf(stderr, "%s\n", output::progress_text(counts).c_str());
    if (counts.failed > 0)
        std::fprintf(stderr, "%s\n", output::failures_text(counts).c_str());
    if (int signal = signals.received()) {
        std::fprintf(stderr, "%s\n", not_converted_text(counts.total - counts.done - counts.failed).c_str());
        return platform::StopSignals::exit_status(signal);
    }
    return counts.done == counts.total ? 0 : 1;
}

} // namespace folio::cli

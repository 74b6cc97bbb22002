#include "export/batch.hpp"

#include "core/worker_budget.hpp"
#include "export/batch_cost.hpp"
#include "export/batch_schedule.hpp"
#include "export/save_file.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <thread>

namespace folio::output {

namespace {

    // The name split at its last dot, unless that dot starts the name: ("report.final", ".pub").
    std::pair<std::string, std::string> split_extension(const std::string& name)
    {
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name == "..")
            return { name, {} };
        return { name.substr(0, dot), name.substr(dot) };
    }

    bool exists_at(const fs::path& path)
    {
        std::error_code ec;
        return fs::exists(fs::symlink_status(path, ec));
    }

    // `file` relative to `folder` when it lies inside it.
    std::optional<fs::path> inside(const fs::path& file, const fs::path& folder)
    {
        fs::path relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
        if (relative.empty() || *relative.begin() == ".." || relative == ".")
            return std::nullopt;
        return relative;
    }

    // The Publisher files below `root`, sorted by path component by component. The walk takes the most recently
    // found folder next; unreadable folders are skipped, links to folders are not followed, and only regular files
    // are taken (reading a pipe or a device named .pub would never end).
    std::vector<fs::path> walk_folder(const fs::path& root)
    {
        std::vector<fs::path> found;
        std::vector<fs::path> folders { root };
        while (!folders.empty()) {
            fs::path folder = std::move(folders.back());
            folders.pop_back();
            std::error_code ec;
            fs::directory_iterator entries(folder, ec);
            if (ec)
                continue;
            for (; entries != fs::directory_iterator(); entries.increment(ec)) {
                if (ec)
                    break;
                const fs::directory_entry& entry = *entries;
                std::error_code status_error;
                fs::file_status link = entry.symlink_status(status_error);
                if (status_error)
                    continue;
                if (fs::is_directory(link)) {
                    folders.push_back(entry.path());
                    continue;
                }
                if (!is_publisher_path(entry.path()))
                    continue;
                fs::file_status target = fs::is_symlink(link) ? entry.status(status_error) : link;
                if (!status_error && fs::is_regular_file(target))
                    found.push_back(entry.path());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

} // namespace

bool is_publisher_path(const fs::path& path)
{
    auto [stem, extension] = split_extension(path.filename().string());
    if (extension.size() != 4)
        return false;
    std::string lower = extension;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == ".pub";
}

CollectedFiles collect_publisher_files(const std::vector<fs::path>& paths, NamedFiles named)
{
    CollectedFiles collected;
    if (paths.empty())
        return collected;
    for (const fs::path& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            auto found = walk_folder(path);
            collected.files.insert(collected.files.end(), found.begin(), found.end());
        } else if (named == NamedFiles::Any || is_publisher_path(path)) {
            collected.files.push_back(path);
        }
    }
    std::error_code ec;
    if (paths.size() == 1 && fs::is_directory(paths.front(), ec)) {
        collected.source_folder = paths.front();
        collected.name_base = paths.front();
    } else if (paths.front().has_parent_path()) {
        collected.name_base = paths.front().parent_path();
    }
    return collected;
}

std::string shown_name(const fs::path& file, const std::optional<fs::path>& name_base)
{
    if (name_base) {
        if (auto relative = inside(file, *name_base))
            return relative->string();
    }
    return file.filename().string();
}

fs::path with_extension(const fs::path& path, const std::string& extension)
{
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return path.parent_path() / ("output." + extension);
    return path.parent_path() / (split_extension(name).first + "." + extension);
}

fs::path output_target(const fs::path& file, const std::string& extension, const std::optional<fs::path>& output_folder,
    const std::optional<fs::path>& source_folder)
{
    fs::path beside = with_extension(file, extension);
    if (!output_folder)
        return beside;
    fs::path folder = *output_folder;
    if (source_folder) {
        if (auto relative = inside(file, *source_folder); relative && relative->has_parent_path())
            folder /= relative->parent_path();
    }
    return folder / beside.filename();
}

fs::path free_target(const fs::path& target)
{
    return free_target(target, exists_at);
}

fs::path free_target(const fs::path& target, const std::function<bool(const fs::path&)>& taken)
{
    if (!taken(target))
        return target;
    auto [stem, extension] = split_extension(target.filename().string());
    for (int number = 2; number <= 9999; ++number) {
        fs::path candidate = target.parent_path() / (stem + " (" + std::to_string(number) + ")" + extension);
        if (!taken(candidate))
            return candidate;
    }
    return target;
}

std::string status_text(const FileStatus& status)
{
    switch (status.kind) {
    case FileStatus::Kind::Waiting:
        return "Waiting";
    case FileStatus::Kind::Converting:
        return "Converting";
    case FileStatus::Kind::Done:
        return status.pages == 1 ? "Done  \u00b7  1 page" : "Done  \u00b7  " + std::to_string(status.pages) + " pages";
    case FileStatus::Kind::Failed:
        return "Failed";
    }
    return {};
}

namespace {

    // The free names chosen by files being written. A name is held from when it is chosen until its file is
    // written, so that two files converted at once never pick the same one.
    class NameClaims {
    public:
        fs::path claim(const fs::path& target)
        {
            std::lock_guard lock(m_mutex);
            fs::path name = free_target(target,
                [&](const fs::path& candidate) { return m_claimed.count(candidate) > 0 || exists_at(candidate); });
            m_claimed.insert(name);
            return name;
        }
        void release(const fs::path& name)
        {
            std::lock_guard lock(m_mutex);
            m_claimed.erase(name);
        }

    private:
        std::mutex m_mutex;
        std::set<fs::path> m_claimed;
    };

    // Hands out the files as the schedule says and passes their statuses on: Converting as each file starts, final
    // statuses in list order. The sink runs under this lock, which guards the schedule besides that order.
    class RunOrder {
    public:
        RunOrder(const std::vector<BatchItem>& items, BatchSchedule::Weighing weighing, const StatusSink& report)
            : m_items(items)
            , m_schedule(items.size(), weighing)
            , m_report(report)
            , m_final(items.size())
        {
        }

        // The position of the next file to convert, reported Converting; nothing once the run is to end. Files are
        // weighed here, outside the lock, as the schedule asks. A worker that has to wait lets its place go
        // meanwhile.
        std::optional<std::size_t> start_next(
            const std::atomic<bool>& stop, const CancelToken& interrupt, WorkerPlace& place)
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (!m_listening || stop.load() || interrupt.cancelled())
                    return std::nullopt;
                const auto step = m_schedule.next();
                switch (step.kind) {
                case BatchSchedule::Step::Kind::End:
                    return std::nullopt;
                case BatchSchedule::Step::Kind::Start:
                    place.take_again();
                    return start(step.position);
                case BatchSchedule::Step::Kind::Weigh: {
                    place.take_again();
                    lock.unlock();
                    const FileCost cost = guess_file_cost(m_items[step.position].source);
                    lock.lock();
                    m_schedule.weighed(step.position, cost);
                    m_changed.notify_all();
                    break;
                }
                case BatchSchedule::Step::Kind::Wait:
                    // The stop flag is set without a signal, so it is looked at again now and then.
                    place.let_go();
                    m_changed.wait_for(lock, std::chrono::milliseconds(50));
                    break;
                }
            }
        }

        // A started file has been converted: what it held is let go, and the schedule may start what waited for that.
        void ended(std::size_t position)
        {
            {
                std::lock_guard lock(m_mutex);
                m_schedule.finished(position);
            }
            m_changed.notify_all();
        }

        // Records the final status of a started file and sends every final status that is now next in the list.
        void settle(std::size_t position, FileStatus status)
        {
            std::lock_guard lock(m_mutex);
            m_final[position] = std::move(status);
            while (m_next_send < m_final.size() && m_final[m_next_send]) {
                send(m_next_send, std::move(*m_final[m_next_send]));
                ++m_next_send;
            }
        }

        // Once the run has ended: sends the final statuses still held behind files that were never started.
        void flush()
        {
            std::lock_guard lock(m_mutex);
            for (; m_next_send < m_final.size(); ++m_next_send) {
                if (m_final[m_next_send])
                    send(m_next_send, std::move(*m_final[m_next_send]));
            }
        }

        // Starts no more files and sends nothing more.
        void abandon()
        {
            {
                std::lock_guard lock(m_mutex);
                m_listening = false;
            }
            m_changed.notify_all();
        }

    private:
        std::optional<std::size_t> start(std::size_t position)
        {
            send(position, FileStatus::converting());
            if (!m_listening)
                return std::nullopt;
            return position;
        }

        void send(std::size_t position, FileStatus status)
        {
            if (m_listening)
                m_listening = m_report({ m_items[position].index, std::move(status) });
        }

        const std::vector<BatchItem>& m_items;
        BatchSchedule m_schedule;
        const StatusSink& m_report;
        std::mutex m_mutex;
        std::condition_variable m_changed; // a file was weighed or ended, or the run is abandoned
        std::vector<std::optional<FileStatus>> m_final;
        std::size_t m_next_send = 0;
        bool m_listening = true;
    };

    enum class Saves {
        Finish, // a file's saves are finished as it is written
        Hold, // they are left to the caller (see HeldSaves)
    };

    // What converting a file came to.
    struct Converted {
        Converted() = default;
        explicit Converted(FileStatus final)
            : status(std::move(final))
        {
        }

        FileStatus status; // final once `saves` are finished
        UnfinishedSaves saves;
        std::optional<fs::path> claimed; // the name held (see NameClaims) until the saves are finished
    };

    Converted convert_file(
        const BatchItem& item, const FileLoader& load, const RunSettings& settings, NameClaims& claims, Saves saves)
    {
        try {
            auto loaded = load(item.source);
            platform::return_free_memory();
            if (!loaded) {
                // A load that failed because it was told to stop is not the file's fault: it was not converted.
                if (settings.interrupt.cancelled())
                    return Converted(FileStatus::waiting());
                return Converted(FileStatus::failed(loaded.error()));
            }
            if (item.target.has_parent_path()) {
                if (auto made = platform::create_folders(item.target.parent_path()); !made)
                    return Converted(FileStatus::failed(io_error_text(made.error())));
            }
            // Even when told to overwrite, never write over the file being converted.
            std::error_code ec;
            bool claim = settings.overwrite == Overwrite::No || fs::equivalent(item.target, item.source, ec);
            fs::path target = claim ? claims.claim(item.target) : item.target;
            Converted converted;
            {
                std::optional<HeldSaves> held;
                if (saves == Saves::Hold)
                    held.emplace();
                auto written = loaded->write(target);
                converted.status = written ? FileStatus::done(loaded->page_count) : FileStatus::failed(written.error());
                if (held)
                    converted.saves = held->take();
            }
            if (claim && converted.saves.empty())
                claims.release(target);
            else if (claim)
                converted.claimed = target;
            return converted;
        } catch (const std::exception& error) {
            return Converted(FileStatus::failed(std::string("The file could not be converted: ") + error.what()));
        } catch (...) {
            return Converted(FileStatus::failed("The file could not be converted."));
        }
    }

    // Finishes the saves of converted files (flush to disk, rename over the target) on a thread of its own, in the
    // order they come, then hands each file on with its final status, so that a worker goes on to its next file while
    // the disk catches up. The files waiting when it comes round are finished together: their folders are flushed
    // once for them all, and only then is any of them handed on. Goes away once every file it was given is handed on.
    class Finisher {
    public:
        using Settle = std::function<void(std::size_t position, Converted& converted)>;

        Finisher(Settle settle, std::function<void()> failed)
            : m_settle(std::move(settle))
            , m_failed(std::move(failed))
            , m_thread([this] { run(); })
        {
        }
        ~Finisher()
        {
            {
                std::lock_guard lock(m_mutex);
                m_closing = true;
            }
            m_changed.notify_all();
            m_thread.join();
        }
        Finisher(const Finisher&) = delete;
        Finisher& operator=(const Finisher&) = delete;

        // Waits while many files are waiting already: each holds an open file.
        void add(std::size_t position, Converted converted)
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_waiting.size() < MOST_WAITING; });
            m_waiting.emplace_back(position, std::move(converted));
            m_changed.notify_all();
        }

    private:
        static constexpr std::size_t MOST_WAITING = 8;
        // How long after the first of them files are gathered to have their folders flushed together: short beside
        // a file's conversion, and nothing at the end of a run, when nobody adds files.
        static constexpr std::chrono::milliseconds GATHER { 25 };

        void run()
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_changed.wait(lock, [&] { return m_closing || !m_waiting.empty(); });
                if (m_waiting.empty())
                    return;
                // The files waiting are put in place one after the other, and so are those added meanwhile (at the
                // back, which leaves the others where they are) or soon after, up to all the waiting there may be;
                // then their folders are flushed once and the files handed on.
                std::vector<std::pair<std::size_t, Converted>*> together;
                FoldersToFlush folders;
                try {
                    const auto gathered = std::chrono::steady_clock::now() + GATHER;
                    for (;;) {
                        if (together.size() == m_waiting.size()) {
                            m_changed.wait_until(
                                lock, gathered, [&] { return m_closing || together.size() < m_waiting.size(); });
                        }
                        if (together.size() == m_waiting.size() || together.size() >= MOST_WAITING)
                            break;
                        const std::size_t first = together.size();
                        for (auto at = m_waiting.begin() + std::ptrdiff_t(first); at != m_waiting.end(); ++at)
                            together.push_back(&*at);
                        lock.unlock();
                        put_in_place({ together.begin() + std::ptrdiff_t(first), together.end() }, folders);
                        lock.lock();
                    }
                    lock.unlock();
                    folders.flush();
                    for (auto* file : together)
                        m_settle(file->first, file->second);
                } catch (...) {
                    m_failed();
                }
                if (!lock.owns_lock())
                    lock.lock();
                m_waiting.erase(m_waiting.begin(), m_waiting.begin() + std::ptrdiff_t(together.size()));
                m_changed.notify_all();
            }
        }

        static void put_in_place(std::span<std::pair<std::size_t, Converted>* const> files, FoldersToFlush& folders)
        {
            for (auto* file : files) {
                Converted& converted = file->second;
                auto finished = converted.saves.finish(folders);
                if (!finished && converted.status.kind == FileStatus::Kind::Done)
                    converted.status = FileStatus::failed(finished.error());
            }
        }

        Settle m_settle;
        std::function<void()> m_failed;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::deque<std::pair<std::size_t, Converted>> m_waiting; // the first ones are being finished
        bool m_closing = false;
        std::thread m_thread;
    };

} // namespace

unsigned batch_jobs(unsigned jobs)
{
    if (jobs > 0)
        return jobs;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

void run_batch(const std::vector<BatchItem>& items, const FileLoader& load, const StatusSink& report,
    const std::atomic<bool>& stop, const RunSettings& settings)
{
    unsigned jobs = unsigned(std::min<std::size_t>(batch_jobs(settings.jobs), items.size()));
    // One at a time, files go in list order; several at once, the longest of those weighed ahead start first, so
    // that no long file is left for the end.
    RunOrder order(items, jobs > 1 ? BatchSchedule::Weighing::Ahead : BatchSchedule::Weighing::No, report);
    NameClaims claims;
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto record_failure = [&] {
        order.abandon();
        std::lock_guard lock(failure_mutex);
        if (!failure)
            failure = std::current_exception();
    };
    auto settle = [&](std::size_t position, Converted& converted) {
        if (converted.claimed)
            claims.release(*converted.claimed);
        order.settle(position, std::move(converted.status));
    };
    // Several at once, the files' last step (the flush to disk) is done beside the workers.
    std::optional<Finisher> finisher;
    try {
        if (jobs > 1)
            finisher.emplace(settle, record_failure);
    } catch (const std::system_error&) {
        // No thread for it: each worker finishes its own files.
    }
    auto convert = [&](std::size_t position) {
        Converted converted
            = convert_file(items[position], load, settings, claims, finisher ? Saves::Hold : Saves::Finish);
        order.ended(position);
        if (converted.saves.empty())
            settle(position, converted);
        else
            finisher->add(position, std::move(converted));
        platform::return_free_memory();
    };
    if (jobs > 1)
        platform::share_one_heap();
    auto work = [&] {
        // Each worker holds a place of the process's budget while it runs, so that the helpers a conversion asks
        // for only get the cores the workers leave free (or leave while they wait). A worker asked for beyond the
        // budget runs all the same.
        WorkerPlace place(WorkerBudget::process());
        while (auto position = order.start_next(stop, settings.interrupt, place))
            convert(*position);
    };
    auto guarded = [&] {
        try {
            work();
        } catch (...) {
            record_failure();
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned j = 1; j < jobs; ++j)
            helpers.emplace_back(guarded);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones running, and this one, share the files.
    }
    // Every thread is joined before anything one of them threw goes on, so that nothing of the run outlives it.
    guarded();
    for (auto& helper : helpers)
        helper.join();
    finisher.reset();
    if (failure)
        std::rethrow_exception(failure);
    order.flush();
}

BatchCounts count_statuses(const std::vector<FileStatus>& statuses)
{
    BatchCounts counts;
    counts.total = statuses.size();
    for (const auto& status : statuses) {
        counts.done += status.kind == FileStatus::Kind::Done;
        counts.failed += status.kind == FileStatus::Kind::Failed;
    }
    return counts;
}

std::string progress_text(const BatchCounts& counts)
{
    return std::to_string(counts.done) + " of " + std::to_string(counts.total) + " converted";
}

std::string failures_text(const BatchCounts& counts)
{
    if (counts.failed == 0)
        return {};
    if (counts.failed == 1)
        return "1 file could not be read";
    return std::to_string(counts.failed) + " files could not be read";
}

} // namespace folio::output

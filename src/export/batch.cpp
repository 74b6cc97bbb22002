#include "export/batch.hpp"

#include "export/save_file.hpp"
#include "platform/file_system.hpp"

#include <algorithm>
#include <exception>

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

void run_batch(const std::vector<BatchItem>& items, const FileLoader& load, const StatusSink& report,
    const std::atomic<bool>& stop, Overwrite overwrite)
{
    for (const BatchItem& item : items) {
        if (stop.load())
            return;
        if (!report({ item.index, FileStatus::converting() }))
            return;
        FileStatus status;
        try {
            auto loaded = load(item.source);
            if (!loaded) {
                status = FileStatus::failed(loaded.error());
            } else if (auto made = item.target.has_parent_path() ? platform::create_folders(item.target.parent_path())
                                                                 : Result<void, platform::IoError> {};
                       !made) {
                status = FileStatus::failed(io_error_text(made.error()));
            } else {
                fs::path target = item.target;
                // Even when told to overwrite, never write over the file being converted.
                std::error_code ec;
                if (overwrite == Overwrite::No || fs::equivalent(target, item.source, ec))
                    target = free_target(target);
                auto written = loaded->write(target);
                status = written ? FileStatus::done(loaded->page_count) : FileStatus::failed(written.error());
            }
        } catch (const std::exception& error) {
            status = FileStatus::failed(std::string("The file could not be converted: ") + error.what());
        } catch (...) {
            status = FileStatus::failed("The file could not be converted.");
        }
        if (!report({ item.index, std::move(status) }))
            return;
    }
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

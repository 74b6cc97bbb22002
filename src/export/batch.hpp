#pragma once

#include "core/cancel_token.hpp"
#include "core/result.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Folder conversion without the window: which files a set of paths names, where their outputs go, and the runner
// that converts them, several at once, for the window and the command line alike.
namespace folio::output {

namespace fs = std::filesystem;

// What a non-folder path must look like to be taken.
enum class NamedFiles {
    PublisherOnly, // only paths ending in ".pub" (any letter case), as for dropped files
    Any, // every path, as for files named on the command line
};

struct CollectedFiles {
    std::vector<fs::path> files;
    // The folder given, when exactly one path was given and it is a folder.
    std::optional<fs::path> source_folder;
    // The folder that shown names are relative to: the given folder, else the folder of the first path given.
    std::optional<fs::path> name_base;
};

// True when the name's extension is "pub" in any letter case.
bool is_publisher_path(const fs::path& path);

// Every Publisher file the paths name, in the order given. A folder contributes its files and those of every
// folder inside it, sorted by path; unreadable folders are skipped and symbolic links to folders are not
// followed. Other paths are taken as they are, whether or not they exist (see `NamedFiles`).
CollectedFiles collect_publisher_files(
    const std::vector<fs::path>& paths, NamedFiles named = NamedFiles::PublisherOnly);

// The name shown for a file: its path relative to `name_base` when it lies inside it, otherwise its file name.
std::string shown_name(const fs::path& file, const std::optional<fs::path>& name_base);

// The path with its extension replaced by `extension` ("pdf"): "report.final.pub" gives "report.final.pdf";
// a path without a file name gives "output.pdf" in that folder.
fs::path with_extension(const fs::path& path, const std::string& extension);

// Where the output of `file` goes: beside it when `output_folder` is absent; otherwise in that folder, in the
// same subfolder as the file has below `source_folder` when it lies inside it.
fs::path output_target(const fs::path& file, const std::string& extension, const std::optional<fs::path>& output_folder,
    const std::optional<fs::path>& source_folder);

// `target` when nothing exists there, else the first free "Name (2).pdf" … "Name (9999).pdf" beside it; when all
// of those are taken, `target` itself.
fs::path free_target(const fs::path& target);
// The same, with `taken` telling which names are not free.
fs::path free_target(const fs::path& target, const std::function<bool(const fs::path&)>& taken);

// The state of one file of a conversion.
struct FileStatus {
    enum class Kind { Waiting, Converting, Done, Failed };
    Kind kind = Kind::Waiting;
    std::uint64_t pages = 0; // Done: the pages written
    std::string reason; // Failed: the sentence shown

    static FileStatus waiting() { return {}; }
    static FileStatus converting() { return { Kind::Converting, 0, {} }; }
    static FileStatus done(std::uint64_t pages) { return { Kind::Done, pages, {} }; }
    static FileStatus failed(std::string reason) { return { Kind::Failed, 0, std::move(reason) }; }

    friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

// "Waiting", "Converting", "Done  ·  4 pages" or "Failed" (the reason is a second line, not part of this text).
std::string status_text(const FileStatus& status);

// One file of a run: its index in the caller's list, the file and the target its output goes to.
struct BatchItem {
    std::size_t index = 0;
    fs::path source;
    fs::path target;
};

struct BatchMessage {
    std::size_t index = 0;
    FileStatus status;
};

// A file that has been read and can be written: its page count and how to write it to a target path.
struct LoadedFile {
    std::uint64_t page_count = 0;
    std::function<Result<void>(const fs::path& target)> write;
};

// Reads one file on the worker; fails with the sentence shown for the file.
using FileLoader = std::function<Result<LoadedFile>(const fs::path& source)>;

// Receives every status of a run; returns false when nobody listens any more, which ends the run. Never called
// for two messages at once.
using StatusSink = std::function<bool(BatchMessage)>;

enum class Overwrite { No, Yes };

// How a run converts its files.
struct RunSettings {
    // No: a target that exists gets the first free name beside it ("Name (2).pdf"); the name is held from when it
    // is chosen until its file is written, so files converted at once never pick the same one. Yes: targets are
    // replaced, except that a file is never written over itself.
    Overwrite overwrite = Overwrite::No;
    // Files converted at once; 0 takes one per processor, at most 4.
    unsigned jobs = 1;
    // Cancelled: the files being loaded stop loading too (through the loader, which must hold the same token) and
    // go back to Waiting, as the files not started stay; for Ctrl+C. A file already being written is finished.
    CancelToken interrupt;
};

// The number of files converted at once for `jobs` (see RunSettings::jobs).
unsigned batch_jobs(unsigned jobs);

// The one batch runner of the window and the command line. Converts the items, `settings.jobs` at once, and
// returns when the run has ended: every file reached has its final status and nothing of the run is left running.
//
// Each file: the stop flag is read (set, or `settings.interrupt` cancelled, or the sink no longer listening: the
// file and those after it are not started and stay Waiting), the file is reported Converting, read, its target
// folder made, its name chosen (see RunSettings::overwrite), written, and reported Done or Failed. Files start in
// list order when one is converted at a time. Several at once, the workers weigh the files (guess_file_cost) in list
// order, a window ahead of those started (see BatchSchedule), the weighed file of most guessed work starts first so
// that no long file is left for the end, and a file starts only while the guessed memory of the files running beside
// it and its own stay within a budget (a poster beside medium files, never two posters); small files always fit, a file
// too large for the budget on its own runs beside small ones only, and a worker with nothing that fits waits for a
// file to end, leaving its place to the running file's helpers.
// Several at once, the last step of writing a file (see HeldSaves: the flush to disk and the rename) is done on a
// thread of the run's own while the worker goes on to its next file, for the files finished together with one flush
// of each of their folders; the file is reported Done once its output is durably in place. Converting messages come as
// files start. Final statuses reach `report` in list order: a file that finishes before an earlier one waits for it (or
// for the end of the run, when that one never starts). A file whose load was interrupted is reported Waiting. Nothing
// is thrown: a failure of one file is that file's status and the run goes on. `load` is called on several threads at
// once, and each worker holds a place of WorkerBudget::process() while it works. Several at once, the workers share one
// heap, and free memory is given back to the system between files when it is worth it.
void run_batch(const std::vector<BatchItem>& items, const FileLoader& load, const StatusSink& report,
    const std::atomic<bool>& stop, const RunSettings& settings);

// One file after another on the calling thread.
inline void run_batch(const std::vector<BatchItem>& items, const FileLoader& load, const StatusSink& report,
    const std::atomic<bool>& stop, Overwrite overwrite = Overwrite::No)
{
    RunSettings settings;
    settings.overwrite = overwrite;
    run_batch(items, load, report, stop, settings);
}

// What the batch view and the converter's summary show.
struct BatchCounts {
    std::size_t total = 0;
    std::size_t done = 0;
    std::size_t failed = 0;
};
BatchCounts count_statuses(const std::vector<FileStatus>& statuses);
// "{D} of {N} converted".
std::string progress_text(const BatchCounts& counts);
// "1 file could not be read", "{F} files could not be read", or empty when none failed.
std::string failures_text(const BatchCounts& counts);

} // namespace folio::output

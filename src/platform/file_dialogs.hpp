#pragma once

#include "core/result.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The desktop's own file dialogs (open a file, save a file, choose a folder), shown without stopping the window: a
// dialog is shown, the window goes on drawing, and the answer is collected on a later frame.
namespace folio::platform {

enum class DialogKind { OpenFile, SaveFile, ChooseFolder };

// Files offered by a dialog: a name shown to the user and one extension without the dot ("pub"), matched in any
// letter case.
struct FileFilter {
    std::string name;
    std::string extension;
};

struct DialogRequest {
    DialogKind kind = DialogKind::OpenFile;
    std::string title;
    std::vector<FileFilter> filters; // not used when choosing a folder
    std::string file_name; // the name a save dialog suggests
    std::filesystem::path start_folder; // empty: wherever the dialog starts by itself
    int purpose = 0; // the caller's tag for what the answer is for; handed back unchanged
};

struct DialogAnswer {
    int purpose = 0;
    std::optional<std::filesystem::path> path; // absent when the dialog was cancelled
};

// At most one dialog is open at a time. Used on the window's thread only. The dialogs run in this process, on the
// window's thread: take_answers must be called every frame while one is open (and the window must not sleep
// without a timeout meanwhile, since the dialog's events do not wake it).
class FileDialogs {
public:
    FileDialogs();
    ~FileDialogs();
    FileDialogs(const FileDialogs&) = delete;
    FileDialogs& operator=(const FileDialogs&) = delete;

    // Shows the dialog and returns at once. Fails, showing nothing, when a dialog is already open or when the
    // desktop's dialogs cannot be used (no display), with a short description.
    Result<void> show(const DialogRequest& request);

    // True from show until the answer has been taken.
    bool is_open() const;

    // Lets an open dialog handle its pending events, without waiting, and returns the answers that came in (at
    // most one, since only one dialog is open at a time).
    std::vector<DialogAnswer> take_answers();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace folio::platform

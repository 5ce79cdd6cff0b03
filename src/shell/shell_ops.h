#pragma once
// The window and its file dialogs as the page reaches them, one method per operation. The bridge
// reads and checks the page's arguments before any of these runs, so every implementation (the GTK
// window, a test's stand-in) gets only arguments the page may send and refuses nothing of its own
// but what its own state forbids.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace vk::shell {

enum class Theme { dark, light };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" admits every file
};

// A file dialog as the page asks for it; an empty title or default path is none.
struct FileDialogRequest {
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_path;
};

// The chosen file's path, or none when the dialog was cancelled.
using FileChosen = std::function<void(std::optional<std::string> path)>;

// One file chosen through a dialog. `chosen` is called exactly once, on any thread.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual void open_file(FileDialogRequest request, FileChosen chosen) = 0;
    virtual void save_file(FileDialogRequest request, FileChosen chosen) = 0;
};

// The page's one window and its dialogs. The window's methods run on the thread that handles the
// page's messages.
class ShellOps : public FileDialogs {
public:
    virtual void close() = 0;
    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    // The same, asked for by a double click on a drag region of the page.
    virtual void internal_toggle_maximize() = 0;
    virtual bool is_maximized() = 0;
    // The colours of what the toolkit draws itself.
    virtual void set_theme(Theme theme) = 0;
    // Moves the window with the pointer press that is held; refused when none is.
    virtual Status start_dragging() = 0;
};

}  // namespace vk::shell

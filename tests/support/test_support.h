#pragma once
// Shared test fixtures: a throw-away installation folder and an event recorder.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lib/dispatcher.h"
#include "lib/events.h"

namespace vk::test {

namespace fs = std::filesystem;

// Records every event the backend emits.
class EventRecorder : public AppHandle {
public:
    struct Event {
        std::string name;
        std::string payload;
    };
    void emit(std::string_view event, const std::string& payload) override;
    std::vector<Event> events() const;
    std::vector<Event> named(std::string_view name) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// A fresh installation folder per test: the executable folder points at it, the in-memory log is
// empty, an event recorder is the application handle, and all commands are registered.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a command to its answer; fails the test for an unknown name.
    CommandResult call(std::string_view name, const Json& args = Json::object());
    // The same with the arguments as JSON text, as the page's bridge hands them over.
    CommandResult call_text(std::string_view name, std::string args_text);
    // What the dispatcher answers when it reads the arguments' text as a whole before the command:
    // "malformed message" for text that is not JSON, else the answer to the parsed arguments.
    CommandResult call_parsed_text(std::string_view name, const std::string& args_text);
    // For each argument text: the command run with the text as the bridge hands it over answers as it
    // does when the text is read whole first, and leaves the same bytes at `written` (or nothing in
    // both). Texts whose answers differ are reported.
    void expect_text_answers_as_parsed(std::string_view name, const std::vector<std::string>& texts,
                                       const fs::path& written);

    fs::path root;           // the executable folder
    fs::path data() const { return root / "data"; }
    std::shared_ptr<EventRecorder> events;
    Dispatcher dispatcher;
};

// Puts the whole process under a locale whose decimal mark is a comma for one scope, as the window
// toolkit's start-up does for such a user; the previous locale comes back at the end. A test under it
// fails at once when no such locale is installed.
class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

private:
    std::string previous_;
};

// Forms of a command's JSON argument text that fall outside the plain case (malformed, oddly typed,
// repeated keys, bytes that are not UTF-8, ...), made by small edits at places spread over the whole
// text; the same list for the same seed. The text itself comes first. `keep` (a path the command
// writes, say) stays intact in every form.
std::vector<std::string> argument_text_variants(const std::string& text, std::size_t count, std::string_view keep,
                                                unsigned seed = 1);

// For one scope no file of this process can grow: a write that would make a file longer fails with
// "File too large (os error 27)", as when a quota is used up, while files can still be read and made
// empty. A save then fails while the file it would replace stays readable.
class NoFileGrowth {
public:
    NoFileGrowth();
    ~NoFileGrowth();
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;

private:
    unsigned long long soft_ = 0, hard_ = 0;
    void (*handler_)(int) = nullptr;
};

// Waits until a process has ended: it is gone, or dead and waiting for its parent to collect it.
// False when it still runs a minute later (a kill takes effect long before).
bool process_ends(long pid);

// The temporary files that saves of `target` left beside it ("{name}.{random}.tmp").
std::vector<std::string> temporaries_of(const fs::path& target);

// A file name of exactly `bytes` bytes (by default the longest that the usual file systems take),
// mostly Hangul as long episode titles are, ending in `ending` (an extension with its dot).
std::string long_file_name(std::string_view ending, std::size_t bytes = 255);

// A new empty temporary folder.
fs::path make_temp_dir(std::string_view prefix = "vk-test");

// A small file system of its own (tmpfs) mounted on a folder, which is created, for one scope:
// the way to meet a full disk. Mounting needs the right to mount; a test that cannot have one
// skips with why_not().
class SmallFileSystem {
public:
    explicit SmallFileSystem(const fs::path& at, std::string_view size = "64k");
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }
    // Takes up all of the room that is left with the file "filler".
    void fill() const;

private:
    fs::path at_;
    std::string why_not_;
};

void write_file(const fs::path& p, std::string_view bytes);
std::string read_file(const fs::path& p);

// Writes an executable shell script.
void write_script(const fs::path& p, std::string_view body);

// Messages of the in-memory log from one source, oldest first.
std::vector<std::string> log_lines_from(std::string_view source);

// Shell operations with arguments that the page may not send, each with the refusal that answers it,
// the same from every shell: a list of {"cmd", "args", "error"} (support/shell_refusals.json, which
// the browser tests read too).
Json shell_refusals();

}  // namespace vk::test

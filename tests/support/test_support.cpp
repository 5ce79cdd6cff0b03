/*
 * Gives the tests their common ground: an event recorder, scoped changes to the process, file
 * helpers and the InstallTest fixture. SetUp makes a temporary folder stand in for the program's
 * own, sends events to a recorder and fills a dispatcher with the commands. Tests then reach that
 * dispatcher with parsed arguments or with raw text, and one helper checks that both ways give the
 * same outcome. The locale and file size classes change state of the whole process in their
 * constructors and put it back in their destructors, so other threads feel the change too.
 */
#include "support/test_support.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <thread>

#include "app/commands.h"
#include "lib/hardware.h"
#include "lib/log.h"
#include "lib/file_io.h"

namespace vk::test {

void EventRecorder::emit(std::string_view event, const std::string& payload) {
    std::lock_guard lk(mutex_);
    events_.push_back({std::string(event), payload});
}

std::vector<EventRecorder::Event> EventRecorder::events() const {
    std::lock_guard lk(mutex_);
    // A copy made under the lock, so a test can walk through it while other threads go on
    // emitting.
    return events_;
}

std::vector<EventRecorder::Event> EventRecorder::named(std::string_view name) const {
    std::lock_guard lk(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
        if (e.name == name) out.push_back(e);
    return out;
}

void EventRecorder::clear() {
    std::lock_guard lk(mutex_);
    events_.clear();
}

CommaDecimalLocale::CommaDecimalLocale() {
    const char* now = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because the later setlocale calls may overwrite the text that this pointer
    // refers to.
    previous_ = now ? now : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            EXPECT_STREQ(std::localeconv()->decimal_point, ",");
            return;
        }
    ADD_FAILURE() << "no comma-decimal locale is installed (Debian package locales-all)";
}

CommaDecimalLocale::~CommaDecimalLocale() { std::setlocale(LC_ALL, previous_.c_str()); }

NoFileGrowth::NoFileGrowth() {
    rlimit now{};
    ::getrlimit(RLIMIT_FSIZE, &now);
    soft_ = now.rlim_cur;
    hard_ = now.rlim_max;
    // Without this the process would be stopped by the signal instead of the write failing.
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops to 0. The hard limit stays, since a process without privileges
    // could not raise it again and the destructor could not restore the old state.
    rlimit none{0, now.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
}

NoFileGrowth::~NoFileGrowth() {
    // The limit is raised before the signal handler returns; in the opposite order a write in
    // between could still stop the process.
    rlimit back{static_cast<rlim_t>(soft_), static_cast<rlim_t>(hard_)};
    ::setrlimit(RLIMIT_FSIZE, &back);
    std::signal(SIGXFSZ, handler_);
}

std::vector<std::string> temporaries_of(const fs::path& target) {
    std::vector<std::string> out;
    std::error_code ec;
    const std::string prefix = target.filename().string() + ".";
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Something must stand between the prefix and ".tmp": for the target "a.srt",
        // "a.srt.x.tmp" matches but "a.srt..tmp" does not.
        if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + 4 && name.substr(name.size() - 4) == ".tmp")
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string long_file_name(std::string_view ending, std::size_t bytes) {
    std::string name;
    while (name.size() + 3 + ending.size() <= bytes) name += "가";
    // Each "가" takes 3 bytes in UTF-8, so up to 2 bytes remain to be filled. For 12 bytes and
    // ".srt" the loop stops after two characters (6 bytes), and two "a" bring the name to exactly
    // 12. The ending must not be longer than `bytes`, or the unsigned subtraction wraps around.
    name.append(bytes - ending.size() - name.size(), 'a');
    return name + std::string(ending);
}

bool process_ends(long pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (true) {
        // The state follows the command name, which is in parentheses and may hold anything.
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        // The last ")" is the right one, as the name may contain others: in "7 (a) b) S 1" the
        // state S stands two characters after it. A process that is gone has no stat file, which
        // reads as empty and counts as ended.
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) return true;
        char state = stat[close + 2];
        // A zombie (Z) has ended too; it only waits for its parent to collect it.
        if (state == 'Z' || state == 'X') return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

fs::path make_temp_dir(std::string_view prefix) {
    static std::mt19937_64 rng{std::random_device{}()};
    for (;;) {
        fs::path p = fs::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(rng()));
        std::error_code ec;
        // create_directory answers false for a name that already exists, so the caller gets a
        // folder made just now and never shares one.
        if (fs::create_directory(p, ec)) return p;
    }
}

void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives an empty text, not an error; callers that must tell the
    // two apart have to check for existence.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SmallFileSystem::SmallFileSystem(const fs::path& at, std::string_view size) : at_(at) {
    fs::create_directories(at_);
    std::string options = "size=" + std::string(size);
    // A failed mount does not fail the test here; the reason is kept in why_not_.
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) != 0)
        why_not_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH takes the mount out of the tree even while files on it are still open.
    if (mounted()) ::umount2(at_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill() const {
    FILE* f = std::fopen((at_ / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'x');
    // Writes until a block no longer fits whole. Without a mounted small file system this would
    // fill the disk that holds the folder.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
}

void write_script(const fs::path& p, std::string_view body) {
    write_file(p, body);
    ::chmod(p.c_str(), 0755);
}

std::vector<std::string> log_lines_from(std::string_view source) {
    std::vector<std::string> out;
    for (const auto& e : log_snapshot())
        if (e.source == source) out.push_back(e.msg);
    return out;
}

void InstallTest::SetUp() {
    root = make_temp_dir("vk-install");
    // The override comes before the commands are registered, so anything that looks up the
    // program's folder from here on finds the temporary one.
    set_exe_dir_override(root);
    reset_log_buffer_for_tests();
    reset_app_handle_for_tests();
    events = std::make_shared<EventRecorder>();
    set_app_handle(events);
    register_all_commands(dispatcher);
}

void InstallTest::TearDown() {
    reset_app_handle_for_tests();
    // The override is lifted before the folder it points to is removed. A failed removal is
    // ignored through ec and does not fail the test.
    set_exe_dir_override({});
    std::error_code ec;
    fs::remove_all(root, ec);
}

CommandResult InstallTest::call(std::string_view name, const Json& args) {
    auto r = dispatcher.call(name, args);
    if (!r) {
        ADD_FAILURE() << "unknown command " << name;
        return err("unknown command");
    }
    return *r;
}

CommandResult InstallTest::call_text(std::string_view name, std::string args_text) {
    std::promise<CommandResult> answer;
    // The handler refers to the local promise, so this function must not return before the answer
    // is set; get() below waits for it, whichever thread it comes from.
    if (!dispatcher.dispatch_command_text(name, std::move(args_text), "malformed message",
                                          [&](const CommandResult& r) { answer.set_value(r); })) {
        ADD_FAILURE() << "unknown command " << name;
        return err("unknown command");
    }
    return answer.get_future().get();
}

CommandResult InstallTest::call_parsed_text(std::string_view name, const std::string& args_text) {
    // Empty text stands for no arguments. The parser is told not to throw, so bad text comes back
    // as a discarded value and gets the same message that call_text passes in.
    Json args = args_text.empty() ? Json::object() : Json::parse(args_text, nullptr, false);
    if (args.is_discarded()) return err("malformed message");
    return call(name, args);
}

void InstallTest::expect_text_answers_as_parsed(std::string_view name, const std::vector<std::string>& texts,
                                                const fs::path& written) {
    auto outcome = [&](const CommandResult& r) {
        std::string file = fs::exists(written) ? "file: " + read_file(written) : "no file";
        std::error_code ec;
        // Removed after each call, so that a file written by the first call cannot pass for the
        // work of the second.
        fs::remove(written, ec);
        return (r.ok() ? "ok: " + r.value() : "error: " + r.error()) + "\n" + file;
    };
    std::error_code ec;
    fs::remove(written, ec);
    for (const auto& text : texts) {
        std::string handed = outcome(call_text(name, text));
        std::string parsed = outcome(call_parsed_text(name, text));
        // Compares the answer and the content of the written file together: equal answers with
        // different files still fail.
        EXPECT_EQ(handed, parsed) << "arguments: " << text;
    }
}

std::vector<std::string> argument_text_variants(const std::string& text, std::size_t count, std::string_view keep,
                                                unsigned seed) {
    static const std::vector<std::string> pieces = {
        "{", "}", "[", "]", ",", ":", "\"", "\\", "0", "-", ".5", "e3", "1.0", "null", "true", " ", "\n", "\x01",
        "\xff", "\xc3", "\xed\xa0\x80", "\\u", "\\ud800", "\\udc00", "\\u0041", "\xef\xbb\xbf",
        "18446744073709551616", "4294967296", "-9223372036854775809", "1e400", "\"id\":1,", "\"text\":\"x\",",
        "\"cues\":[],", "\"path\":\"x.srt\",", "[[[[[[[[", "\"x\":{\"y\":[1,{}]},"};
    // The sequence of this generator is fixed by the C++ standard, so a seed gives the same
    // variants again. The unchanged text is the first of them.
    std::mt19937 rng(seed);
    std::vector<std::string> out = {text};
    while (out.size() < count) {
        std::string v = text;
        int edits = 1 + static_cast<int>(rng() % 2);
        // Stops early when an edit has erased everything, since the remainder by a size of 0 is
        // undefined.
        for (int e = 0; e < edits && !v.empty(); ++e) {
            std::size_t at = rng() % v.size();
            switch (rng() % 4) {
                case 0: v.erase(at, 1 + rng() % 3); break;
                case 1: v.insert(at, pieces[rng() % pieces.size()]); break;
                case 2: v.replace(at, 1, pieces[rng() % pieces.size()]); break;
                default: {
                    // A member or element repeated: the text from one comma or brace to the next.
                    std::size_t a = v.find_first_of(",{", at), b = a == std::string::npos ? a : v.find(',', a + 1);
                    // With {"a":1,"b":2,"c":3} and at = 3, a is 6 and b is 12, so ,"b":2 is
                    // inserted once more before ,"c":3. Without a further comma nothing changes.
                    if (b != std::string::npos) v.insert(b, v.substr(a, b - a));
                }
            }
        }
        // A variant that lost `keep` is dropped and another is drawn, so the result still reaches
        // `count`.
        if (v.find(keep) != std::string::npos) out.push_back(std::move(v));
    }
    return out;
}

}  // namespace vk::test

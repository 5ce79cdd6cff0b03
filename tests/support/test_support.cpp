#include "support/test_support.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <iterator>
#include <random>

#include "app/commands.h"
#include "lib/hardware.h"
#include "lib/log.h"
#include "lib/paths.h"

namespace vk::test {

void EventRecorder::emit(std::string_view event, const std::string& payload) {
    std::lock_guard lk(mutex_);
    events_.push_back({std::string(event), payload});
}

std::vector<EventRecorder::Event> EventRecorder::events() const {
    std::lock_guard lk(mutex_);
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
    previous_ = now ? now : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name)) {
            EXPECT_STREQ(std::localeconv()->decimal_point, ",");
            return;
        }
    ADD_FAILURE() << "no comma-decimal locale is installed (Debian package locales-all)";
}

CommaDecimalLocale::~CommaDecimalLocale() { std::setlocale(LC_ALL, previous_.c_str()); }

fs::path make_temp_dir(std::string_view prefix) {
    static std::mt19937_64 rng{std::random_device{}()};
    for (;;) {
        fs::path p = fs::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(rng()));
        std::error_code ec;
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
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SmallFileSystem::SmallFileSystem(const fs::path& at, std::string_view size) : at_(at) {
    fs::create_directories(at_);
    std::string options = "size=" + std::string(size);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) != 0)
        why_not_ = std::string("cannot mount a small file system here: ") + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted()) ::umount2(at_.c_str(), MNT_DETACH);
}

void SmallFileSystem::fill() const {
    FILE* f = std::fopen((at_ / "filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'x');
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
    set_exe_dir_override(root);
    reset_log_buffer_for_tests();
    reset_app_handle_for_tests();
    events = std::make_shared<EventRecorder>();
    set_app_handle(events);
    register_all_commands(dispatcher);
}

void InstallTest::TearDown() {
    reset_app_handle_for_tests();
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

}  // namespace vk::test

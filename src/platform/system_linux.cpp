/*
 * Answers questions about the process and the machine from /proc, /dev and system calls, and
 * passes memory, scheduling and stack requests on to the system. The argument list is the only
 * state kept here: set_process_arguments fills it, and process_arguments hands out a reference to
 * that same list. The environment functions change state that the whole process shares.
 */
#include "platform/system.h"

#include <linux/sched.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>
#include <unistd.h>

namespace vk::platform {

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

namespace {
// Built on first use, so the list exists even if another file's static initialiser asks for it.
std::vector<std::string>& args_storage() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

const std::vector<std::string>& process_arguments() { return args_storage(); }

void set_process_arguments(int argc, char** argv) {
    auto& a = args_storage();
    a.clear();
    // A null entry becomes an empty text, since a string cannot be built from a null pointer.
    for (int i = 0; i < argc; ++i) a.emplace_back(argv[i] ? argv[i] : "");
}

bool is_absolute_path(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

std::string program_file_name(std::string_view tool) { return std::string(tool); }

bool has_graphics_device(const std::filesystem::path& devices) {
    std::error_code ec;
    if (std::filesystem::exists(devices / "nvidiactl", ec)) return true;
    // A missing "dri" directory sets ec and the loop never starts; a failing step ends it the same
    // way. Neither throws.
    for (std::filesystem::directory_iterator it(devices / "dri", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

std::vector<std::string> processor_brands() {
    std::vector<std::string> out;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            // The blank after the colon stays in the text. A line without a colon still adds an
            // empty entry, so the list keeps one entry per "model name" line.
            out.push_back(colon == std::string::npos ? std::string() : line.substr(colon + 1));
        }
    }
    return out;
}

std::uint64_t total_physical_memory() {
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return 0;
    // totalram counts units of mem_unit bytes; it is widened first so that the product is computed
    // in 64 bits.
    return static_cast<std::uint64_t>(si.totalram) * si.mem_unit;
}

void prefer_huge_pages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t block = std::uintptr_t{2} << 20;
    auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down to 2 MiB. A 6 MiB buffer at 3 MiB ends at 9 MiB and
    // yields 4 to 8 MiB, two blocks; a buffer holding no whole block leaves `to` at or below
    // `from`.
    std::uintptr_t from = (start + block - 1) & ~(block - 1), to = (start + bytes) & ~(block - 1);
    // Only blocks that lie wholly inside the buffer: a huge page never reaches memory that others own.
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

namespace {
// The kernel's struct sched_attr (its first version), which this C library does not declare.
struct SchedAttr {
    // Order and widths are the kernel's interface: 48 bytes without padding.
    std::uint32_t size, sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime, sched_deadline, sched_period;
};
}  // namespace

bool prefer_prompt_wakeups(std::chrono::microseconds slice) {
    SchedAttr attr{};
    // Thread id 0 means the caller. Its current attributes are read first so that the later set
    // call hands its niceness back unchanged.
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.sched_policy != SCHED_NORMAL) return false;
    // The same policy and niceness; a slice of its own, which threads started from here do not inherit
    // (or every thread of the window's libraries would ask for it and none would come first).
    attr.size = sizeof attr;
    attr.sched_flags = SCHED_FLAG_RESET_ON_FORK;
    attr.sched_runtime = static_cast<std::uint64_t>(std::chrono::nanoseconds(slice).count());
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t thread;
    // A refused stack size ends the chain here, so body never runs on a thread with the default
    // stack. The thread gets only the address of body, which stays valid because the caller waits
    // in pthread_join. No exception may leave body, as nothing on the new thread catches it.
    bool started = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                   pthread_create(
                       &thread, &attr,
                       [](void* p) -> void* {
                           (*static_cast<const std::function<void()>*>(p))();
                           return nullptr;
                       },
                       const_cast<std::function<void()>*>(&body)) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    return started;
}

void set_environment_variable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void remove_environment_variables(std::string_view prefix) {
    // Names are gathered first because unsetenv changes the very array the loop walks.
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with(prefix)) names.emplace_back(entry.substr(0, entry.find('=')));
    }
    for (const auto& name : names) ::unsetenv(name.c_str());
}

}  // namespace vk::platform

#pragma once
// Facts about the running program and machine that the rest of the system asks the platform for.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::platform {

// Full path of the running executable, or none when it cannot be determined.
std::optional<std::filesystem::path> executable_path();

// The program's command-line arguments as the system passed them, the program's own path first.
const std::vector<std::string>& process_arguments();
void set_process_arguments(int argc, char** argv);

// A path is absolute on this platform when it starts with "/". A path holding a NUL character is
// none: every system call would cut it there and name another file.
bool is_absolute_path(std::string_view path);

// Program file names carry no suffix on this platform.
std::string program_file_name(std::string_view tool);

// Brand strings of the logical processors, in the order the system lists them.
std::vector<std::string> processor_brands();

// Whether the machine shows a graphics processor that programs can draw with: a render node under
// `devices`/dri or an NVIDIA control device. Without one, OpenGL here is a software renderer.
bool has_graphics_device(const std::filesystem::path& devices = "/dev");

// Total physical memory in bytes (0 when unknown).
std::uint64_t total_physical_memory();

// A hint for a large buffer that is about to be filled: the whole 2 MiB blocks inside it are backed
// by huge pages where the system allows it, so that filling it takes one page fault per block
// instead of 512. Nothing changes when the system declines; small buffers are left alone.
void prefer_huge_pages(void* data, std::size_t bytes);
// Makes room for `n` elements in a string or vector, with that hint for the room.
template <class Buffer>
void reserve_large(Buffer& buffer, std::size_t n) {
    buffer.reserve(n);
    prefer_huge_pages(buffer.data(), n * sizeof(typename Buffer::value_type));
}

// Asks the scheduler to run the calling thread soon after it wakes, even on a processor where another
// thread is in the middle of its time slice: the thread requests slices of `slice` (kernels from 6.12
// take the request; older ones ignore it). Its share of the processor does not change. Threads it starts
// afterwards keep the default. False when the system refuses.
bool prefer_prompt_wakeups(std::chrono::microseconds slice);

// Runs `body` on a new thread whose stack holds `stack_bytes`, and waits for it to end; false when
// no such thread could be started (then `body` has not run).
bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

// The program's own environment, read by the libraries it loads and passed to the processes they
// start. Changes are for the start-up, before other threads read it.
void set_environment_variable(const std::string& name, const std::string& value);
// Removes every variable whose name starts with `prefix`.
void remove_environment_variables(std::string_view prefix);

}  // namespace vk::platform

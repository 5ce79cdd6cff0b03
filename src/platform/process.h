#pragma once
// Child processes: started from an argument vector (never through a shell), standard input from the
// null device, output through close-on-exec pipes, each child the leader of its own process group so
// that the whole tree can be killed. No child outlives the program: each is killed by the system when
// the program ends, however it ends. An exit by signal is never a success.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace vk::platform {

struct ExitStatus {
    std::optional<int> code;  // none when the child died from a signal
    int signal = 0;
    bool success() const { return code && *code == 0; }
};

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is the program: a path, or a bare name searched on PATH
    std::optional<std::filesystem::path> cwd;
    std::vector<std::pair<std::string, std::string>> env;  // variables set on top of our own environment
    bool pipe_stdout = true;
    bool pipe_stderr = true;
    // Descriptors of ours that the child gets as well, at the places 0, 1, ... of this list; the child
    // opens them under passed_fd_path(place).
    std::vector<int> pass_fds;
};

// The path under which a child opens the descriptor it got at that place of SpawnOptions::pass_fds.
std::string passed_fd_path(std::size_t place);

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    // Gives up the descriptor without closing it.
    int release() { return std::exchange(fd_, -1); }
    void reset();

private:
    int fd_ = -1;
};

class Child {
public:
    // The error is the system's text for the failure.
    static Result<Child> spawn(const SpawnOptions& options);

    Child(Child&&) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    ~Child();

    // The process id, as the job registry and kill_process_tree take it.
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
    Fd take_stdout() { return std::move(out_); }
    Fd take_stderr() { return std::move(err_); }

    // Waits for the exit and reaps the child.
    Result<ExitStatus> wait();
    // Waits until the child has exited but leaves it unreaped, so its process id cannot be reused
    // until reap() is called.
    Result<ExitStatus> wait_exit_keep();
    // The same, giving up at the deadline: none when the child is still running then (or the wait
    // failed).
    std::optional<ExitStatus> wait_exit_keep_until(std::chrono::steady_clock::time_point deadline);
    void reap();
    bool reaped() const { return reaped_; }

private:
    Child(pid_t pid, Fd out, Fd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}
    pid_t pid_ = -1;
    Fd out_, err_;
    bool reaped_ = false;
    std::optional<ExitStatus> kept_;
};

// Reads a pipe line by line through an 8 KiB buffer. Lines are returned without their line feed
// (a carriage return before it is kept; callers strip it where they want).
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // None at the end of the stream or on a read error.
    std::optional<std::string> next();

private:
    int fd_;
    std::string buf_;
    std::size_t pos_ = 0;
    bool eof_ = false;
};

// Drains a pipe to its end on a thread of its own.
class PipeDrain {
public:
    explicit PipeDrain(Fd fd);
    PipeDrain(const PipeDrain&) = delete;
    ~PipeDrain();
    // Waits for the end of the stream and returns everything read.
    std::string join();

private:
    Fd fd_;
    std::string data_;
    std::thread thread_;
};

// Reads every byte of a descriptor until its end (or a read error).
std::string read_all(int fd);

struct Output {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out = false;
    bool too_large = false;
};

// Runs a program to completion, draining both outputs concurrently. With a time-out, which bounds the
// whole run (a child that has closed its outputs but goes on running included), a child still running
// when it passes is killed with its process group and the result is marked timed_out. With a size
// bound, a child whose two outputs together grow beyond `max_output` bytes is killed the same way and
// the result is marked too_large (what was read stays: at most one byte past the bound).
Result<Output> run_capture(const SpawnOptions& options,
                           std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                           std::optional<std::size_t> max_output = std::nullopt);

// Whether a program of that bare name is found through the system's program search (PATH): a file
// that may be run.
bool found_on_search_path(std::string_view program);

// Kills a process and its process group. Refuses process ids 0 and 1 (and negatives).
bool kill_process_tree(std::uint32_t pid);

}  // namespace vk::platform

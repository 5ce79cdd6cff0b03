#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/os_error.h"

extern char** environ;

namespace vk::platform {

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        reset();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

ExitStatus status_from_wait(int st) {
    ExitStatus s;
    if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
    else if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
    return s;
}

std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    for (char** e = environ; e && *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq == std::string::npos) continue;
        vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : extra) vars[k] = v;
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

struct SpawnAttrs {
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    SpawnAttrs() {
        posix_spawn_file_actions_init(&fa);
        posix_spawnattr_init(&attr);
    }
    ~SpawnAttrs() {
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

Result<Child> Child::spawn(const SpawnOptions& options) {
    if (options.argv.empty()) return err(os_error_text(EINVAL));
    // The system would cut an argument at a NUL character and run the child with another meaning.
    auto has_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
    for (const auto& a : options.argv)
        if (has_nul(a)) return err(os_error_text(EINVAL));
    for (const auto& [name, value] : options.env)
        if (has_nul(name) || has_nul(value)) return err(os_error_text(EINVAL));
    if (options.cwd && has_nul(options.cwd->native())) return err(os_error_text(EINVAL));
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) return err(last_os_error());
    Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
    if (options.pipe_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) return err(last_os_error());
    Fd err_r(err_pipe[0]), err_w(err_pipe[1]);

    SpawnAttrs sa;
    posix_spawn_file_actions_addopen(&sa.fa, 0, "/dev/null", O_RDONLY, 0);
    if (options.pipe_stdout) posix_spawn_file_actions_adddup2(&sa.fa, out_w.get(), 1);
    else posix_spawn_file_actions_addopen(&sa.fa, 1, "/dev/null", O_WRONLY, 0);
    if (options.pipe_stderr) posix_spawn_file_actions_adddup2(&sa.fa, err_w.get(), 2);
    else posix_spawn_file_actions_addopen(&sa.fa, 2, "/dev/null", O_WRONLY, 0);
    std::string cwd;
    if (options.cwd) {
        cwd = options.cwd->string();
        posix_spawn_file_actions_addchdir_np(&sa.fa, cwd.c_str());
    }
    // Own process group, default signal handling and an empty signal mask in the child.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&sa.attr, 0);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &all);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto env_strings = build_environment(options.env);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0], &sa.fa, &sa.attr, argv.data(), envp.data());
    if (rc != 0) return err(os_error_text(rc));
    return Child(pid, std::move(out_r), std::move(err_r));
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      out_(std::move(o.out_)),
      err_(std::move(o.err_)),
      reaped_(std::exchange(o.reaped_, true)),
      kept_(std::move(o.kept_)) {}

Child::~Child() {
    out_.reset();
    err_.reset();
    if (pid_ > 0 && !reaped_) {
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
    }
}

Result<ExitStatus> Child::wait() {
    if (reaped_) {
        if (kept_) return *kept_;
        return err(os_error_text(ECHILD));
    }
    if (kept_) {
        reap();
        return *kept_;
    }
    int st = 0;
    while (true) {
        pid_t r = ::waitpid(pid_, &st, 0);
        if (r == pid_) break;
        if (r < 0 && errno == EINTR) continue;
        return err(last_os_error());
    }
    reaped_ = true;
    kept_ = status_from_wait(st);
    return *kept_;
}

Result<ExitStatus> Child::wait_exit_keep() {
    if (kept_) return *kept_;
    siginfo_t info{};
    while (true) {
        int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
        if (r == 0) break;
        if (errno == EINTR) continue;
        return err(last_os_error());
    }
    ExitStatus s;
    if (info.si_code == CLD_EXITED) s.code = info.si_status;
    else s.signal = info.si_status;
    kept_ = s;
    return s;
}

void Child::reap() {
    if (reaped_ || pid_ <= 0) return;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (!kept_) kept_ = status_from_wait(st);
}

std::optional<std::string> LineReader::next() {
    while (true) {
        auto nl = buf_.find('\n', pos_);
        if (nl != std::string::npos) {
            std::string line = buf_.substr(pos_, nl - pos_);
            pos_ = nl + 1;
            if (pos_ > 65536) {
                buf_.erase(0, pos_);
                pos_ = 0;
            }
            return line;
        }
        if (eof_) {
            if (pos_ < buf_.size()) {
                std::string line = buf_.substr(pos_);
                pos_ = buf_.size();
                return line;
            }
            return std::nullopt;
        }
        char chunk[8192];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            continue;
        }
        buf_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string read_all(int fd) {
    std::string data;
    char chunk[8192];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    return data;
}

PipeDrain::PipeDrain(Fd fd) : fd_(std::move(fd)) {
    thread_ = std::thread([this] {
        if (fd_.get() >= 0) data_ = read_all(fd_.get());
        fd_.reset();
    });
}

PipeDrain::~PipeDrain() {
    if (thread_.joinable()) thread_.join();
}

std::string PipeDrain::join() {
    if (thread_.joinable()) thread_.join();
    return std::move(data_);
}

Result<Output> run_capture(const SpawnOptions& options, std::optional<std::chrono::milliseconds> timeout) {
    auto child = Child::spawn(options);
    if (!child) return std::move(child).take_error();
    Fd out = child->take_stdout();
    Fd errfd = child->take_stderr();
    Output result;
    auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    bool out_open = out.get() >= 0, err_open = errfd.get() >= 0;
    char chunk[8192];
    while (out_open || err_open) {
        pollfd fds[2];
        int n = 0;
        int out_idx = -1, err_idx = -1;
        if (out_open) { fds[n] = {out.get(), POLLIN, 0}; out_idx = n++; }
        if (err_open) { fds[n] = {errfd.get(), POLLIN, 0}; err_idx = n++; }
        int wait_ms = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill_process_tree(static_cast<std::uint32_t>(child->pid()));
                result.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(left.count());
        }
        int pr = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
        if (pr < 0) {
            if (errno == EINTR) continue;
            auto e = last_os_error();
            kill_process_tree(static_cast<std::uint32_t>(child->pid()));
            (void)child->wait();
            return err(e);
        }
        auto pump = [&](int idx, Fd& fd, bool& open, std::string& sink) {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
            if (r < 0 && errno == EINTR) return;
            if (r <= 0) {
                open = false;
                fd.reset();
                return;
            }
            sink.append(chunk, static_cast<std::size_t>(r));
        };
        pump(out_idx, out, out_open, result.out);
        pump(err_idx, errfd, err_open, result.err);
    }
    out.reset();
    errfd.reset();
    auto st = child->wait();
    if (!st) return std::move(st).take_error();
    result.status = *st;
    return result;
}

bool kill_process_tree(std::uint32_t pid) {
    if (pid <= 1 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
    auto p = static_cast<pid_t>(pid);
    bool group = ::killpg(p, SIGKILL) == 0;
    bool single = ::kill(p, SIGKILL) == 0;
    return group || single;
}

}  // namespace vk::platform

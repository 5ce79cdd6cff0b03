#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/files.h"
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

// What a new child does between its start and the program it runs, prepared beforehand: the child
// runs in the program's memory, so in it only system calls happen (it writes nothing but its own
// stack and errno), nothing that allocates or takes a lock another thread may hold.
struct ExecPlan {
    std::vector<std::string> candidates;  // the program's paths to try, in the order of the search
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* cwd = nullptr;
    int out_w = -1, err_w = -1;  // -1: the null device
    std::vector<int> pass;
    int report = -1;  // a start failure goes back through this close-on-exec pipe as the errno value
    pid_t parent = 0;
};

// The places a program search tries, as posix_spawnp and execvp do: a name with a slash as it is,
// else every folder of PATH (an empty entry is the working folder).
std::vector<std::string> program_candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/bin:/usr/bin";
    std::vector<std::string> out;
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        out.push_back(dir.empty() ? program : std::string(dir) + "/" + program);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

[[noreturn]] void child_failed(int report, int code) {
    while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Puts a descriptor at its place in the child, without close-on-exec.
bool place_fd(int from, int at) {
    if (from == at) return ::fcntl(at, F_SETFD, 0) == 0;
    return ::dup2(from, at) == at;
}

// Opens the null device at a standard place.
bool place_null(int at, int flags) {
    int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = place_fd(fd, at);
    if (fd != at) ::close(fd);
    return ok;
}

constexpr std::size_t kMaxPassedFds = 16;

[[noreturn]] void run_child(const ExecPlan& plan) {
    // Default handling of every signal, then nothing blocked (the parent blocked all around the fork).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int report = plan.report;
    if (::setpgid(0, 0) != 0) child_failed(report, errno);
    // Killed when the thread that started it ends, which lives as long as the program; the program
    // may have ended already before the signal was asked for.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_failed(report, errno);
    if (::getppid() != plan.parent) ::_exit(127);

    // Every descriptor to pass is moved above the places 0..2+n first, so that placing one never
    // closes another.
    const int first_free = 3 + static_cast<int>(plan.pass.size());
    auto lift = [&](int fd) {
        if (fd < 0) return fd;
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, first_free);
        if (moved < 0) child_failed(report, errno);
        return moved;
    };
    report = lift(report);
    int out_w = lift(plan.out_w), err_w = lift(plan.err_w);
    int passed[kMaxPassedFds];
    for (std::size_t i = 0; i < plan.pass.size(); ++i) passed[i] = lift(plan.pass[i]);

    if (!place_null(0, O_RDONLY)) child_failed(report, errno);
    if (!(out_w >= 0 ? place_fd(out_w, 1) : place_null(1, O_WRONLY))) child_failed(report, errno);
    if (!(err_w >= 0 ? place_fd(err_w, 2) : place_null(2, O_WRONLY))) child_failed(report, errno);
    for (std::size_t i = 0; i < plan.pass.size(); ++i)
        if (!place_fd(passed[i], 3 + static_cast<int>(i))) child_failed(report, errno);
    if (plan.cwd && ::chdir(plan.cwd) != 0) child_failed(report, errno);

    // As the program search of execvp: a place that has no such program, or one we may not run, is
    // passed over; any other failure ends the search.
    int last = ENOENT;
    bool denied = false;
    for (const auto& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv.data(), plan.envp.data());
        last = errno;
        switch (last) {
            case EACCES: denied = true; break;
            case ENOENT: case ENOTDIR: case ESTALE: case ENODEV: case ETIMEDOUT: break;
            default: child_failed(report, last);
        }
    }
    child_failed(report, denied ? EACCES : last);
}

int start_child(void* plan) { run_child(*static_cast<const ExecPlan*>(plan)); }

// Every child is started from this one thread, which lives as long as the program: a child's
// parent-death signal fires when the thread that started it ends, so a child started from a pool
// thread would be killed as soon as that thread is done.
class Launcher {
public:
    static Launcher& instance() {
        static Launcher* launcher = new Launcher();  // never destroyed: its thread runs to the end
        return *launcher;
    }

    // Starts a child that runs the plan, in this process's memory until it runs its program (a
    // fork would copy the whole program's page tables first, and every page that any thread of the
    // program then wrote would be copied: each start held the window's thread as long as the
    // program was large). The launcher's thread waits until the child runs its program or ends.
    pid_t start(const ExecPlan& plan) {
        if (!stack_) {
            void* at = ::mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            if (at == MAP_FAILED) return -1;
            ::mprotect(at, kGuardBytes, PROT_NONE);  // a child that overran its stack faults
            stack_ = static_cast<char*>(at);
        }
        return ::clone(start_child, stack_ + kStackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, const_cast<ExecPlan*>(&plan));
    }

    // Runs the task on the launcher's thread and waits for it.
    void run(const std::function<void()>& task) {
        Request request{&task};
        std::unique_lock lk(mutex_);
        queue_.push_back(&request);
        wake_.notify_one();
        finished_.wait(lk, [&] { return request.done; });
    }

private:
    struct Request {
        const std::function<void()>* task;
        bool done = false;
    };
    Launcher() { std::thread([this] { loop(); }).detach(); }
    [[noreturn]] void loop() {
        std::unique_lock lk(mutex_);
        while (true) {
            wake_.wait(lk, [&] { return !queue_.empty(); });
            Request* request = queue_.front();
            queue_.pop_front();
            lk.unlock();
            (*request->task)();
            lk.lock();
            request->done = true;
            finished_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Request*> queue_;
    // The stack a starting child runs on, used by one start at a time (on the launcher's thread).
    static constexpr std::size_t kStackBytes = 256 * 1024, kGuardBytes = 4096;
    char* stack_ = nullptr;
};

}  // namespace

bool found_on_search_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        std::filesystem::path cand = std::filesystem::path(std::string(dir.empty() ? "." : dir)) / std::string(program);
        // The program search passes over files it may not run, and so does this.
        struct stat st {};
        if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && may_execute(cand)) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

std::string passed_fd_path(std::size_t place) { return "/proc/self/fd/" + std::to_string(3 + place); }

Result<Child> Child::spawn(const SpawnOptions& options) {
    if (options.argv.empty() || options.pass_fds.size() > kMaxPassedFds) return err(os_error_text(EINVAL));
    // The system would cut an argument at a NUL character and run the child with another meaning.
    auto has_nul = [](std::string_view s) { return s.find('\0') != std::string_view::npos; };
    for (const auto& a : options.argv)
        if (has_nul(a)) return err(os_error_text(EINVAL));
    for (const auto& [name, value] : options.env)
        if (has_nul(name) || has_nul(value)) return err(os_error_text(EINVAL));
    if (options.cwd && has_nul(options.cwd->native())) return err(os_error_text(EINVAL));
    if (options.argv[0].empty()) return err(os_error_text(ENOENT));
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    int report_pipe[2] = {-1, -1};
    if (options.pipe_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) return err(last_os_error());
    Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
    if (options.pipe_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) return err(last_os_error());
    Fd err_r(err_pipe[0]), err_w(err_pipe[1]);
    if (::pipe2(report_pipe, O_CLOEXEC) != 0) return err(last_os_error());
    Fd report_r(report_pipe[0]), report_w(report_pipe[1]);

    ExecPlan plan;
    plan.candidates = program_candidates(options.argv[0]);
    for (const auto& a : options.argv) plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    auto env_strings = build_environment(options.env);
    for (auto& e : env_strings) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
    std::string cwd;
    if (options.cwd) {
        cwd = options.cwd->string();
        plan.cwd = cwd.c_str();
    }
    plan.out_w = out_w.get();
    plan.err_w = err_w.get();
    plan.pass = options.pass_fds;
    plan.report = report_w.get();
    plan.parent = ::getpid();

    pid_t pid = -1;
    int fork_error = 0;
    Launcher& launcher = Launcher::instance();
    launcher.run([&] {
        // No signal handler may run in the child before it has reset them.
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pid = launcher.start(plan);
        if (pid < 0) fork_error = errno;
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        // The child's ends are closed at once, so that no later child inherits them.
        report_w.reset();
        out_w.reset();
        err_w.reset();
    });
    if (pid < 0) return err(os_error_text(fork_error));

    // The report pipe closes at the program's start; a start failure sends its errno value first.
    int code = 0;
    ssize_t n;
    while ((n = ::read(report_r.get(), &code, sizeof code)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof code)) {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        return err(os_error_text(code));
    }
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

std::optional<ExitStatus> Child::wait_exit_keep_until(std::chrono::steady_clock::time_point deadline) {
    if (kept_) return kept_;
    auto exited_now = [&]() -> std::optional<ExitStatus> {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) != 0 || info.si_pid != pid_)
            return std::nullopt;
        ExitStatus s;
        if (info.si_code == CLD_EXITED) s.code = info.si_status;
        else s.signal = info.si_status;
        kept_ = s;
        return s;
    };
    // A process descriptor becomes readable when the child exits; without one (an old kernel) the
    // child is looked at every few milliseconds.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    while (true) {
        if (auto s = exited_now()) return s;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (pidfd.get() >= 0) {
            pollfd p{pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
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

Result<Output> run_capture(const SpawnOptions& options, std::optional<std::chrono::milliseconds> timeout,
                           std::optional<std::size_t> max_output) {
    auto child = Child::spawn(options);
    if (!child) return std::move(child).take_error();
    Fd out = child->take_stdout();
    Fd errfd = child->take_stderr();
    Output result;
    const bool limited = timeout.has_value();
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    const std::size_t bound = max_output.value_or(SIZE_MAX);
    bool out_open = out.get() >= 0, err_open = errfd.get() >= 0;
    char chunk[8192];
    while (out_open || err_open) {
        if (result.out.size() + result.err.size() > bound) {
            kill_process_tree(static_cast<std::uint32_t>(child->pid()));
            result.too_large = true;
            break;
        }
        pollfd fds[2];
        int n = 0;
        int out_idx = -1, err_idx = -1;
        if (out_open) { fds[n] = {out.get(), POLLIN, 0}; out_idx = n++; }
        if (err_open) { fds[n] = {errfd.get(), POLLIN, 0}; err_idx = n++; }
        int wait_ms = -1;
        if (limited) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
            if (result.out.size() + result.err.size() > bound) return;
            ssize_t r = ::read(fd.get(), chunk, sizeof chunk);
            if (r < 0 && errno == EINTR) return;
            if (r <= 0) {
                open = false;
                fd.reset();
                return;
            }
            // At most one byte past the bound is kept: enough to tell an output of exactly the bound
            // from a longer one.
            const std::size_t total = result.out.size() + result.err.size();
            std::size_t take = static_cast<std::size_t>(r);
            if (take > bound - total) take = bound - total + 1;
            sink.append(chunk, take);
        };
        pump(out_idx, out, out_open, result.out);
        pump(err_idx, errfd, err_open, result.err);
    }
    out.reset();
    errfd.reset();
    // A child that closed its outputs may still go on running: the limit holds for it too.
    if (limited && !result.timed_out && !result.too_large && !child->wait_exit_keep_until(deadline)) {
        kill_process_tree(static_cast<std::uint32_t>(child->pid()));
        result.timed_out = true;
    }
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

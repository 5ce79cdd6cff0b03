/*
 * Starts the Python worker for a model, follows the JSON lines it prints and returns its result or
 * an error text. parse_worker_line sorts a line into progress, result or error; run_worker passes
 * progress on at once and keeps the latest result and error until the process has ended. The job
 * is entered in jobs right after the spawn and removed as the child is finished, while stderr is
 * collected beside stdout and saved as the engine's log.
 */
#include "worker/runner.h"

#include <charconv>
#include <chrono>
#include <system_error>

#include "worker/worker_files.h"
#include "lib/log.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "platform/process.h"

namespace vk {

// Keeps out of the log what is not named here, such as file paths. The prefix test takes
// "--device=cuda" whole, but a value like cuda passed as an argument of its own is left out.
std::vector<std::string> worker_log_args(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const auto& a : args) {
        if (starts_with(a, "--mode") || starts_with(a, "--device") || starts_with(a, "--language") || a == "align" ||
            a == "translate" || a == "download")
            out.push_back(a);
    }
    return out;
}

namespace {

// The last member of that name (a repeated key: the last one counts).
const OJson* member(const OJson& obj, std::string_view key) {
    // Expects an object: parse_worker_line checks that first, as it.key() throws for other types.
    const OJson* found = nullptr;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.key() == key) found = &it.value();
    return found;
}

// An exit code as the log and the failure text show it: Some(0), Some(1), or None for a signal death.
std::string code_text(const platform::ExitStatus& st) {
    return st.code ? "Some(" + std::to_string(*st.code) + ")" : "None";
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ' ';
        out += parts[i];
    }
    return out;
}

}  // namespace

WorkerMessage parse_worker_line(std::string_view line) {
    WorkerMessage m;
    auto parsed = parse_json_strict(line);
    if (!parsed || !parsed->is_object()) return m;
    const OJson& obj = *parsed;
    const OJson* type = member(obj, "type");
    if (!type || !type->is_string()) return m;
    const auto& t = type->get_ref<const std::string&>();
    if (t == "progress") {
        m.kind = WorkerMessage::Kind::Progress;
        if (const OJson* msg = member(obj, "msg"); msg && msg->is_string()) m.msg = msg->get<std::string>();
        if (const OJson* pct = member(obj, "pct"); pct && pct->is_number()) m.pct = pct->get<double>();
    } else if (t == "result") {
        m.kind = WorkerMessage::Kind::Result;
        m.result = to_value(obj);
    } else if (t == "error") {
        m.kind = WorkerMessage::Kind::Error;
        if (const OJson* msg = member(obj, "msg"); msg && msg->is_string()) {
            m.msg = msg->get<std::string>();
            // Tells an error with a text, even an empty one, from an error without; the latter
            // makes run_worker forget an earlier text.
            m.msg_is_text = true;
        }
    }
    return m;
}

Result<Json> run_worker(const ProgressSink& sink, Jobs& jobs, const std::string& job_id, const ModelSpec& spec,
                        std::string_view event, const std::vector<std::string>& args) {
    std::string engine(spec.id);
    auto python = env_python(spec.env);
    if (!python) return err("Python 환경 'envs/" + std::string(spec.env) + "'이(가) 설치되어 있지 않습니다.");
    fs::path script = prepare_worker_dir() / "asr_worker.py";
    if (!exists_as_file(script)) return err("worker/asr_worker.py를 찾을 수 없습니다.");

    platform::SpawnOptions opts;
    // -u turns off Python's output buffering, so progress lines arrive as they are printed.
    opts.argv = {path_text(*python), "-u", path_text(fs::absolute(script)), "--engine", engine, "--models-dir",
                 path_text(fs::absolute(exe_dir() / "models"))};
    opts.argv.insert(opts.argv.end(), args.begin(), args.end());
    // Makes Python write UTF-8 whatever the locale; the reading loop stops at a line that is not
    // valid UTF-8.
    opts.env = {{"PYTHONUTF8", "1"}, {"PYTHONIOENCODING", "utf-8"}};

    log_info("worker", "실행: " + engine + " " + join(worker_log_args(args)) + " [" + job_id + "]");
    auto started = std::chrono::steady_clock::now();
    auto child = platform::Child::spawn(opts);
    if (!child) {
        std::string text = "워커 실행 실패: " + child.error();
        log_error("worker", text);
        return err(text);
    }
    jobs.insert(job_id, child->pid());

    // stderr must be emptied while stdout is read: a worker blocked on a full stderr pipe would
    // print no more lines, and the loop below would go on waiting.
    platform::PipeDrain stderr_drain(child->take_stderr());
    std::optional<Json> result;
    std::optional<std::string> error_msg;
    {
        platform::Fd out = child->take_stdout();
        platform::LineReader reader(out.get());
        while (auto line = reader.next()) {
            std::string_view l = *line;
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
            if (!is_valid_utf8(l)) break;
            WorkerMessage m = parse_worker_line(l);
            switch (m.kind) {
                case WorkerMessage::Kind::Progress: sink(event, job_id, m.msg, m.pct); break;
                case WorkerMessage::Kind::Result: result = std::move(m.result); break;
                case WorkerMessage::Kind::Error:
                    if (m.msg_is_text) error_msg = std::move(m.msg);
                    else error_msg.reset();
                    break;
                case WorkerMessage::Kind::Ignored: break;
            }
        }
    }  // the output pipe is closed here

    // Closing the pipe before the wait matters when the loop left early: a worker still printing
    // then gets a write error instead of blocking on a full pipe.
    bool cancelled = false;
    auto status = finish_job_child(*child, [&] { return jobs.remove(job_id); }, cancelled);
    if (!status) {
        jobs.remove(job_id);
        (void)stderr_drain.join();
        return err(status.error());
    }

    std::string err_text = utf8_lossy(stderr_drain.join());
    {
        std::error_code ec;
        fs::path logs = data_dir() / "logs";
        fs::create_directories(logs, ec);
        // Replaces the log of the engine's previous run. Failing to write it does not change the
        // outcome.
        if (!ec) (void)write_atomic(logs / (engine + ".log"), tail_chars(err_text, 20000));
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log_info("worker", engine + " 종료 (코드 " + code_text(*status) + ", " + fixed_decimal(secs, 1) + "s" +
                           (cancelled ? ", 취소됨" : "") + ")");
    bool success = status->success();
    if (!success && !cancelled) log_error("worker", engine + " stderr: " + tail_chars(err_text, 1500));

    // Comes before the other checks, so a cancelled run is reported as cancelled whatever its exit
    // code, even if a result had arrived.
    if (cancelled) return err(CANCELLED_TEXT);
    // Success takes both: an exit code of 0 without a result is a failure, and so is a result
    // followed by a bad exit. The worker's own error text is preferred over the general one.
    if (!success || !result) {
        if (error_msg) return err(*error_msg);
        return err("워커가 비정상 종료했습니다 (코드 " + code_text(*status) + "). 로그: data/logs/" + engine + ".log");
    }
    return std::move(*result);
}

// Rebuilds the tree value by value; a repeated key keeps its last value, as the assignment
// overwrites. Signed, unsigned and floating numbers are copied by their own type, because a large
// integer such as 9007199254740993 would be rounded on its way through a double.
Json to_value(const OJson& v) {
    switch (v.type()) {
        case OJson::value_t::object: {
            Json out = Json::object();
            for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = to_value(it.value());
            return out;
        }
        case OJson::value_t::array: {
            Json out = Json::array();
            for (const auto& e : v) out.push_back(to_value(e));
            return out;
        }
        case OJson::value_t::string: return v.get<std::string>();
        case OJson::value_t::boolean: return v.get<bool>();
        case OJson::value_t::number_integer: return v.get<std::int64_t>();
        case OJson::value_t::number_unsigned: return v.get<std::uint64_t>();
        case OJson::value_t::number_float: return v.get<double>();
        default: return nullptr;
    }
}

}  // namespace vk

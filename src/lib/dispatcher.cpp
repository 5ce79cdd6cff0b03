#include "lib/dispatcher.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>

#include "lib/log.h"
#include "lib/task_pool.h"
#include "lib/text.h"

namespace vk {

namespace {

struct TableRow {
    std::string_view name;
    CommandMode mode;
};

using M = CommandMode;
constexpr std::array<TableRow, 43> kTable = {{
    {"app_info", M::Quiet},
    {"get_logs", M::Sync},
    {"clear_logs", M::Sync},
    {"startup_project_path", M::Sync},
    {"log_message", M::Sync},
    {"log_file_path", M::Sync},
    {"get_settings", M::Quiet},
    {"set_settings", M::Logged},
    {"hardware_info", M::Quiet},
    {"probe_video", M::Logged},
    {"extract_subtitle", M::Logged},
    {"dump_subtitle", M::Logged},
    {"import_subtitle", M::Logged},
    {"export_subtitle", M::Logged},
    {"prepare_preview", M::Logged},
    {"burn_subtitles", M::Logged},
    {"asr_transcribe", M::Logged},
    {"asr_align", M::Logged},
    {"cancel_job", M::Bare},
    {"list_envs", M::Quiet},
    {"setup_env", M::Logged},
    {"setup_ffmpeg", M::Logged},
    {"read_model_log", M::Quiet},
    {"list_models", M::Quiet},
    {"set_default_engine", M::Logged},
    {"download_model", M::Logged},
    {"delete_model", M::Logged},
    {"save_project", M::Logged},
    {"load_project", M::Logged},
    {"autosave_project", M::Quiet},
    {"load_recovery", M::Quiet},
    {"clear_recovery", M::Logged},
    {"translation_providers", M::Quiet},
    {"get_translation_config", M::Quiet},
    {"set_translation_config", M::Logged},
    {"set_api_key", M::Logged},
    {"delete_api_key", M::Logged},
    {"translate_cues", M::Logged},
    {"translation_languages", M::Sync},
    {"run_benchmark", M::Logged},
    {"export_benchmark", M::Logged},
    {"list_benchmarks", M::Quiet},
    {"load_benchmark", M::Logged},
}};

std::atomic<std::uint64_t> g_task_ids{1};

}  // namespace

std::optional<CommandMode> command_mode(std::string_view name) {
    for (const auto& row : kTable)
        if (row.name.size() == name.size() && row.name == name) return row.mode;
    return std::nullopt;
}

std::size_t command_table_size() { return kTable.size(); }

std::string unknown_command_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// ---------------------------------------------------------------------------------------------

std::string CommandArgs::arg_error(std::string_view key, std::string_view msg) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(msg);
}

const Json* CommandArgs::find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(key));
    return it == args_.end() ? nullptr : &*it;
}

Result<const Json*> CommandArgs::value(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return err(arg_error(key, "command " + command_ + " missing required key " + std::string(key)));
    return v;
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    return record<std::string>(key, [](const Json& v) { return read_json_string(v); });
}

Result<std::uint32_t> CommandArgs::u32(std::string_view key) const {
    return record<std::uint32_t>(key, [](const Json& v) { return read_json_u32(v); });
}

Result<std::optional<std::string>> CommandArgs::opt_text(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    auto r = read_json_string(*v);
    if (!r) return err(arg_error(key, r.error()));
    return std::optional<std::string>(std::move(*r));
}

// ---------------------------------------------------------------------------------------------

CommandResult run_logged(std::string_view name, bool quiet, const std::function<CommandResult()>& work) {
    auto start = std::chrono::steady_clock::now();
    if (!quiet) log_info(name, "시작");
    std::uint64_t task_id = g_task_ids.fetch_add(1);
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    blocking_pool().spawn([promise, work, task_id] {
        try {
            promise->set_value(work());
        } catch (const std::exception& e) {
            promise->set_value(err("task " + std::to_string(task_id) + " panicked with message " + debug_quoted(e.what())));
        } catch (...) {
            promise->set_value(err("task " + std::to_string(task_id) + " panicked"));
        }
    });
    CommandResult result = future.get();
    if (result.ok()) {
        if (!quiet) {
            double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            log_info(name, "완료 (" + fixed_decimal(secs, 1) + "s)");
        }
    } else {
        log_error(name, "실패: " + result.error());
    }
    return result;
}

CommandResult Invocation::run(std::function<CommandResult()> work) const { return run_logged(name_, quiet_, work); }

// ---------------------------------------------------------------------------------------------

std::uint64_t take_arrival() {
    static std::atomic<std::uint64_t> arrivals{0};
    return arrivals.fetch_add(1) + 1;
}

bool Dispatcher::add(std::string_view name, CommandBody body) {
    if (!command_mode(name)) return false;
    bodies_[std::string(name)] = std::move(body);
    return true;
}

bool Dispatcher::dispatch_command(std::string_view name, Json args, Responder respond) {
    auto held = std::make_shared<Json>(std::move(args));
    return dispatch(name, [held]() -> Result<Json> { return std::move(*held); }, std::move(respond));
}

bool Dispatcher::dispatch_command_text(std::string_view name, std::string args_json, std::string unreadable,
                                       Responder respond) {
    auto text = std::make_shared<std::string>(std::move(args_json));
    return dispatch(
        name,
        [text, unreadable = std::move(unreadable)]() -> Result<Json> {
            if (text->empty()) return Json::object();
            Json args = Json::parse(*text, nullptr, false);
            if (args.is_discarded()) return err(unreadable);
            return args;
        },
        std::move(respond));
}

bool Dispatcher::dispatch(std::string_view name, std::function<Result<Json>()> read_args, Responder respond) {
    auto mode = command_mode(name);
    if (!mode) return false;
    auto it = bodies_.find(name);
    if (it == bodies_.end()) return false;
    const CommandBody& body = it->second;
    // An exception escaping a body is answered as its text rather than taking the process down.
    auto run_body = [](const CommandBody& b, Invocation& inv) -> CommandResult {
        try {
            return b(inv);
        } catch (const std::exception& e) {
            return err(e.what());
        }
    };
    std::uint64_t arrival = take_arrival();
    auto run = [this, &body, run_body, name = std::string(name), read_args = std::move(read_args),
                respond = std::move(respond), mode, arrival] {
        auto args = read_args();
        if (!args) return respond(CommandResult(err(args.error())));
        Invocation inv(name, *mode != CommandMode::Logged, *args, state_, arrival);
        respond(run_body(body, inv));
    };
    if (*mode == CommandMode::Sync) run();
    else runtime_pool().spawn(std::move(run));
    return true;
}

std::optional<CommandResult> Dispatcher::call(std::string_view name, Json args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    if (!dispatch_command(name, std::move(args), [promise](const CommandResult& r) { promise->set_value(r); })) return std::nullopt;
    return future.get();
}

}  // namespace vk

/*
 * Binds the translation commands' names to the functions that do their work. Each row gives a
 * mode, the arguments to read where there are some, and a handler that returns JSON text, null or
 * an error. Apart from the language list, the handlers pass their work to inv.run as a closure
 * that owns its arguments, since the handler's own parameters end when it returns.
 */
#include "translate/commands.h"

#include "lib/command.h"
#include "lib/settings.h"
#include "lib/translation_config.h"
#include "translate/api_keys.h"
#include "translate/job.h"
#include "translate/languages.h"
#include "translate/providers.h"
#include "translate/request.h"

namespace vk {

namespace {

// For commands with no result of their own: success becomes JSON null, and a failure keeps its
// error.
CommandResult null_or_error(Status st) {
    if (!st) return std::move(st).take_error();
    return json_null();
}

// The provider and the languages are checked before the settings are touched; the rest is stored
// as given.
Status store_translation_config(const TranslationConfig& c) {
    // The order decides which error is reported when several values are wrong: provider, then
    // target, then source. "auto" is accepted as a source but gets no such exception as a target.
    if (auto st = check_provider(c.provider); !st) return st;
    if (!find_language(c.target_lang)) return err("알 수 없는 언어 코드");
    if (c.source_lang != "auto" && !find_language(c.source_lang)) return err("알 수 없는 언어 코드");
    // The whole translation record is replaced, so the caller has to send all of its values and
    // not just the changed ones.
    return update_settings([&](Settings& s) -> Status {
        s.translation = c;
        return {};
    });
}

}  // namespace

std::vector<Command> translate_commands() {
    using M = CommandMode;
    return {
        command("translation_languages", M::Sync, [](Invocation&) { return json_text(translation_languages_json()); }),
        command("get_translation_config", M::Quiet,
                [](Invocation& inv) {
                    return inv.run([] {
                        std::string out;
                        translation_config_to_json(load_settings().translation, out);
                        return json_text(std::move(out));
                    });
                }),
        command("set_translation_config", M::Logged, reads(arg::record("config", translation_config_from_value<Json>)),
                [](Invocation& inv, TranslationConfig config) {
                    return inv.run([c = std::move(config)] { return null_or_error(store_translation_config(c)); });
                }),
        command("set_api_key", M::Logged, reads(arg::text("provider"), arg::text("key")),
                [](Invocation& inv, std::string provider, std::string key) {
                    return inv.run([provider = std::move(provider), key = std::move(key)] {
                        return null_or_error(set_api_key(provider, key));
                    });
                }),
        command("delete_api_key", M::Logged, reads(arg::text("provider")),
                [](Invocation& inv, std::string provider) {
                    return inv.run([provider = std::move(provider)] { return null_or_error(delete_api_key(provider)); });
                }),
        command("translation_providers", M::Quiet,
                [](Invocation& inv) {
                    return inv.run([] { return json_text(provider_infos_json(translation_providers())); });
                }),
        command("translate_cues", M::Logged, reads(arg::record("req", translate_request_from_value)),
                [](Invocation& inv, TranslateRequest req) {
                    // `jobs` is captured by reference, unlike the request: the state behind `inv`
                    // must outlive the closure. It has to be the shared registry, because a cancel
                    // is seen by the job's key leaving it.
                    return inv.run([&jobs = inv.state.jobs, req = std::move(req)]() -> CommandResult {
                        auto items = run_translation(make_progress_sink(app_handle()), jobs, req);
                        if (!items) return std::move(items).take_error();
                        return json_text(translate_items_json(*items));
                    });
                }),
    };
}

}  // namespace vk

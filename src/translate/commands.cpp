#include "translate/commands.h"

#include "lib/settings.h"
#include "translate/api_keys.h"
#include "lib/translation_config.h"
#include "translate/job.h"
#include "translate/languages.h"
#include "translate/providers.h"
#include "translate/request.h"

namespace vk {

namespace {

CommandResult null_or_error(Status st) {
    if (!st) return std::move(st).take_error();
    return json_null();
}

// The provider and the languages are checked before the settings are touched; the rest is stored
// as given.
Status store_translation_config(const TranslationConfig& c) {
    if (auto st = check_provider(c.provider); !st) return st;
    if (!find_language(c.target_lang)) return err("알 수 없는 언어 코드");
    if (c.source_lang != "auto" && !find_language(c.source_lang)) return err("알 수 없는 언어 코드");
    return update_settings([&](Settings& s) -> Status {
        s.translation = c;
        return {};
    });
}

}  // namespace

void register_translate_commands(Dispatcher& d) {
    d.add("translation_languages", [](Invocation&) { return json_text(translation_languages_json()); });

    d.add("get_translation_config", [](Invocation& inv) {
        return inv.run([] {
            std::string out;
            translation_config_to_json(load_settings().translation, out);
            return json_text(std::move(out));
        });
    });

    d.add("set_translation_config", [](Invocation& inv) -> CommandResult {
        auto config = inv.args.record<TranslationConfig>("config", [](const Json& v) { return translation_config_from_value(v); });
        if (!config) return std::move(config).take_error();
        return inv.run([c = std::move(*config)] { return null_or_error(store_translation_config(c)); });
    });

    d.add("set_api_key", [](Invocation& inv) -> CommandResult {
        auto provider = inv.args.text("provider");
        if (!provider) return std::move(provider).take_error();
        auto key = inv.args.text("key");
        if (!key) return std::move(key).take_error();
        return inv.run([provider = std::move(*provider), key = std::move(*key)] {
            return null_or_error(set_api_key(provider, key));
        });
    });

    d.add("delete_api_key", [](Invocation& inv) -> CommandResult {
        auto provider = inv.args.text("provider");
        if (!provider) return std::move(provider).take_error();
        return inv.run([provider = std::move(*provider)] { return null_or_error(delete_api_key(provider)); });
    });

    d.add("translation_providers", [](Invocation& inv) {
        return inv.run([] { return json_text(provider_infos_json(translation_providers())); });
    });

    d.add("translate_cues", [](Invocation& inv) -> CommandResult {
        auto req = inv.args.record<TranslateRequest>("req", [](const Json& v) { return translate_request_from_value(v); });
        if (!req) return std::move(req).take_error();
        Jobs& jobs = inv.state.jobs;
        return inv.run([&jobs, req = std::move(*req)]() -> CommandResult {
            auto items = run_translation(make_progress_sink(app_handle()), jobs, req);
            if (!items) return std::move(items).take_error();
            return json_text(translate_items_json(*items));
        });
    });
}

}  // namespace vk

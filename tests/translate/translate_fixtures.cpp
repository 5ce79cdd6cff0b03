/*
 * Swaps the credential store and the post_json hooks before a translation test and clears them
 * after it. The hooks turn a requested sleep into an entry in a mutex-guarded list, which a test
 * reads back as a copy. Pointing requests at an HTTPS server installs those hooks again with its
 * CA added. Free functions build cues with predictable ids, times and texts.
 */
#include "translate_fixtures.h"

#include "translate/batches.h"
#include "lib/translation_config.h"
#include "translate/post_json.h"

namespace vk::test {

Result<std::optional<std::string>> FailingStore::read(const std::string&, const std::string&) {
    return err("The name org.freedesktop.secrets was not provided by any .service files");
}
Status FailingStore::store(const std::string&, const std::string&, const std::string&) {
    return err("The name org.freedesktop.secrets was not provided by any .service files");
}
Result<bool> FailingStore::remove(const std::string&, const std::string&) {
    return err("The name org.freedesktop.secrets was not provided by any .service files");
}

void TranslateTest::SetUp() {
    AsrTest::SetUp();
    platform::set_credential_store_for_tests(store);
    set_post_json_hooks_for_tests(hooks());
}

PostJsonTestHooks TranslateTest::hooks() {
    PostJsonTestHooks h;
    h.sleep = [this](std::chrono::milliseconds ms) {
        std::lock_guard lk(wait_mutex_);
        waits_.push_back(static_cast<long>(ms.count()));
    };
    return h;
}

void TranslateTest::trust(const ScriptedServer& tls) {
    // The setter takes a whole set of hooks, so this starts from hooks() again; with only the CA
    // filled in, waits would no longer be recorded.
    PostJsonTestHooks h = hooks();
    h.extra_ca_file = tls.ca_file().string();
    set_post_json_hooks_for_tests(h);
}

void TranslateTest::use_deepl_host(const ScriptedServer& tls) {
    trust(tls);
    set_deepl_bases_for_tests(tls.url(), tls.url());
}

void TranslateTest::TearDown() {
    platform::set_credential_store_for_tests(nullptr);
    // The sleep hook captures this fixture, so it must be uninstalled before the fixture is
    // destroyed.
    set_post_json_hooks_for_tests({});
    set_deepl_bases_for_tests("", "");
    AsrTest::TearDown();
}

std::vector<long> TranslateTest::waits() const {
    std::lock_guard lk(wait_mutex_);
    return waits_;
}

void TranslateTest::configure(const Json& changes) {
    // Each call starts from the defaults: a key missing from changes gets its default, even if an
    // earlier call had set it.
    Json c = Json::parse(to_json_text(translation_config_value(TranslationConfig{})));
    for (auto it = changes.begin(); it != changes.end(); ++it) c[it.key()] = it.value();
    auto r = call("set_translation_config", {{"config", c}});
    ASSERT_TRUE(r.ok()) << r.error();
}

Json TranslateTest::req(const std::vector<Cue>& cues, const std::string& job) const {
    return {{"job_id", job}, {"cues", Json::parse(cues_to_json(cues))}};
}

Cue cue(std::uint32_t id, std::string text, std::optional<std::string> translation) {
    Cue c;
    c.id = id;
    // Id 3 runs from 3000 to 3900 ms, leaving 100 ms before id 4.
    c.start_ms = id * 1000;
    c.end_ms = id * 1000 + 900;
    c.text = std::move(text);
    c.translation = std::move(translation);
    return c;
}

std::vector<Cue> numbered_cues(std::size_t n, const std::string& prefix) {
    std::vector<Cue> out;
    for (std::size_t i = 1; i <= n; ++i) out.push_back(cue(static_cast<std::uint32_t>(i), prefix + std::to_string(i)));
    return out;
}

}  // namespace vk::test

/*
 * Swaps the key store for one in memory and, where environment variables ask for it, redirects the
 * translation services.
 */
#include "support/test_services.h"

#include <cstdlib>
#include <memory>

#include "platform/credentials.h"
#include "support/memory_credentials.h"
#include "translate/batches.h"
#include "translate/post_json.h"

namespace vk::test {

void use_test_services() {
    platform::set_credential_store_for_tests(std::make_shared<MemoryStore>());
    // One address serves for both arguments; without the variable the bases stay untouched.
    if (const char* deepl = std::getenv("VELKORA_TEST_DEEPL_BASE")) set_deepl_bases_for_tests(deepl, deepl);
    if (const char* ca = std::getenv("VELKORA_TEST_EXTRA_CA")) {
        PostJsonTestHooks hooks;
        hooks.extra_ca_file = ca;
        set_post_json_hooks_for_tests(hooks);
    }
}

}  // namespace vk::test

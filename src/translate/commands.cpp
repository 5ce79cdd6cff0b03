#include "translate/commands.h"

#include "translate/languages.h"

namespace vk {

void register_translate_commands(Dispatcher& d) {
    d.add("translation_languages", [](Invocation&) { return json_text(translation_languages_json()); });
}

}  // namespace vk

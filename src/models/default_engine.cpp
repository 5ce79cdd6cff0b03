/*
 * Checks a requested default engine against the catalogue and stores it in the settings. The check
 * comes first, and update_settings then applies the change through a callback.
 */
#include "models/default_engine.h"

#include "worker/catalogue.h"
#include "lib/settings.h"

namespace vk {

Status check_default_engine(const ModelSpec* row) {
    if (!row) return err("알 수 없는 엔진");
    if (row->role != "asr") return err("음성인식 엔진만 기본값으로 지정할 수 있습니다.");
    if (!row->enabled) return err("비활성화된 엔진은 기본값으로 지정할 수 없습니다.");
    return {};
}

Status set_default_engine(const std::optional<std::string>& engine) {
    // When this is false, engine holds a non-empty id, so dereferencing it below is valid.
    const bool clear = !engine || engine->empty();
    if (!clear) {
        // A refused id fails before the settings file is read or written.
        if (auto st = check_default_engine(find_model(*engine)); !st) return st;
    }
    return update_settings([&](Settings& s) -> Status {
        if (clear) s.default_engine.reset();
        else s.default_engine = *engine;
        return {};
    });
}

}  // namespace vk

#include "subtitle/commands.h"

#include <memory>

#include "lib/paths.h"
#include "lib/task_pool.h"
#include "lib/text.h"
#include "platform/system.h"
#include "subtitle/decode_text.h"
#include "subtitle/formats.h"
#include "subtitle/parser.h"
#include "subtitle/writer.h"

namespace vk {


Result<std::vector<Cue>> import_subtitle_file(std::string_view path) {
    auto checked = check_input_file(path, SUBTITLE_EXTENSIONS);
    if (!checked) return std::move(checked).take_error();
    std::string text;
    {
        auto bytes = read_file_bytes(*checked);
        if (!bytes) return std::move(bytes).take_error();
        auto decoded = decode_owned_text(std::move(*bytes));
        if (!decoded) return std::move(decoded).take_error();
        text = std::move(*decoded);
    }
    return parse_subtitles(text, to_lower(file_extension(*checked)));
}

Status export_subtitle_file(std::string_view path, const std::vector<Cue>& cues, std::string_view mode) {
    fs::path p{std::string(path)};
    std::string ext = to_lower(file_extension(p));
    if (!platform::is_absolute_path(path) || !written_subtitle_format(ext))
        return err(bad_export_target_message());
    auto text = write_subtitles(cues, mode, ext);
    if (!text) return std::move(text).take_error();
    if (cues.empty() || trim(*text).empty()) return err("내보낼 자막이 없습니다. (선택한 내용이 비어 있음)");
    return write_atomic(p, *text);
}

void register_subtitle_commands(Dispatcher& d) {
    d.add("import_subtitle", [](Invocation& inv) -> CommandResult {
        auto path = inv.args.text("path");
        if (!path) return std::move(path).take_error();
        return inv.run([path = std::move(*path)]() -> CommandResult {
            auto cues = import_subtitle_file(path);
            if (!cues) return std::move(cues).take_error();
            return json_text(cues_to_json(*cues));
        });
    });
    d.add(
        "export_subtitle",
        [](Invocation& inv) -> CommandResult {
            // A list of many cues is read straight from the call's text when it is plain (the general
            // reader would first build a tree of JSON values of the whole list); otherwise, and for
            // every answer about the arguments, the general way. The plain list is read on the blocking
            // pool, where the import's lists were made and freed.
            std::string path, mode;
            auto list = std::make_shared<std::vector<Cue>>();
            int taken = 0;
            bool plain = inv.args.source_text() && on_blocking_pool([&] {
                             return read_plain_args(*inv.args.source_text(), [&](std::string_view key, JsonCursor& in) -> Result<bool> {
                                        Status st;
                                        if (key == "path") st = read_text_string(in, path);
                                        else if (key == "mode") st = read_text_string(in, mode);
                                        else if (key == "cues") st = assign_read(cues_from_text(in), *list);
                                        else return false;
                                        if (!st) return std::move(st).take_error();
                                        ++taken;
                                        return true;
                                    }) &&
                                    taken == 3;
                         });
            if (!plain) {
                auto p = inv.args.text("path");
                if (!p) return std::move(p).take_error();
                auto cues = inv.args.record<std::vector<Cue>>("cues", [](const Json& v) { return cues_from_value(v); });
                if (!cues) return std::move(cues).take_error();
                auto m = inv.args.text("mode");
                if (!m) return std::move(m).take_error();
                path = std::move(*p);
                *list = std::move(*cues);
                mode = std::move(*m);
            }
            inv.args.release();
            // Shared, not copied: the wrapper copies its work function onto the blocking pool.
            return inv.run([path = std::move(path), list = std::shared_ptr<const std::vector<Cue>>(std::move(list)),
                            mode = std::move(mode)]() -> CommandResult {
                if (auto st = export_subtitle_file(path, *list, mode); !st) return std::move(st).take_error();
                return json_null();
            });
        },
        Dispatcher::ArgsText::Handed);
}

}  // namespace vk

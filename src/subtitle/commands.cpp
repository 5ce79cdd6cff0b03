/*
 * Turns a subtitle file into cues and cues back into a file, and offers both as commands. Import
 * checks the path, reads the bytes, decodes them and parses the text by the file's extension.
 * Export checks the target, builds the whole text in memory and only then writes it. The handlers
 * hand their work to the invocation's run, and an error from a step ends the work and becomes its
 * result.
 */
#include "subtitle/commands.h"

#include <memory>

#include "lib/command.h"
#include "lib/file_io.h"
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
    // The block ends the life of the read buffer before parsing starts, so a UTF-16 file's
    // original bytes are not held beside the decoded text and the cues.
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
    // An ssa target is refused here although import accepts ssa, because its row has no writer.
    if (!platform::is_absolute_path(path) || !written_subtitle_format(ext))
        return err(bad_export_target_message());
    auto text = write_subtitles(cues, mode, ext);
    if (!text) return std::move(text).take_error();
    // An empty list is tested by itself because a format with a fixed header can give non-blank
    // text for no cues. Returning before the write leaves an existing target file as it was.
    if (cues.empty() || trim(*text).empty()) return err("내보낼 자막이 없습니다. (선택한 내용이 비어 있음)");
    return write_atomic(p, *text);
}

std::vector<Command> subtitle_commands() {
    using M = CommandMode;
    return {
        command("import_subtitle", M::Logged, reads(arg::text("path")),
                [](Invocation& inv, std::string path) {
                    return inv.run([path = std::move(path)]() -> CommandResult {
                        auto cues = import_subtitle_file(path);
                        if (!cues) return std::move(cues).take_error();
                        return json_text(cues_to_json(*cues));
                    });
                }),
        // A list of many cues is read straight from the call's text, on the blocking pool where the
        // import's lists were made and freed.
        command("export_subtitle", M::Logged,
                reads_from_text(arg::text("path"), arg::record("cues", cues_from_value<Json>, cues_from_text),
                                arg::text("mode")),
                [](Invocation& inv, std::string path, std::vector<Cue> cues, std::string mode) {
                    // Shared, not copied: the wrapper copies its work function onto the blocking pool.
                    auto list = std::make_shared<const std::vector<Cue>>(std::move(cues));
                    return inv.run([path = std::move(path), list, mode = std::move(mode)]() -> CommandResult {
                        if (auto st = export_subtitle_file(path, *list, mode); !st) return std::move(st).take_error();
                        return json_null();
                    });
                }),
    };
}

}  // namespace vk

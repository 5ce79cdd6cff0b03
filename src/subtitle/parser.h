#pragma once
// Reading subtitle text into sorted, numbered cues, by the reader of its format's row. The readers
// are lenient: a block, line or timestamp that cannot be used is skipped without a message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "subtitle/cue.h"

namespace vk {

// "[[h:]m:]s[.fff]" with "," or "." before the fraction, any number of colon parts and no limit on
// any of them; a fraction is scaled to three digits (5 → 500 ms) or cut after three. None when a
// part is not a decimal integer or the total does not fit in 64 bits.
std::optional<std::int64_t> parse_time(std::string_view text);

// Any line ends; format: the lower-case extension of a subtitle format's row. The cues come back
// sorted and numbered from 1.
// Error: "지원하지 않는 자막 형식: {format}".
Result<std::vector<Cue>> parse_subtitles(std::string_view text, std::string_view format);

}  // namespace vk

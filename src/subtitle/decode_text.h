#pragma once
// Text of a file (or of a program's output) from its bytes: UTF-8 with or without a byte-order
// mark, or UTF-16 in either byte order when it starts with the matching mark.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vk {

// Drops one leading UTF-8 mark; then FF FE 00 00 (UTF-32 LE) is refused, FF FE / FE FF select
// UTF-16 LE / BE (mark dropped, a last odd byte ignored); otherwise the bytes must be well-formed UTF-8 and are returned unchanged. Nothing
// else is touched: line ends, NUL characters and later marks stay.
// Errors: "invalid utf-16: lone surrogate found",
//         "UTF-8/UTF-16이 아닌 인코딩의 자막 파일은 지원하지 않습니다.".
Result<std::string> decode_text(std::string_view bytes);
// decode_text for bytes the caller gives up: UTF-8 input is checked and returned in its own buffer
// (no copy of a large file).
Result<std::string> decode_owned_text(std::string&& bytes);

}  // namespace vk

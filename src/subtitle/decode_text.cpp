/*
 * Turns raw file bytes into UTF-8 text, choosing the encoding by the leading mark. Both entry
 * points apply the same rules; the owning one keeps UTF-8 input in its buffer and leaves UTF-16 to
 * the copying one, since that text has to be rebuilt anyway.
 */
#include "subtitle/decode_text.h"

#include <cstdint>

#include "lib/text.h"

namespace vk {

namespace {

constexpr const char* kOtherEncoding = "UTF-8/UTF-16이 아닌 인코딩의 자막 파일은 지원하지 않습니다.";

Result<std::string> decode_utf16(std::string_view b, bool little_endian) {
    std::size_t units = b.size() / 2;  // an odd last byte is ignored
    auto unit = [&](std::size_t k) -> std::uint32_t {
        auto lo = static_cast<unsigned char>(b[2 * k + (little_endian ? 0 : 1)]);
        auto hi = static_cast<unsigned char>(b[2 * k + (little_endian ? 1 : 0)]);
        return (static_cast<std::uint32_t>(hi) << 8) | lo;
    };
    std::string out;
    out.reserve(units * 3 / 2 + 1);
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t u = unit(k);
        if (u < 0xD800 || u > 0xDFFF) {
            append_utf8(out, static_cast<char32_t>(u));
            continue;
        }
        // A low half that comes first, or a high half in the last unit, has no partner and fails
        // the whole text.
        if (u >= 0xDC00 || k + 1 >= units) return err("invalid utf-16: lone surrogate found");
        std::uint32_t lo = unit(k + 1);
        if (lo < 0xDC00 || lo > 0xDFFF) return err("invalid utf-16: lone surrogate found");
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of k then skips the
        // low half already used.
        append_utf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
        ++k;
    }
    return out;
}

}  // namespace

Result<std::string> decode_text(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.size() >= 2) {
        // The mark of UTF-32 LE: read as UTF-16 it would put a NUL after every character.
        if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return err(kOtherEncoding);
        // This test must stay below the UTF-32 one, whose mark begins with the same two bytes.
        if (bytes.substr(0, 2) == "\xFF\xFE") return decode_utf16(bytes.substr(2), true);
        if (bytes.substr(0, 2) == "\xFE\xFF") return decode_utf16(bytes.substr(2), false);
    }
    if (!is_valid_utf8(bytes)) return err(kOtherEncoding);
    return std::string(bytes);
}

Result<std::string> decode_owned_text(std::string&& bytes) {
    std::string_view v = bytes;
    std::size_t mark = v.size() >= 3 && v.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::string_view rest = v.substr(mark);
    if (rest.size() >= 2 && (rest.substr(0, 2) == "\xFF\xFE" || rest.substr(0, 2) == "\xFE\xFF")) return decode_text(v);
    if (!is_valid_utf8(rest)) return err(kOtherEncoding);
    // Shifts the text down within its own buffer; v and rest must not be used after this.
    bytes.erase(0, mark);
    return std::move(bytes);
}

}  // namespace vk

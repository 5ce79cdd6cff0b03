/*
 * Writes values as JSON text and reads JSON text strictly, with errors that name a line and
 * column. Writing walks a value recursively in write_value, which leaves strings to
 * append_json_quoted and floating point numbers to format_f64. Reading rests on Parser, which
 * moves a single position through the text and stores the message of a failure. JsonCursor drives
 * the same Parser step by step, so its calls have to follow the nesting of the text. The read_json
 * functions turn parsed values into plain types or say what was found and what was expected.
 */
#include "lib/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/text.h"

namespace vk {

// Takes from to_chars the shortest digits that read back as the same double, then places the
// decimal point itself. Values from 0.00001 up to but not including 1e16 are written plainly, the
// others with an exponent. A plain result always has a decimal point, so it is read back as
// floating point and not as an integer.
std::string format_f64(double v) {
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite(v)) return "null";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string out;
    if (sci[0] == '-') {
        out.push_back('-');
        sci.erase(0, 1);
    }
    auto e = sci.find('e');
    std::string mant = sci.substr(0, e);
    // The exponent comes with a sign and at least two digits, as in "1.5e+03"; atoi reads "+03" as
    // 3.
    int exp10 = std::atoi(sci.c_str() + e + 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);
    int len = static_cast<int>(digits.size());
    int kk = exp10 + 1;       // position of the decimal point relative to the digits
    int k = kk - len;         // exponent of the last digit
    // 1500 arrives as "1.5e+03": the digits are "15", kk is 4 and k is 2, so two zeros and ".0"
    // give "1500.0".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: 12.5 has the digits "125" and kk 2, which splits them
        // into "12" and "5".
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00012 arrives as "1.2e-04": kk is -3, so three zeros stand between the point and the
        // digits "12".
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (len > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        // A negative exponent brings its own minus from to_string, a positive one needs the plus
        // added: 1e21 becomes "1e+21" and 1.5e-7 stays "1.5e-7".
        if (kk - 1 >= 0) out += '+';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Finds the first byte at or after `from` that cannot stand unescaped in a JSON string, or the end
// of the text. The writer and the parser share it, so both agree on which bytes are plain.
std::size_t json_plain_run_end(std::string_view s, std::size_t from) {
    // Eight bytes at a time: a byte below 0x20, a quotation mark or a backslash in a word shows as a
    // high bit in the masks below (the classic has-less and has-zero tricks, exact for all bytes).
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    std::size_t i = from;
    while (i + 8 <= s.size()) {
        std::uint64_t w;
        // memcpy reads the word at any alignment; a cast pointer would break the alignment and
        // aliasing rules.
        std::memcpy(&w, s.data() + i, 8);
        // The XOR turns a byte equal to the sought character into zero, which the subtraction of
        // one below then detects.
        std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
        // For the byte 0x0A, 0x0A - 0x20 wraps to 0xEA and the mask with ~0x0A leaves 0xE0, whose
        // high bit is set. For 0xC3 the difference 0xA3 has its high bit set too, but ~0xC3 clears
        // it, so UTF-8 bytes pass as plain. A borrow reaches a neighbouring byte only from a byte
        // that is itself a hit, so the answer for the whole word stays right.
        std::uint64_t hits = ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash);
        // The word only tells that a hit exists; the byte loop below finds where, and also handles
        // a tail shorter than eight bytes.
        if (hits & highs) break;
        i += 8;
    }
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"' || c == '\\') break;
        ++i;
    }
    return i;
}

std::string json_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_json_quoted(out, s);
    return out;
}

// Appends to what `out` already holds. Bytes from 0x7F up are copied unchanged and not checked, so
// the result is valid UTF-8 only when the input is.
void append_json_quoted(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the current run of bytes that need no escape
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Jumps to the next byte that needs an escape; the loop's own ++i then steps past it.
        i = json_plain_run_end(s, i);
        if (i == s.size()) break;
        auto c = static_cast<unsigned char>(s[i]);
        // The plain bytes collected so far must go out before the escape, and the next run starts
        // behind the escaped byte.
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

namespace {

// Writes one value and, by recursion, everything in it, members in the order in which the type
// iterates them. An indent of 0 means compact text, without line breaks or a space after the
// colon; otherwise each level is indented by that many spaces. `depth` is the level of the value
// itself, so its children go one level deeper and its closing bracket returns to its own.
template <class J>
void write_value(std::string& out, const J& v, int indent, int depth) {
    auto newline = [&](int d) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(indent * d), ' ');
    };
    switch (v.type()) {
        case nlohmann::json::value_t::null: out += "null"; break;
        case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
        case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float: out += format_f64(v.template get<double>()); break;
        case nlohmann::json::value_t::string: append_json_quoted(out, v.template get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::array: {
            out.push_back('[');
            // An empty container stays "[]" in the indented form too, with no line break between
            // its brackets.
            if (v.empty()) {
                out.push_back(']');
                break;
            }
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                if (indent) newline(depth + 1);
                write_value(out, e, indent, depth + 1);
            }
            if (indent) newline(depth);
            out.push_back(']');
            break;
        }
        case nlohmann::json::value_t::object: {
            out.push_back('{');
            if (v.empty()) {
                out.push_back('}');
                break;
            }
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out.push_back(',');
                first = false;
                if (indent) newline(depth + 1);
                append_json_quoted(out, it.key());
                out += indent ? ": " : ":";
                write_value(out, it.value(), indent, depth + 1);
            }
            if (indent) newline(depth);
            out.push_back('}');
            break;
        }
        // The remaining types, binary and discarded values, have no JSON form.
        default: out += "null"; break;
    }
}

}  // namespace

std::string to_json_text(const Json& v) {
    std::string s;
    write_value(s, v, 0, 0);
    return s;
}
std::string to_json_text(const OJson& v) {
    std::string s;
    write_value(s, v, 0, 0);
    return s;
}
std::string to_pretty_json_text(const Json& v) {
    std::string s;
    write_value(s, v, 2, 0);
    return s;
}
std::string to_pretty_json_text(const OJson& v) {
    std::string s;
    write_value(s, v, 2, 0);
    return s;
}

// ---------------------------------------------------------------------------------------------
// Strict parser

namespace {

// A recursive descent parser over one text. Each reading method starts at the first unread byte
// and leaves the position just behind what it read; on failure it answers false with the reason in
// message_, and its output may be half filled. It holds only a view, so the text must outlive it.
// The members are public because JsonCursor works on them directly.
class Parser {
public:
    Parser(std::string_view t, bool sort_members) : t_(t), sort_members_(sort_members) {}

    Result<OJson> run() {
        OJson v;
        if (!value(v, 128)) return err(message_);
        skip_ws();
        if (i_ < t_.size()) {
            // An error about a character steps over it first, so that the column counts it: for "1
            // x" the message says column 3.
            advance();
            return fail_here("trailing characters");
        }
        return v;
    }

    // The pieces that JsonCursor hands out; the parser above is built from the same ones.
    std::string_view t_;
    // When set, each object is sorted and freed of duplicate keys as it closes; otherwise members
    // stay as the text gives them, duplicates included.
    bool sort_members_;
    std::size_t i_ = 0;
    // Must move together with i_. The line counts from 1, and col_ is the number of bytes consumed
    // on it, so a character of several bytes counts several times.
    std::size_t line_ = 1, col_ = 0;
    std::string message_;

    bool eof() const { return i_ >= t_.size(); }
    // Needs a check of eof() first, as does advance: both index the text without looking at its
    // length.
    char peek() const { return t_[i_]; }
    void advance() {
        if (t_[i_] == '\n') {
            ++line_;
            col_ = 0;
        } else {
            ++col_;
        }
        ++i_;
    }
    // Stores the message as well as returning it, since the methods that answer a bool have no
    // other way to pass it on.
    Error fail_here(std::string_view msg) {
        message_ = std::string(msg) + " at line " + std::to_string(line_) + " column " + std::to_string(col_);
        return err(message_);
    }
    bool fail(std::string_view msg) {
        (void)fail_here(msg);
        return false;
    }
    // Skips the four characters JSON allows as white space; others such as a form feed are left
    // for the caller to refuse.
    void skip_ws() {
        while (i_ < t_.size()) {
            char c = t_[i_];
            if (c == '\n') {
                ++line_;
                col_ = 0;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++col_;
            } else {
                break;
            }
            ++i_;
        }
    }
    // Steps over the ASCII digits that follow (no line feed among them).
    void skip_digits() {
        std::size_t end = i_;
        while (end < t_.size() && t_[end] >= '0' && t_[end] <= '9') ++end;
        col_ += end - i_;
        i_ = end;
    }

    // Reads whichever value comes next, chosen by its first character. `depth_left` bounds the
    // recursion and with it the use of the stack: starting from 128, 127 nested containers are
    // accepted and the 128th is refused.
    bool value(OJson& out, int depth_left) {
        skip_ws();
        if (eof()) return fail("EOF while parsing a value");
        char c = peek();
        switch (c) {
            case 'n': return literal("null", out, OJson(nullptr));
            case 't': return literal("true", out, OJson(true));
            case 'f': return literal("false", out, OJson(false));
            case '"': {
                advance();
                std::string s;
                if (!string_body(s)) return false;
                out = std::move(s);
                return true;
            }
            case '[': {
                if (depth_left - 1 <= 0) {
                    advance();
                    return fail("recursion limit exceeded");
                }
                advance();
                return array(out, depth_left - 1);
            }
            case '{': {
                if (depth_left - 1 <= 0) {
                    advance();
                    return fail("recursion limit exceeded");
                }
                advance();
                return object(out, depth_left - 1);
            }
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number(out);
                advance();
                return fail("expected value");
        }
    }

    // Does not look at what follows the word: "nullx" passes here and fails at the caller, which
    // expects a separator or the end.
    bool literal(std::string_view word, OJson& out, OJson v) {
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (eof()) return fail("EOF while parsing a value");
            if (peek() != word[k]) {
                advance();
                return fail("expected ident");
            }
            advance();
        }
        out = std::move(v);
        return true;
    }

    // Checks the grammar character by character and only then converts the whole literal. A
    // literal without fraction or exponent stays an integer where it fits: signed 64 bits with a
    // minus sign, unsigned 64 bits without one.
    bool number(OJson& out) {
        std::size_t start = i_;
        bool neg = false;
        if (peek() == '-') {
            neg = true;
            advance();
        }
        if (eof()) return fail("EOF while parsing a value");
        char c = peek();
        if (c == '0') {
            advance();
            // JSON forbids leading zeros, so "01" is refused while "0", "0.5" and "0e1" go on.
            if (!eof() && peek() >= '0' && peek() <= '9') {
                advance();
                return fail("invalid number");
            }
        } else if (c >= '1' && c <= '9') {
            skip_digits();
        } else {
            advance();
            return fail("invalid number");
        }
        bool is_float = false;
        if (!eof() && peek() == '.') {
            is_float = true;
            advance();
            if (eof()) return fail("EOF while parsing a value");
            // At least one digit must follow the point, so "1." and "1.e5" are errors; the
            // exponent below has the same rule.
            if (!(peek() >= '0' && peek() <= '9')) {
                advance();
                return fail("invalid number");
            }
            skip_digits();
        }
        if (!eof() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            advance();
            if (!eof() && (peek() == '+' || peek() == '-')) advance();
            if (eof()) return fail("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) {
                advance();
                return fail("invalid number");
            }
            skip_digits();
        }
        std::string_view lit = t_.substr(start, i_ - start);
        // An integer beyond its range is not an error: 18446744073709551616, one more than the
        // unsigned maximum, fails in from_chars and is read as a double below.
        if (!is_float) {
            if (neg) {
                std::int64_t iv = 0;
                auto r = std::from_chars(lit.data(), lit.data() + lit.size(), iv);
                if (r.ec == std::errc()) {
                    out = iv;
                    return true;
                }
            } else {
                std::uint64_t uv = 0;
                auto r = std::from_chars(lit.data(), lit.data() + lit.size(), uv);
                if (r.ec == std::errc()) {
                    out = uv;
                    return true;
                }
            }
        }
        auto d = read_decimal(lit);
        // Infinity must not get into a value, since writing it again would turn it into null.
        if (!d || !std::isfinite(*d)) return fail("number out of range");
        out = *d;
        return true;
    }

    // Reads exactly four hex digits of either case into `v`: "00e9" builds 0, 0, 14 and then 233.
    // A short or wrong group fails.
    bool hex4(std::uint32_t& v) {
        v = 0;
        for (int k = 0; k < 4; ++k) {
            if (eof()) return fail("EOF while parsing a string");
            char c = peek();
            advance();
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return fail("invalid escape");
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    }

    // Expects the opening quotation mark to be consumed already and reads through the closing one.
    // Decoded text is appended to `s`; callers pass it empty, because the UTF-8 check at the end
    // covers all of it.
    bool string_body(std::string& s) {
        while (true) {
            if (eof()) return fail("EOF while parsing a string");
            auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                advance();
                // JSON text is UTF-8: a string with other bytes is refused where it ends, so that
                // no such bytes reach a record or an answer.
                if (!is_valid_utf8(s)) return fail("invalid unicode code point");
                return true;
            }
            // Control characters, line feeds included, may appear in a JSON string only as
            // escapes.
            if (c < 0x20) {
                advance();
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') {
                // Copy a run of plain bytes; it holds no line feed (a control character ends it).
                std::size_t st = i_, end = json_plain_run_end(t_, i_);
                col_ += end - st;
                i_ = end;
                s.append(t_.substr(st, end - st));
                continue;
            }
            advance();
            if (eof()) return fail("EOF while parsing a string");
            char e = peek();
            advance();
            switch (e) {
                case '"': s.push_back('"'); break;
                case '\\': s.push_back('\\'); break;
                case '/': s.push_back('/'); break;
                case 'b': s.push_back('\b'); break;
                case 'f': s.push_back('\f'); break;
                case 'n': s.push_back('\n'); break;
                case 'r': s.push_back('\r'); break;
                case 't': s.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    // A low surrogate has meaning only after a high one, so one in front is
                    // refused.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (eof()) return fail("unexpected end of hex escape");
                        if (peek() != '\\') {
                            advance();
                            return fail("unexpected end of hex escape");
                        }
                        advance();
                        if (eof()) return fail("unexpected end of hex escape");
                        if (peek() != 'u') {
                            advance();
                            return fail("unexpected end of hex escape");
                        }
                        advance();
                        std::uint32_t lo;
                        if (!hex4(lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(s, cp);
                    break;
                }
                default: return fail("invalid escape");
            }
        }
    }

    // Reads the elements after an opening bracket that the caller has consumed, up to and
    // including the closing one.
    bool array(OJson& out, int depth_left) {
        out = OJson::array();
        skip_ws();
        if (eof()) return fail("EOF while parsing a list");
        // The empty array is settled before the loop, so a closing bracket met after a comma can
        // only be a trailing comma.
        if (peek() == ']') {
            advance();
            return true;
        }
        while (true) {
            OJson elem;
            if (!value(elem, depth_left)) return false;
            out.push_back(std::move(elem));
            skip_ws();
            if (eof()) return fail("EOF while parsing a list");
            char c = peek();
            advance();
            if (c == ']') return true;
            if (c != ',') return fail("expected `,` or `]`");
            skip_ws();
            if (eof()) return fail("EOF while parsing a value");
            if (peek() == ']') {
                advance();
                return fail("trailing comma");
            }
        }
    }

    // Orders an object's members by key (byte order); of a key given twice only the last stays.
    static void sort_and_drop_earlier(OJson::object_t& object) {
        using Members = OJson::object_t::Container;
        Members& members = object;
        std::size_t n = members.size();
        bool ordered = true;
        // Strictly ascending keys also rule out duplicates, since an equal pair counts as
        // unordered; such an object is left untouched.
        for (std::size_t k = 1; k < n && ordered; ++k) ordered = members[k - 1].first < members[k].first;
        if (ordered) return;
        // Positions are sorted instead of the members, whose keys are const inside the container
        // and so cannot be assigned.
        std::vector<std::size_t> idx(n);
        for (std::size_t k = 0; k < n; ++k) idx[k] = k;
        // The sort has to be stable: equal keys then stay in text order, and the last of a group
        // is the one given last.
        std::stable_sort(idx.begin(), idx.end(),
                         [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
        Members sorted;
        sorted.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            // Skips a member when the next one has the same key: {"b":1,"a":2,"b":3} is visited as
            // a, b, b and keeps a:2 and b:3.
            if (k + 1 < n && members[idx[k]].first == members[idx[k + 1]].first) continue;
            // The const key must be copied, while the value can be moved.
            sorted.emplace_back(members[idx[k]].first, std::move(members[idx[k]].second));
        }
        members.swap(sorted);
    }

    // Reads the members after an opening brace up to and including the closing one. Keys are not
    // compared while reading; duplicates matter only when the object closes and sorting is on.
    bool object(OJson& out, int depth_left) {
        out = OJson::object();
        auto& members = out.get_ref<OJson::object_t&>();
        skip_ws();
        if (eof()) return fail("EOF while parsing an object");
        if (peek() == '}') {
            advance();
            return true;
        }
        while (true) {
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            if (peek() != '"') {
                advance();
                return fail("key must be a string");
            }
            advance();
            std::string key;
            if (!string_body(key)) return false;
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            if (peek() != ':') {
                advance();
                return fail("expected `:`");
            }
            advance();
            OJson val;
            if (!value(val, depth_left)) return false;
            // Keep duplicates: push onto the underlying sequence instead of replacing.
            members.Container::emplace_back(std::move(key), std::move(val));
            skip_ws();
            if (eof()) return fail("EOF while parsing an object");
            char c = peek();
            advance();
            if (c == '}') {
                // Nested objects have been sorted already, each at its own closing brace.
                if (sort_members_) sort_and_drop_earlier(members);
                return true;
            }
            if (c != ',') return fail("expected `,` or `}`");
            skip_ws();
            if (eof()) return fail("EOF while parsing a value");
            if (peek() == '}') {
                advance();
                return fail("trailing comma");
            }
        }
    }
};

}  // namespace

Result<OJson> parse_json_strict(std::string_view text) { return Parser(text, false).run(); }

// ---------------------------------------------------------------------------------------------
// Cursor

struct JsonCursor::Impl : Parser {
    // Sorting is off, so whole values read through a cursor keep their members in text order,
    // duplicates included.
    explicit Impl(std::string_view t) : Parser(t, false) {}
    std::vector<bool> first;  // per open container: no member or element read yet
};

// Keeps a view of the text and no copy: the text must live as long as the cursor.
JsonCursor::JsonCursor(std::string_view text) : impl_(std::make_unique<Impl>(text)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
JsonCursor::~JsonCursor() = default;

Error JsonCursor::fail(std::string_view msg) { return impl_->fail_here(msg); }

// Skips white space and shows the next character without consuming it, so the caller can choose
// how to read the value; the end of the text shows as a null character.
char JsonCursor::peek_value() {
    impl_->skip_ws();
    return impl_->eof() ? '\0' : impl_->peek();
}

Status JsonCursor::value(OJson& out) {
    // The containers opened through the cursor count against the same limit as those inside the
    // value: with 127 open, the budget is 1 and a further container is refused.
    if (!impl_->value(out, 128 - static_cast<int>(impl_->first.size()))) return err(impl_->message_);
    return {};
}

// Reads a string straight into `out`, replacing its content.
Status JsonCursor::string(std::string& out) {
    auto& p = *impl_;
    p.skip_ws();
    if (p.eof() || p.peek() != '"') {
        // A value of another type is parsed whole, so that the message can name it; a syntax error
        // inside it is reported instead.
        OJson v;
        if (auto st = value(v); !st) return st;
        return fail(invalid_type(describe_json_value(v), "a string"));
    }
    p.advance();
    out.clear();
    if (!p.string_body(out)) return err(p.message_);
    return {};
}

// A string is read in place, without building a value first. Anything else goes through
// read_json_string, which supplies the type error.
Status read_text_string(JsonCursor& in, std::string& out) {
    if (in.peek_value() == '"') return in.string(out);
    return read_text_value(in, [&](const OJson& v) { return assign_read(read_json_string(v), out); });
}

// Works like read_text_string, except that null is accepted and gives none.
Status read_text_opt_string(JsonCursor& in, std::optional<std::string>& out) {
    if (in.peek_value() == '"') {
        out.emplace();
        return in.string(*out);
    }
    return read_text_value(in, [&](const OJson& v) { return assign_read(read_json_opt_string(v), out); });
}

// Consumes the opening bracket and puts the container on the stack that next() works with; each
// opened container must be read until next() reports its end.
Status JsonCursor::open(char bracket) {
    auto& p = *impl_;
    p.skip_ws();
    if (p.eof()) return p.fail_here("EOF while parsing a value");
    if (p.peek() != bracket) {
        p.advance();
        return p.fail_here("expected value");
    }
    p.advance();
    // The same limit as in Parser::value: the 128th open container is refused.
    if (p.first.size() + 1 >= 128) return p.fail_here("recursion limit exceeded");
    p.first.push_back(true);
    return {};
}

Status JsonCursor::begin_object() { return open('{'); }
Status JsonCursor::begin_array() { return open('['); }

// Steps over the separator before the next member or element: false when the container closed.
Result<bool> JsonCursor::next(char close, std::string_view eof_msg, std::string_view sep_msg) {
    auto& p = *impl_;
    p.skip_ws();
    if (p.eof()) return p.fail_here(eof_msg);
    // Needs an open container, as back() of an empty vector is undefined. Before the first member
    // no comma is expected, and the container may close at once.
    if (p.first.back()) {
        if (p.peek() == close) {
            p.advance();
            // Closing takes the container off the stack, so the next call concerns the one around
            // it.
            p.first.pop_back();
            return false;
        }
        p.first.back() = false;
        return true;
    }
    char c = p.peek();
    p.advance();
    if (c == close) {
        p.first.pop_back();
        return false;
    }
    // From the second member on a comma has to come first, and a closing bracket directly behind
    // it is refused as Parser does.
    if (c != ',') return p.fail_here(sep_msg);
    p.skip_ws();
    if (p.eof()) return p.fail_here("EOF while parsing a value");
    if (p.peek() == close) {
        p.advance();
        return p.fail_here("trailing comma");
    }
    return true;
}

// Answers true with the key read and the position behind its colon; the caller must then read the
// member's value before asking for the next key. False means that the object closed, and `key` is
// left as it was.
Result<bool> JsonCursor::next_key(std::string& key) {
    auto more = next('}', "EOF while parsing an object", "expected `,` or `}`");
    // Passes on both a failure and the closing of the object.
    if (!more || !*more) return more;
    auto& p = *impl_;
    p.skip_ws();
    if (p.eof()) return p.fail_here("EOF while parsing an object");
    if (p.peek() != '"') {
        p.advance();
        return p.fail_here("key must be a string");
    }
    p.advance();
    key.clear();
    if (!p.string_body(key)) return err(p.message_);
    p.skip_ws();
    if (p.eof()) return p.fail_here("EOF while parsing an object");
    if (p.peek() != ':') {
        p.advance();
        return p.fail_here("expected `:`");
    }
    p.advance();
    return true;
}

// On true the position is at the element, which the caller must read before the next call.
Result<bool> JsonCursor::next_element() { return next(']', "EOF while parsing a list", "expected `,` or `]`"); }

// Meant for after the outermost value: only white space may be left.
Status JsonCursor::finish() {
    auto& p = *impl_;
    p.skip_ws();
    if (!p.eof()) {
        p.advance();
        return p.fail_here("trailing characters");
    }
    return {};
}
// The unread part as a view into the original text, starting exactly at the current position.
std::string_view JsonCursor::rest() const { return impl_->t_.substr(impl_->i_); }

// Members are ordered by key at every level, and of a repeated key the last value stays.
Result<OJson> parse_json_strict_sorted(std::string_view text) { return Parser(text, true).run(); }

// ---------------------------------------------------------------------------------------------
// Reader messages

std::string invalid_type(const std::string& found, std::string_view expected) {
    // For the wrong kind of value, as in "invalid type: integer `3`, expected a string".
    return "invalid type: " + found + ", expected " + std::string(expected);
}
// For a value of the right kind but outside the range, such as a negative number where u32 is
// expected.
std::string invalid_value(const std::string& found, std::string_view expected) {
    return "invalid value: " + found + ", expected " + std::string(expected);
}
std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }


// Names a value for an error message. Scalars are shown with their content, while arrays and
// objects give only their kind, which keeps the message short however large they are.
template <class J>
std::string describe_json_value(const J& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.template get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.template get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.template get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + format_f64(v.template get<double>()) + "`";
        case nlohmann::json::value_t::string: return "string " + debug_quoted(v.template get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

template <class J>
Result<std::string> read_json_string(const J& v) {
    if (!v.is_string()) return err(invalid_type(describe_json_value(v), "a string"));
    return v.template get<std::string>();
}

// Null is a valid answer here, an empty optional, and not an error.
template <class J>
Result<std::optional<std::string>> read_json_opt_string(const J& v) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return err(invalid_type(describe_json_value(v), "a string"));
    return std::optional<std::string>(v.template get<std::string>());
}

// A JSON integer that is not negative. Parsed values hold those as unsigned; values built in code
// from plain ints hold them as signed.
template <class J>
bool non_negative_integer(const J& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.template get<std::int64_t>() >= 0);
}

// Tells range from kind: 4294967296 and -1 are invalid values, while 1.0 is an invalid type
// because it is held as floating point.
template <class J>
Result<std::uint32_t> read_json_u32(const J& v) {
    if (non_negative_integer(v)) {
        auto u = v.template get<std::uint64_t>();
        if (u > 0xFFFFFFFFull) return err(invalid_value(describe_json_value(v), "u32"));
        return static_cast<std::uint32_t>(u);
    }
    if (v.is_number_integer()) return err(invalid_value(describe_json_value(v), "u32"));
    return err(invalid_type(describe_json_value(v), "u32"));
}

// The upper bound needs no check, as a JSON integer is held in at most 64 bits; only negative ones
// fall out of range.
template <class J>
Result<std::uint64_t> read_json_u64(const J& v) {
    if (non_negative_integer(v)) return v.template get<std::uint64_t>();
    if (v.is_number_integer()) return err(invalid_value(describe_json_value(v), "u64"));
    return err(invalid_type(describe_json_value(v), "u64"));
}

template <class J>
Result<std::int64_t> read_json_i64(const J& v) {
    // is_number_integer is true for unsigned numbers as well, so those are excluded here and
    // checked against the signed maximum below.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.template get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.template get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return err(invalid_value(describe_json_value(v), "i64"));
        return static_cast<std::int64_t>(u);
    }
    return err(invalid_type(describe_json_value(v), "i64"));
}

// Numbers are not converted: 0 and 1 are type errors.
template <class J>
Result<bool> read_json_bool(const J& v) {
    if (!v.is_boolean()) return err(invalid_type(describe_json_value(v), "a boolean"));
    return v.template get<bool>();
}

// Integers are accepted too; beyond 2^53 they may be rounded to the nearest double.
template <class J>
Result<double> read_json_f64(const J& v) {
    if (!v.is_number()) return err(invalid_type(describe_json_value(v), "f64"));
    return v.template get<double>();
}

// The reader templates are defined in this source file, so other files can link to them only for
// the types instantiated here. A new reader needs its own line in the macro.
#define VK_INSTANTIATE(J)                                                       \
    template std::string describe_json_value<J>(const J&);                      \
    template Result<std::string> read_json_string<J>(const J&);                 \
    template Result<std::optional<std::string>> read_json_opt_string<J>(const J&); \
    template Result<std::uint32_t> read_json_u32<J>(const J&);                  \
    template Result<std::uint64_t> read_json_u64<J>(const J&);                  \
    template Result<std::int64_t> read_json_i64<J>(const J&);                   \
    template Result<bool> read_json_bool<J>(const J&);                          \
    template Result<double> read_json_f64<J>(const J&);
VK_INSTANTIATE(Json)
VK_INSTANTIATE(OJson)
#undef VK_INSTANTIATE

}  // namespace vk

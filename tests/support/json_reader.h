// A strict reader of JSON text (RFC 8259) for the tests: the whole text must be one value, with
// no trailing bytes, strings of valid UTF-8 with only the escapes that JSON has, and numbers
// that are integers (the only numbers tovrak-list writes). Objects keep their keys in order.

#ifndef TOVRAK_TESTS_JSON_READER_H
#define TOVRAK_TESTS_JSON_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace json_reader {

// Parses by recursive descent into a tree of values, where type tells which of the other fields
// carries the content. The reader walks the text with one cursor: read_value looks at the next
// character to choose the kind, and calls itself through read_list for the items of arrays and
// objects. A failed step returns false, which its callers pass up, so the tree is only partly
// filled then and must not be used. Parsing adds to strings and lists without clearing them, so a
// read needs a freshly made value.
struct value {
    enum class kind { null, boolean, integer, string, array, object } type = kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::string text{};
    std::vector<value> items{};
    std::vector<std::pair<std::string, value>> members{};

    // The member named key, or nullptr.
    const value* get(const std::string& key) const
    {
        // A linear search that the first match ends: of a key given twice, the earlier member is
        // found, though both are kept. The pointer leads into members, so it is good only until
        // members changes.
        for (const auto& [name, member] : members) {
            if (name == key) {
                return &member;
            }
        }
        return nullptr;
    }
};

// Good for one document: the cursor starts at 0 and is not reset.
class reader {
public:
    explicit reader(const std::string& text) : text_(text) {}

    // Reads the whole text as one value into *out. Returns false at the first fault.
    bool read_document(value* out) { return read_value(out, 0) && (skip_space(), at_ == text_.size()); }

private:
    void skip_space()
    {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // Moves the cursor past word only on a full match, so callers can try one word and then
    // another. At the end of the text the comparison sees an empty piece, which matches no word.
    bool take(const std::string& word)
    {
        if (text_.compare(at_, word.size(), word) != 0) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool read_value(value* out, int depth)
    {
        skip_space();
        // The outermost value has depth 0, so arrays may nest 65 deep and a value inside the
        // innermost is refused; this bounds the recursion on hostile nesting.
        if (at_ >= text_.size() || depth > 64) {
            return false;
        }
        const char c = text_[at_];
        if (c == 'n') {
            out->type = value::kind::null;
            return take("null");
        }
        if (c == 't' || c == 'f') {
            out->type = value::kind::boolean;
            out->boolean = c == 't';
            return take(c == 't' ? "true" : "false");
        }
        if (c == '"') {
            out->type = value::kind::string;
            return read_string(&out->text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            out->type = value::kind::integer;
            return read_integer(&out->integer);
        }
        if (c == '[') {
            out->type = value::kind::array;
            ++at_;
            // The item is added first and then filled in place. Nested reads grow only the item's
            // own lists, so the pointer to it stays good.
            return read_list(']', [&] {
                out->items.emplace_back();
                return read_value(&out->items.back(), depth + 1);
            });
        }
        if (c == '{') {
            out->type = value::kind::object;
            ++at_;
            return read_list('}', [&] {
                std::string key;
                skip_space();
                if (!read_string(&key) || (skip_space(), !take(":"))) {
                    return false;
                }
                out->members.emplace_back(std::move(key), value{});
                return read_value(&out->members.back().second, depth + 1);
            });
        }
        return false;
    }

    // Expects the opening bracket to be taken already. The closing one is accepted before the
    // first item or after an item, but not after a comma: in "[1,]" the second item() meets "]"
    // and fails.
    template <typename Item> bool read_list(char close, Item item)
    {
        skip_space();
        if (take(std::string(1, close))) {
            return true;
        }
        for (;;) {
            if (!item()) {
                return false;
            }
            skip_space();
            if (take(std::string(1, close))) {
                return true;
            }
            if (!take(",")) {
                return false;
            }
        }
    }

    bool read_integer(std::int64_t* out)
    {
        const bool negative = take("-");
        // A zero may not be followed by another digit: "0" and "-0" pass, "01" and a lone "-" do
        // not.
        if (at_ >= text_.size() || text_[at_] < '0' || text_[at_] > '9' ||
            (text_[at_] == '0' && at_ + 1 < text_.size() && text_[at_ + 1] >= '0' && text_[at_ + 1] <= '9')) {
            return false;
        }
        std::int64_t magnitude = 0;
        for (; at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9'; ++at_) {
            // Tested before the multiplication, so magnitude is at most 2^53 there and the result
            // at most 90071992547409929, far from overflowing 64 bits.
            if (magnitude > (std::int64_t{1} << 53)) {
                return false;
            }
            magnitude = magnitude * 10 + (text_[at_] - '0');
        }
        *out = negative ? -magnitude : magnitude;
        // Refuses "1.5" and "1e3" here; other trailing characters are left for the caller to
        // reject.
        return at_ >= text_.size() || (text_[at_] != '.' && text_[at_] != 'e' && text_[at_] != 'E');
    }

    static int hex_digit(char c)
    {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    }

    // Three bytes are enough, as the code comes from four hex digits. For example, 0xE9 becomes
    // 0xC3 0xA9.
    static void put_utf8(std::string* out, std::uint32_t code)
    {
        if (code < 0x80U) {
            *out += static_cast<char>(code);
        } else if (code < 0x800U) {
            *out += static_cast<char>(0xC0U | (code >> 6U));
            *out += static_cast<char>(0x80U | (code & 0x3FU));
        } else {
            *out += static_cast<char>(0xE0U | (code >> 12U));
            *out += static_cast<char>(0x80U | ((code >> 6U) & 0x3FU));
            *out += static_cast<char>(0x80U | (code & 0x3FU));
        }
    }

    // A UTF-8 character of text_ at at_, copied to out: false when the bytes make none.
    bool copy_utf8(std::string* out)
    {
        // Past the end this gives 0, which is no continuation byte, so a character cut short fails
        // below.
        const auto byte = [&](std::size_t i) {
            return at_ + i < text_.size() ? static_cast<unsigned char>(text_[at_ + i]) : 0U;
        };
        const unsigned lead = byte(0);
        std::size_t length = lead < 0x80U                     ? 1
                             : lead >= 0xC2U && lead <= 0xDFU ? 2
                             : lead >= 0xE0U && lead <= 0xEFU ? 3
                             : lead >= 0xF0U && lead <= 0xF4U ? 4
                                                              : 0;
        if (length == 0) {
            return false;
        }
        // Keeps the lead byte's payload: 5 bits for length 2, 4 for length 3, 3 for length 4.
        std::uint32_t code = length == 1 ? lead : lead & (0x7FU >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0U) != 0x80U) {
                return false;
            }
            code = code << 6U | (byte(i) & 0x3FU);
        }
        // The least code that needs each length, indexed by length, to refuse overlong forms: 0xE0
        // 0x80 0x80 gives 0, below 0x800.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10FFFFU || (code >= 0xD800U && code <= 0xDFFFU)) {
            return false;
        }
        out->append(text_, at_, length);
        at_ += length;
        return true;
    }

    bool read_string(std::string* out)
    {
        if (!take("\"")) {
            return false;
        }
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Control characters must be escaped in a JSON string, so a raw line break fails.
            if (c < 0x20U) {
                return false;
            }
            if (c != '\\') {
                if (!copy_utf8(out)) {
                    return false;
                }
                continue;
            }
            ++at_;
            if (at_ >= text_.size()) {
                return false;
            }
            const char e = text_[at_++];
            // The two strings pair up by index: "n" stands at 5 in plain, and the line feed at 5
            // in meant.
            const std::string plain = "\"\\/bfnrt";
            const std::string meant = "\"\\/\b\f\n\r\t";
            if (const std::size_t i = plain.find(e); i != std::string::npos) {
                *out += meant[i];
            } else if (e == 'u' && at_ + 4 <= text_.size()) {
                std::uint32_t code = 0;
                for (int digits = 0; digits < 4; ++digits) {
                    const int digit = hex_digit(text_[at_++]);
                    if (digit < 0) {
                        return false;
                    }
                    code = code << 4U | static_cast<std::uint32_t>(digit);
                }
                // tovrak-list escapes only control characters this way, never a surrogate.
                if (code >= 0xD800U && code <= 0xDFFFU) {
                    return false;
                }
                put_utf8(out, code);
            } else {
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    const std::string& text_;
    // Never passes text_.size(): std::string::compare in take would throw from beyond it.
    std::size_t at_ = 0;
};

// Reads text as one JSON document into *out; false when it is none.
inline bool read(const std::string& text, value* out)
{
    return reader(text).read_document(out);
}

} // namespace json_reader

#endif

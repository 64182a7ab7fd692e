#include "json_writer.h"

#include "disk_image.h"
#include "hex_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Appends the complete UTF-8 character of length bytes at text[at] as a string's content.
void append_character(std::string& json, const std::string& text, std::size_t at, std::size_t length)
{
    const auto c = static_cast<unsigned char>(text[at]);
    switch (c) {
    case '"':
    case '\\':
        json += '\\';
        json += static_cast<char>(c);
        return;
    case '\n':
        json += "\\n";
        return;
    case '\t':
        json += "\\t";
        return;
    case '\r':
        json += "\\r";
        return;
    default:
        break;
    }
    if (const std::uint32_t code = utf8_code_point(text, at, length); hidden_control(code)) {
        // Escaped, as a terminal that shows the document would act on it as it is; every such
        // code point fits in four hex digits.
        json += "\\u" + hex_text(code, 4);
        return;
    }
    json.append(text, at, length);
}

} // namespace

void append_json_string(std::string& json, const std::string& text)
{
    json += '"';
    for (std::size_t at = 0; at < text.size();) {
        bool complete = false;
        const std::size_t length = read_utf8(text, at, &complete);
        if (complete) {
            append_character(json, text, at, length);
        } else {
            json += "\xEF\xBF\xBD";
        }
        at += length;
    }
    json += '"';
}

json_record::json_record(std::string& json) : json_(json)
{
    json_ += '{';
}

void json_record::key(const char* name)
{
    if (first_) {
        json_ += ' ';
    } else if (wrap_ != nullptr) {
        json_ += ",\n";
        json_ += wrap_;
    } else {
        json_ += ", ";
    }
    first_ = false;
    wrap_ = nullptr;
    json_ += '"';
    json_ += name;
    json_ += "\": ";
}

json_record& json_record::text(const char* key_name, const std::string& value)
{
    key(key_name);
    append_json_string(json_, value);
    return *this;
}

json_record& json_record::number(const char* key_name, std::uint64_t value)
{
    key(key_name);
    json_ += std::to_string(value);
    return *this;
}

json_record& json_record::integer(const char* key_name, std::int64_t value)
{
    key(key_name);
    json_ += std::to_string(value);
    return *this;
}

json_record& json_record::truth(const char* key_name, bool value)
{
    key(key_name);
    json_ += value ? "true" : "false";
    return *this;
}

json_record& json_record::null(const char* key_name)
{
    key(key_name);
    json_ += "null";
    return *this;
}

json_record& json_record::number_or_null(const char* key_name, bool has, std::uint64_t value)
{
    return has ? number(key_name, value) : null(key_name);
}

json_record& json_record::text_or_null(const char* key_name, bool has, const std::string& value)
{
    return has ? text(key_name, value) : null(key_name);
}

json_record& json_record::value(const char* key_name, const std::string& json_value)
{
    key(key_name);
    json_ += json_value;
    return *this;
}

json_record& json_record::wrap(const char* indent)
{
    wrap_ = indent;
    return *this;
}

void json_record::close()
{
    json_ += first_ ? "}" : " }";
}

json_lines::json_lines(std::string& json, const char* indent) : json_(json), indent_(indent)
{
    json_ += '[';
}

std::string& json_lines::next()
{
    json_ += empty_ ? "\n" : ",\n";
    json_ += indent_;
    empty_ = false;
    return json_;
}

void json_lines::close(const char* outer)
{
    if (!empty_) {
        json_ += '\n';
        json_ += outer;
    }
    json_ += ']';
}

json_list::json_list(std::string& json) : json_(json)
{
    json_ += '[';
}

std::string& json_list::next()
{
    json_ += empty_ ? " " : ", ";
    empty_ = false;
    return json_;
}

void json_list::close()
{
    json_ += empty_ ? "]" : " ]";
}

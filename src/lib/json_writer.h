// Writing the library's JSON documents (RFC 8259): the listing's, the comparison's and the
// page's views. They share one layout, which is easy to read and to cut apart with line tools:
//
//   {
//     "key": value,
//     "record": { "key": value, "key": value },
//     "records": [
//       { "key": value, "key": value,
//         "key": value },
//       { "key": value }
//     ]
//   }
//
// The top level has a member to a line. A record, an object of a few members, stands on one
// line, or on a few when it is long; an array of records has a record to a line, or is [] when
// it has none; an array of small values stands on one line. Strings are escaped as
// append_json_string escapes them, and every number is an exact integer below 2^53.

#ifndef TOVRAK_JSON_WRITER_H
#define TOVRAK_JSON_WRITER_H

#include <cstdint>
#include <string>

// Appends text to json as a JSON string: quoted, with quotes and backslashes escaped, the
// characters that hidden_control names as \u and four hex digits (\n, \t and \r as such), and
// each maximal subpart of an ill-formed UTF-8 sequence replaced by one U+FFFD, so that
// different bytes can come out as the same text.
void append_json_string(std::string& json, const std::string& text);

// A record written to json as its members are added, "{ " first; close() ends it with " }".
class json_record {
public:
    explicit json_record(std::string& json);

    json_record& text(const char* key, const std::string& value);
    json_record& number(const char* key, std::uint64_t value);
    json_record& integer(const char* key, std::int64_t value);
    json_record& truth(const char* key, bool value);
    json_record& null(const char* key);
    // A number, or null where has is false.
    json_record& number_or_null(const char* key, bool has, std::uint64_t value);
    // A string, or null where has is false.
    json_record& text_or_null(const char* key, bool has, const std::string& value);
    // A value written already: another record, or an array.
    json_record& value(const char* key, const std::string& json_value);
    // The next member goes on a line of its own, after indent.
    json_record& wrap(const char* indent);
    void close();

private:
    void key(const char* name);

    std::string& json_;
    bool first_ = true;
    const char* wrap_ = nullptr;
};

// An array written to json with a value to a line, each after indent (the array's own indent and
// two more), or as [] when it has none: "[" first; next() before each value; close(outer) after
// the last, outer being the indent of the line that closes it.
class json_lines {
public:
    json_lines(std::string& json, const char* indent);
    std::string& next();
    void close(const char* outer);

private:
    std::string& json_;
    const char* indent_;
    bool empty_ = true;
};

// An array of small values written to json on one line: "[ 1, 2 ]", or "[]".
class json_list {
public:
    explicit json_list(std::string& json);
    std::string& next();
    void close();

private:
    std::string& json_;
    bool empty_ = true;
};

// Returns a record's JSON as json_record writes it, for a value: fill adds its members.
template <typename Fill> std::string json_record_of(Fill fill)
{
    std::string json;
    json_record record(json);
    fill(record);
    record.close();
    return json;
}

#endif

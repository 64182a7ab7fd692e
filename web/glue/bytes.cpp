// The byte view: what a view's key names in the image shown, its lines of the dump, the numbers
// at its cursor, going to an offset in it, and finding bytes anywhere in the buffer.

#include "session.h"

#include "byte_view.h"
#include "disk_image.h"
#include "json_writer.h"
#include "listing.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The row of region k of a listing when it is valid inside the buffer, or nullptr.
const listing_row* valid_row(const image_listing& listing, std::size_t k)
{
    const auto end = listing.rows.begin() + static_cast<std::ptrdiff_t>(listing.row_count);
    const auto found = std::find_if(listing.rows.begin(), end, [k](const listing_row& row) {
        return row.kind == row_kind::valid && row.number == k;
    });
    return found != end ? &*found : nullptr;
}

// Reads a number written in decimal, of at most eight digits, after prefix at the start of key.
bool read_number_after(const std::string& key, const std::string& prefix, std::size_t* number)
{
    if (key.compare(0, prefix.size(), prefix) != 0 || key.size() == prefix.size() || key.size() > prefix.size() + 8) {
        return false;
    }
    *number = 0;
    for (std::size_t i = prefix.size(); i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') {
            return false;
        }
        *number = *number * 10 + static_cast<std::size_t>(key[i] - '0');
    }
    return true;
}

// A view of a file: the main region, or region k, where the image shown has it, or, for a file
// whose edited copy no longer makes a valid region there, where the image as opened had it. An
// edited file shows its copy, however long, from that start.
bool resolve_file(std::size_t k, byte_view_state* view)
{
    const session_state& s = session();
    std::size_t start = main_region_offset;
    std::size_t end = main_region_offset + main_region_size;
    if (k < region_count) {
        const listing_row* row = valid_row(s.shown.listing, k);
        if (row == nullptr && s.edits.has(k)) {
            row = valid_row(s.opened.listing, k);
        }
        if (row == nullptr) {
            return false;
        }
        start = static_cast<std::size_t>(row->start);
        end = static_cast<std::size_t>(row->end);
    }
    view->name = file_name(k).data();
    view->title = "Bytes of " + view->name;
    view->start = start;
    view->end = s.edits.has(k) ? start + s.edits.length(k) : end;
    view->has_file = true;
    view->file = k;
    return true;
}

// Resolves the view whose key is key, as the page asks for it: of a file, of the table, of a
// run of loose bytes, or of the bytes that no part holds around an offset.
bool resolve(const std::string& key, byte_view_state* view)
{
    const shown_image& shown = session().shown;
    view->key = key;
    view->has_file = false;
    std::size_t at = 0;
    if (key == "main") {
        return resolve_file(region_count, view);
    }
    if (key.size() == 9 && key.compare(0, 7, "region ") == 0) {
        const std::size_t k = region_of_file_name(key.substr(7) + ".bin");
        return k < region_count && resolve_file(k, view);
    }
    if (key == "table") {
        *view = byte_view_state{
            true,  key, "the region table", "Bytes of the region table", region_table_offset, main_region_offset,
            false, 0};
        return true;
    }
    if (read_number_after(key, "loose ", &at)) {
        const auto run =
            std::find_if(shown.loose.begin(), shown.loose.end(), [at](const byte_run& r) { return r.start == at; });
        if (run == shown.loose.end()) {
            return false;
        }
        const std::string from = offset_words(run->start);
        *view = byte_view_state{
            true, key, "the loose bytes at " + from, "Loose bytes at " + from, run->start, run->end, false, 0};
        return true;
    }
    if (read_number_after(key, "unheld ", &at) && at < image_size) {
        const byte_holder holder = holder_of(shown.listing, shown.loose, at);
        if (holder.kind != holder_kind::unheld) {
            return false;
        }
        const std::string from = offset_words(holder.start);
        *view = byte_view_state{true,
                                key,
                                "the bytes no region holds at " + from,
                                "Bytes no region holds at " + from,
                                holder.start,
                                holder.end,
                                false,
                                0};
        return true;
    }
    return false;
}

// Why the bytes of a view that no file holds cannot be edited.
std::string read_only_note(const std::string& key)
{
    if (key == "table") {
        return "The region table is read only here: a pack writes it from the files.";
    }
    if (key.compare(0, 6, "loose ") == 0) {
        return "Loose bytes are read only: no file holds them.";
    }
    return "These bytes are read only: no file holds them.";
}

// The key of the view of what holds a byte of the image shown: a file, the table, a loose run,
// or the bytes that no part holds there.
std::string holder_key(const byte_holder& holder, std::size_t at)
{
    switch (holder.kind) {
    case holder_kind::region:
        return region_words(holder.number);
    case holder_kind::loose_bytes:
        return "loose " + std::to_string(holder.start);
    case holder_kind::main_region:
        return "main";
    case holder_kind::region_table:
        return "table";
    case holder_kind::unheld:
        break;
    }
    return "unheld " + std::to_string(at);
}

// What the table's entry at the cursor does, in words, and the region it starts when it starts
// a valid one.
void append_entry(json_record& record, std::size_t entry)
{
    const image_listing& listing = session().shown.listing;
    const std::string name = region_number(entry).data();
    if (entry == region_table_entries - 1) {
        record.text("entry", "Entry " + name + " ends region " + region_number(entry - 1).data() + " and starts none.")
            .null("entry_view");
        return;
    }
    const auto end = listing.rows.begin() + static_cast<std::ptrdiff_t>(listing.row_count);
    const auto row =
        std::find_if(listing.rows.begin() + 1, end, [entry](const listing_row& r) { return r.number == entry; });
    if (row == end) {
        record.text("entry", "Entry " + name + " lies past the table's end.").null("entry_view");
        return;
    }
    const std::array<std::string, 6> cells = text_cells(*row);
    if (row->kind == row_kind::valid) {
        record.text("entry", "Entry " + name + " starts region " + name + ", " + cells[5] + ", at " + cells[1] + ".")
            .text("entry_view", region_words(entry));
        return;
    }
    record.text("entry", "Entry " + name + " starts region " + name + ": " + cells[5] + ".").null("entry_view");
}

// The bytes of the view open, and how many: the edited copy of its file, or the image shown's.
std::pair<const unsigned char*, std::size_t> view_bytes()
{
    const session_state& s = session();
    if (s.view.has_file && s.edits.has(s.view.file)) {
        return {s.edits.bytes(s.view.file), s.edits.length(s.view.file)};
    }
    return {disk_image + s.view.start, std::min(s.view.end, image_size) - s.view.start};
}

// The value of a hex digit, or -1 for any other character.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// An offset as typed, in hex with or without 0x, spaces around it: its digits in lower case
// without leading zeros, or nothing.
std::string typed_digits(const std::string& typed)
{
    const std::size_t first = typed.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) {
        return std::string();
    }
    std::string digits = typed.substr(first, typed.find_last_not_of(" \t\n\r\f\v") + 1 - first);
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
    }
    for (char& c : digits) {
        const int value = hex_digit(c);
        if (value < 0) {
            return std::string();
        }
        c = "0123456789abcdef"[value];
    }
    const std::size_t significant = digits.find_first_not_of('0');
    return significant == std::string::npos ? "0" : digits.substr(significant);
}

} // namespace

std::string view_document(const std::string& key)
{
    session_state& s = session();
    byte_view_state view{};
    view.open = resolve(key, &view);
    s.view = view;
    if (!view.open) {
        return "{ \"found\": false }";
    }
    const bool fixed = view.has_file && view.file == region_count;
    return json_record_of([&](json_record& r) {
        r.truth("found", true)
            .text("key", view.key)
            .number("start", view.start)
            .number("end", view.end)
            .number("lines", dump_line_count(view.start, view.end))
            .text("name", view.name)
            .text("title", view.title)
            .number_or_null("file", view.has_file, view.file)
            .truth("copy", view.has_file && s.edits.has(view.file))
            .text_or_null("fixed_length", fixed,
                          std::string(main_file_name) + " is always " + bytes_words(main_region_size) +
                              ": bytes are inserted and deleted in a region's file only.")
            .text_or_null("read_only", !view.has_file, read_only_note(key))
            .number("undo", s.edits.undo_count())
            .number("redo", s.edits.redo_count());
    });
}

extern "C" {

// Opens the view whose key was placed, replacing any other: its document, with found false when
// the image shown holds no such bytes.
EMSCRIPTEN_KEEPALIVE const char* tovrak_view()
{
    return give_json(view_document(placed_text()));
}

// count lines of the dump of the view open from line first on: of its file's edited copy when
// it has one, which marks the bytes that edits changed, and otherwise of the image shown.
EMSCRIPTEN_KEEPALIVE const char* tovrak_view_lines(double first, double count)
{
    const session_state& s = session();
    const auto from = static_cast<std::size_t>(first);
    const auto [bytes, length] = view_bytes();
    const std::string dump = dump_lines_of(s.view.start, bytes, length, from, static_cast<std::size_t>(count));
    const bool copy = s.view.has_file && s.edits.has(s.view.file);
    std::string json = "{ \"lines\": ";
    json_lines lines(json, "  ");
    std::size_t at = from * dump_line_bytes;
    for (std::size_t begin = 0; begin < dump.size(); at += dump_line_bytes) {
        const std::size_t end = dump.find('\n', begin);
        std::string changed;
        for (std::size_t j = at; copy && j < at + dump_line_bytes && j < length; ++j) {
            changed += s.edits.changed(s.view.file, j) ? '1' : '0';
        }
        json_record(lines.next())
            .text("text", dump.substr(begin, end - begin))
            .text_or_null("changed", changed.find('1') != std::string::npos, changed)
            .close();
        begin = end + 1;
    }
    lines.close("");
    json += " }";
    return give_json(std::move(json));
}

// What the bytes at byte cursor of the view open read as, and where the cursor is; in the
// table's view, what the entry there does.
EMSCRIPTEN_KEEPALIVE const char* tovrak_inspect(double cursor)
{
    const session_state& s = session();
    const auto at = static_cast<std::size_t>(cursor);
    const auto [bytes, length] = view_bytes();
    std::string readings;
    json_lines list(readings, "    ");
    for (const number_reading& reading : read_numbers(bytes + std::min(at, length), at < length ? length - at : 0)) {
        if (reading.present) {
            json_record(list.next())
                .text("name", reading_name(reading))
                .text("value", std::to_string(reading.value))
                .close();
        }
    }
    list.close("  ");
    return give_json(json_record_of([&](json_record& r) {
        r.text("image_at", offset_words(s.view.start + at))
            .text("file_at", offset_words(at))
            .value("readings", readings);
        if (s.view.key == "table") {
            append_entry(r, table_entry_at(s.view.start + at));
        } else {
            r.null("entry").null("entry_view");
        }
    }));
}

// Where the offset typed, the placed text, lies in the view open: at, or a message why not.
EMSCRIPTEN_KEEPALIVE const char* tovrak_go_to()
{
    const session_state& s = session();
    const std::string digits = typed_digits(placed_text());
    if (digits.empty()) {
        return give_json("{ \"message\": \"Type an offset in hex, as the offsets show: c900 or 0xc900.\" }");
    }
    const bool wide = digits.size() > 16;
    std::uint64_t offset = 0;
    for (const char c : digits) {
        offset = offset << 4U | static_cast<std::uint64_t>(hex_digit(c));
    }
    const std::string shown = wide ? "0x" + digits : offset_words(offset);
    if (wide || offset < s.view.start || offset >= s.view.end) {
        return give_json(
            json_record_of([&](json_record& r) { r.text("message", shown + " is not in " + s.view.name); }));
    }
    return give_json(json_record_of([&](json_record& r) { r.number("at", offset).text("at_text", shown); }));
}

// Where the placed text (hex byte pairs, or text) next occurs in the image shown, at from or
// after it and then from the start: the match, its length, whether the search went round, and
// the view of what holds its first byte.
EMSCRIPTEN_KEEPALIVE const char* tovrak_find(double from)
{
    const shown_image& shown = session().shown;
    const std::vector<unsigned char> pattern = search_bytes(placed_text());
    const std::size_t start = from > 0 ? static_cast<std::size_t>(from) : 0;
    const std::size_t at = find_in_image(loaded_image(), pattern, start);
    if (at >= image_size) {
        return give_json("{ \"found\": false }");
    }
    const byte_holder holder = holder_of(shown.listing, shown.loose, at);
    return give_json(json_record_of([&](json_record& r) {
        r.truth("found", true)
            .number("at", at)
            .text("at_text", offset_words(at))
            .number("length", pattern.size())
            .truth("again", at < start)
            .text("holder", holder_name(holder))
            .text("view", holder_key(holder, at));
    }));
}

} // extern "C"

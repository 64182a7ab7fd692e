#include "session.h"

#include "byte_view.h"
#include "disk_image.h"
#include "hex_text.h"
#include "json_writer.h"
#include "listing.h"
#include "report.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

session_state state;
unsigned char original[image_size];
std::string text;
std::string json_result;
std::vector<unsigned char> bytes_result;
std::size_t result_size = 0;

// Runs of loose bytes fewer than this many zero bytes apart, within a stretch that no part
// holds, are drawn as one: there are then at most 2048 + 257 runs.
constexpr std::size_t loose_gap = image_size / 2048;

// What the map and its caption say of a row.
std::string row_label(const listing_row& row, const std::array<std::string, 6>& cells)
{
    const std::string name = row.kind == row_kind::main_region ? "main region" : region_words(row.number);
    const std::string& from = cells[1];
    const std::string& to = cells[2];
    const std::uint64_t length = static_cast<std::uint64_t>(std::int64_t{row.end} - row.start);
    switch (row.kind) {
    case row_kind::empty:
        return name + ": empty, at " + from;
    case row_kind::end_of_table:
        return name + ": the end of the table, from " + from + " to " + to;
    case row_kind::out_of_range:
        return name + ": out of range, from " + from + " to " + to + ", " + bytes_words(length);
    case row_kind::main_region:
    case row_kind::valid:
        break;
    }
    return name + ": " + from + " to " + to + ", " + bytes_words(length) + ", crc32 " + cells[4] + ", file " + cells[5];
}

// The key of the view of a row's bytes, or nothing for a row whose bytes no file holds.
std::string row_view(const listing_row& row)
{
    if (row.kind == row_kind::main_region) {
        return "main";
    }
    return row.kind == row_kind::valid ? "region " + std::string(region_number(row.number).data()) : std::string();
}

void append_row(std::string& json, const listing_row& row)
{
    const session_state& s = session();
    const std::array<std::string, 6> cells = text_cells(row);
    json_record record(json);
    append_row_json(record, row);
    std::string list;
    json_list cell_list(list);
    for (const std::string& cell : cells) {
        append_json_string(cell_list.next(), cell);
    }
    cell_list.close();
    const std::string view = row_view(row);
    const chosen_file& chosen = s.chosen[row.number];
    std::string replaced = "null";
    if (chosen.present) {
        replaced = json_record_of(
            [&](json_record& r) { r.text("name", shown_name(chosen.name)).number("bytes", chosen.length); });
    }
    const bool edited = s.edits.steps(row.number) > 0;
    record.number("number", row.number)
        .value("cells", list)
        .text("file_name", file_name(row.number).data())
        .text_or_null("view", !view.empty(), view)
        .truth("written", find_split_file(s.shown.split, row.number) != nullptr)
        .truth("download", offered_file(row.number).found)
        .value("replaced", replaced)
        .number_or_null("edited", edited, s.edits.length(row.number))
        .number_or_null("edited_changed", edited, s.edits.changed_count(row.number))
        .truth("changed", chosen.present || edited)
        .text("label", row_label(row, cells));
    record.close();
}

// Adds a mark of the map: a part of the buffer that the map draws, under key, and the view of
// its bytes.
void append_mark(json_lines& marks, const char* kind, const std::string& key, std::size_t number, std::size_t start,
                 std::size_t end, const std::string& label, const std::string& view)
{
    json_record(marks.next())
        .text("kind", kind)
        .text("key", key)
        .number_or_null("number", number <= region_count, number)
        .number("start", start)
        .number("end", end)
        .text("label", label)
        .text("view", view)
        .close();
}

// The map's marks: the table, the main region, each valid region inside the buffer and each run
// of loose bytes, in the order of their offsets.
std::string marks_json(const shown_image& image)
{
    std::string json;
    json_lines marks(json, "    ");
    std::vector<held_extent> parts = listing_extents(image.listing);
    for (const byte_run& run : image.loose) {
        parts.push_back(held_extent{holder_kind::loose_bytes, region_count, {run.start, run.end - run.start}});
    }
    // In the order of their offsets, and of the listing where two begin at one.
    std::vector<std::pair<std::size_t, std::size_t>> order;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        order.emplace_back(parts[i].extent.offset, i);
    }
    std::sort(order.begin(), order.end());
    const auto rows_end = image.listing.rows.begin() + static_cast<std::ptrdiff_t>(image.listing.row_count);
    for (const auto& [offset, i] : order) {
        const held_extent& part = parts[i];
        const std::size_t start = offset;
        const std::size_t end = start + part.extent.length;
        switch (part.holder) {
        case holder_kind::region_table:
            append_mark(marks, "table", "table", region_count + 1, start, end,
                        "the region table: " + offset_words(start) + " to " + offset_words(end) + ", " +
                            std::to_string(end - start) + " bytes",
                        "table");
            break;
        case holder_kind::loose_bytes:
            append_mark(marks, "loose", "loose " + std::to_string(start), region_count + 1, start, end,
                        "bytes that no region holds, not zero: " + offset_words(start) + " to " + offset_words(end),
                        "loose " + std::to_string(start));
            break;
        case holder_kind::main_region:
        case holder_kind::region:
        case holder_kind::unheld: {
            const auto row = std::find_if(image.listing.rows.begin(), rows_end,
                                          [&](const listing_row& r) { return r.number == part.number; });
            const bool main = part.holder == holder_kind::main_region;
            append_mark(marks, main ? "main" : "region", main ? "main" : region_number(part.number).data(), part.number,
                        start, end, row_label(*row, text_cells(*row)), row_view(*row));
            break;
        }
        }
    }
    marks.close("  ");
    return json;
}

std::string loose_json(const shown_image& image)
{
    std::string json;
    json_lines runs(json, "    ");
    for (const byte_run& run : image.loose) {
        json_record(runs.next())
            .text("view", "loose " + std::to_string(run.start))
            .number("start", run.start)
            .text("start_text", offset_words(run.start))
            .text("end_text", offset_words(run.end))
            .number("bytes", run.end - run.start)
            .close();
    }
    runs.close("  ");
    return json;
}

// The chosen files for regions that the image's table does not reach.
std::string strays_json(const shown_image& image)
{
    std::string json;
    json_lines strays(json, "    ");
    for (std::size_t k = 0; k < region_count; ++k) {
        const auto rows_end = image.listing.rows.begin() + static_cast<std::ptrdiff_t>(image.listing.row_count);
        const bool row =
            std::any_of(image.listing.rows.begin(), rows_end, [k](const listing_row& r) { return r.number == k; });
        if (session().chosen[k].present && !row) {
            json_record(strays.next())
                .number("number", k)
                .text("file_name", file_name(k).data())
                .number("bytes", session().chosen[k].length)
                .close();
        }
    }
    strays.close("  ");
    return json;
}

} // namespace

std::size_t changed_files()
{
    std::size_t count = 0;
    for (std::size_t k = 0; k <= region_count; ++k) {
        count += session().chosen[k].present || session().edits.steps(k) > 0 ? 1 : 0;
    }
    return count;
}

session_state& session()
{
    return state;
}

image_buffer opened_bytes()
{
    return image_buffer{original};
}

std::string& placed_text()
{
    return text;
}

const char* give_json(std::string json)
{
    json_result = std::move(json);
    return json_result.c_str();
}

const unsigned char* give_bytes(std::vector<unsigned char> bytes)
{
    bytes_result = std::move(bytes);
    result_size = bytes_result.size();
    return bytes_result.data();
}

const unsigned char* give_place(const unsigned char* bytes, std::size_t length)
{
    result_size = length;
    return bytes;
}

std::size_t page_file_number(int k)
{
    return k >= 0 && k < static_cast<int>(region_count) ? static_cast<std::size_t>(k) : region_count;
}

file_bytes page_file(std::size_t k)
{
    const session_state& s = session();
    if (s.edits.steps(k) > 0) {
        return file_bytes{true, true, s.edits.bytes(k), s.edits.length(k), s.edits.length(k)};
    }
    if (const chosen_file& chosen = s.chosen.at(k); chosen.present) {
        return file_bytes{true, chosen.readable, chosen.bytes.data(), chosen.bytes.size(), chosen.length};
    }
    const split_file* own = find_split_file(s.opened.split, k);
    if (own == nullptr) {
        return file_bytes{false, false, nullptr, 0, 0};
    }
    return file_bytes{true, true, original + own->extent.offset, own->extent.length, own->extent.length};
}

file_bytes offered_file(std::size_t k)
{
    const session_state& s = session();
    if (!s.new_image && !s.refusal.empty()) {
        return page_file(k);
    }
    const split_file* file = find_split_file(s.shown.split, k);
    if (file == nullptr) {
        return file_bytes{false, false, nullptr, 0, 0};
    }
    return file_bytes{true, true, disk_image + file->extent.offset, file->extent.length, file->extent.length};
}

shown_image list_shown(image_view image, const std::string& name, std::uint64_t length, bool longer)
{
    image_listing listing = list_image(image);
    std::vector<byte_run> loose = find_loose_data(image, listing, loose_gap);
    return shown_image{listing, name, length, longer, plan_split(image), std::move(loose)};
}

std::string listing_document()
{
    const session_state& s = session();
    const shown_image& image = s.shown;
    std::string json = "{\n  \"image\": ";
    append_json_string(json, shown_name(image.name));
    json += ",\n  \"text\": ";
    append_json_string(json, listing_text(image.listing, image.name, image.length, image.longer));
    json += ",\n  \"new_image\": ";
    json += s.new_image ? "true" : "false";
    json += ",\n  \"refusal\": ";
    if (s.refusal.empty()) {
        json += "null";
    } else {
        append_json_string(json, s.refusal);
    }
    json += ",\n  \"changed\": " + std::to_string(changed_files());
    json += s.new_tail ? ",\n  \"new_tail\": true" : ",\n  \"new_tail\": false";
    json += ",\n  \"rows\": ";
    json_lines rows(json, "    ");
    for (std::size_t i = 0; i < image.listing.row_count; ++i) {
        append_row(rows.next(), image.listing.rows[i]);
    }
    rows.close("  ");
    json += ",\n  \"marks\": " + marks_json(image);
    json += ",\n  \"loose\": " + loose_json(image);
    json += ",\n  \"strays\": " + strays_json(image);
    json += "\n}\n";
    return json;
}

std::string rows_document()
{
    const image_listing& listing = session().shown.listing;
    std::string json = "{\n  \"rows\": ";
    json_lines rows(json, "    ");
    for (std::size_t i = 0; i < listing.row_count; ++i) {
        const listing_row& row = listing.rows[i];
        json_record record(rows.next());
        append_row_json(record, row);
        const std::string view = row_view(row);
        record.number("number", row.number)
            .text("file_name", file_name(row.number).data())
            .text_or_null("view", !view.empty(), view);
        record.close();
    }
    rows.close("  ");
    json += "\n}\n";
    return json;
}

std::string changes_document()
{
    std::string edited;
    json_list files(edited);
    for (std::size_t k = 0; k <= region_count; ++k) {
        if (session().edits.steps(k) > 0) {
            files.next() += std::to_string(k);
        }
    }
    files.close();
    return json_record_of([&](json_record& r) {
        r.number("changed", changed_files())
            .value("edited", edited)
            .number("undo", session().edits.undo_count())
            .number("redo", session().edits.redo_count());
    });
}

std::string bytes_words(std::uint64_t count)
{
    return count == 1 ? "1 byte" : std::to_string(count) + " bytes";
}

std::string region_words(std::size_t k)
{
    return std::string("region ") + region_number(k).data();
}

std::string offset_words(std::uint64_t offset)
{
    return "0x" + hex_text(offset, 8);
}

extern "C" {

// The layout's facts that the page reads files and draws lines by: how many bytes of an image's
// file the buffer takes, how many of each tail the comparison takes at a time, how many bytes a
// line of the dump holds, and where each of them has its hex digits and its character there,
// each [begin, end) in the line's text.
EMSCRIPTEN_KEEPALIVE const char* tovrak_facts()
{
    std::string columns;
    json_list list(columns);
    for (std::size_t j = 0; j < dump_line_bytes; ++j) {
        list.next() += "[[" + std::to_string(dump_hex_column(j)) + ", " + std::to_string(dump_hex_column(j) + 2) +
                       "], [" + std::to_string(dump_text_column(j)) + ", " + std::to_string(dump_text_column(j) + 1) +
                       "]]";
    }
    list.close();
    return give_json(json_record_of([&](json_record& r) {
        r.number("buffer_bytes", image_size)
            .number("tail_block", page_tail_block)
            .number("line_bytes", dump_line_bytes)
            .value("columns", columns)
            .text("report", TOVRAK_REPORT);
    }));
}

// Makes room for a text of length bytes of UTF-8 that the next call reads, and returns where the
// page puts it: never a C string, so that nothing cuts it at a NUL.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_text_place(std::size_t length)
{
    text.assign(length, '\0');
    return reinterpret_cast<unsigned char*>(text.data());
}

// The placed text as messages show names, control characters escaped, as a JSON string.
EMSCRIPTEN_KEEPALIVE const char* tovrak_shown_name()
{
    std::string json;
    append_json_string(json, shown_name(text));
    return give_json(std::move(json));
}

// The file that the placed name is the name of: 255 for main.x, a region's number for NN.bin,
// or -1 for any other name.
EMSCRIPTEN_KEEPALIVE int tovrak_file_number()
{
    if (text == main_file_name) {
        return static_cast<int>(region_count);
    }
    const std::size_t k = region_of_file_name(text);
    return k < region_count ? static_cast<int>(k) : -1;
}

// An offset as the page's texts show it, "0x" and at least eight hex digits, as a JSON string.
EMSCRIPTEN_KEEPALIVE const char* tovrak_offset_text(double offset)
{
    return give_json("\"" + offset_words(static_cast<std::uint64_t>(offset)) + "\"");
}

// How many bytes the last call's bytes are.
EMSCRIPTEN_KEEPALIVE std::size_t tovrak_result_size()
{
    return result_size;
}

// The changes' document.
EMSCRIPTEN_KEEPALIVE const char* tovrak_changes()
{
    return give_json(changes_document());
}

} // extern "C"

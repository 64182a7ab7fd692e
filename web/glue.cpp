// The page's way into the image library: functions that the page's script calls, each a thin
// step over the library that tovrak, tovrak-list and tovrak-pack use. Nothing here knows a rule
// of the format; it moves bytes between the page and disk_image, keeps the image as it was
// opened so that a pack can start again from it, and hands results back as JSON text or as a
// place and a size in the module's memory.
//
// The module lives as long as the page, across every image it opens, so disk_image is zeroed
// before each load. Between calls, disk_image holds the image that the page shows: the one
// opened, or the last one packed.

#include "disk_image.h"
#include "listing.h"
#include "packing.h"
#include "zip.h"

#include <emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The image as it was opened, and what is known of its file.
unsigned char original[image_size];
std::size_t loaded_length = 0;   // bytes of the file in the buffer
std::uint64_t file_length = 0;   // the file's whole length
bool longer_than_buffer = false; // whether it held more than image_size bytes

// A pack under way: the span of the opened image, the new lengths and where the next region goes.
region_span span{};
std::array<std::uint64_t, region_count> lengths{};
wide_length placed{0, 0};

// The names that the page hands over, as UTF-8 bytes of any length: each through the module's
// heap, by tovrak_name_place, never as a C string, so that none is cut at a NUL.
enum name_slot { image_name, new_image_name, file_name, name_slot_count };
std::array<std::string, name_slot_count> names;

// What the last call returned: text, or the bytes of a file or an archive.
std::string text;
std::vector<unsigned char> bytes;
std::size_t result_size = 0;

// Appends value to JSON as a string, every character that JSON must escape escaped.
void put_json_string(std::string& json, const std::string& value)
{
    json += '"';
    for (const char c : value) {
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (code < 0x20) {
            std::array<char, 8> escape{};
            static_cast<void>(std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(code)));
            json += escape.data();
        } else {
            json += c;
        }
    }
    json += '"';
}

// The valid regions whose files tovrak writes for disk_image: those up to the first region
// out of range, where its walk stops.
std::array<bool, region_count> written_regions()
{
    std::array<bool, region_count> written{};
    region r{};
    for (std::size_t k = 0; next_valid_region(k, &r); k = r.number + 1) {
        region_extent extent{};
        if (!find_region_extent(r, &extent)) {
            break;
        }
        written[r.number] = true;
    }
    return written;
}

const char* row_kind_name(row_kind kind)
{
    switch (kind) {
    case row_kind::main_region:
        return "main";
    case row_kind::valid:
        return "valid";
    case row_kind::empty:
        return "empty";
    case row_kind::end_of_table:
        return "end";
    case row_kind::out_of_range:
        break;
    }
    return "out";
}

// The listing of disk_image, under name and with the file's length, for the page: the text that
// tovrak-list prints, the rows, the pack line's verdict and bounds, and the loose data to map.
std::string listing_json(const std::string& name, std::uint64_t length, bool longer)
{
    const image_listing listing = list_image();
    const std::array<bool, region_count> written = written_regions();
    std::string json = "{\"text\":";
    put_json_string(json, listing_text(listing, name, length, longer));
    json += ",\"rows\":[";
    for (std::size_t i = 0; i < listing.row_count; ++i) {
        const listing_row& row = listing.rows[i];
        std::array<char, 160> fields{};
        static_cast<void>(std::snprintf(fields.data(), fields.size(),
                                        "%s{\"kind\":\"%s\",\"number\":%u,\"start\":%ld,\"end\":%ld,\"crc\":\"%08lx\"",
                                        i == 0 ? "" : ",", row_kind_name(row.kind), static_cast<unsigned>(row.number),
                                        static_cast<long>(row.start), static_cast<long>(row.end),
                                        static_cast<unsigned long>(row.crc)));
        json += fields.data();
        json += ",\"name\":";
        put_json_string(json, row.kind == row_kind::main_region ? "main" : region_number(row.number).data());
        json += ",\"startText\":";
        put_json_string(json, signed_hex(row.start));
        json += ",\"endText\":";
        put_json_string(json, signed_hex(row.end));
        json += ",\"file\":";
        put_json_string(json, row.kind == row_kind::main_region ? main_file_name
                              : row.kind == row_kind::valid     ? region_file_name(row.number).data()
                                                                : "");
        // Whether a split writes the row's file: main.x always, a valid region up to where the
        // split stops.
        const bool writes = row.kind == row_kind::main_region || (row.kind == row_kind::valid && written[row.number]);
        json += writes ? ",\"written\":true}" : ",\"written\":false}";
    }
    json += "],\"tableEnd\":" + std::to_string(listing.table_end);
    json += ",\"loose\":[";
    const std::vector<byte_run> runs = find_loose_data(listing, image_size / 2048, 2048);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        json += (i == 0 ? "[" : ",[") + std::to_string(runs[i].start) + "," + std::to_string(runs[i].end) + ",";
        put_json_string(json, signed_hex(static_cast<std::int32_t>(runs[i].start)));
        json += ",";
        put_json_string(json, signed_hex(static_cast<std::int32_t>(runs[i].end)));
        json += "]";
    }
    json += "]}";
    return json;
}

// Returns json as the C string the page reads.
const char* give_text(std::string json)
{
    text = std::move(json);
    return text.c_str();
}

std::string refusal_json(const std::string& message)
{
    std::string json = "{\"refusal\":";
    put_json_string(json, message);
    return json + "}";
}

} // namespace

extern "C" {

// Zeroes the buffer and returns it, for the page to put the image file's first bytes in.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_begin_load()
{
    std::memset(disk_image, 0, image_size);
    return disk_image;
}

// The buffer as it stands: the image that the page shows.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_image()
{
    return disk_image;
}

// The layout's fixed parts, for the page to draw and check against: the buffer's size, where the
// table and the main region lie, and the number that stands for main.x in the calls below.
EMSCRIPTEN_KEEPALIVE const char* tovrak_layout()
{
    const auto part = [](std::size_t start, std::size_t end) {
        std::string json = "[" + std::to_string(start) + "," + std::to_string(end) + ",";
        put_json_string(json, signed_hex(static_cast<std::int32_t>(start)));
        json += ",";
        put_json_string(json, signed_hex(static_cast<std::int32_t>(end)));
        return json + "]";
    };
    return give_text(
        "{\"buffer\":" + std::to_string(image_size) + ",\"table\":" + part(region_table_offset, main_region_offset) +
        ",\"main\":" + part(main_region_offset, main_region_offset + main_region_size) +
        ",\"mainSize\":" + std::to_string(main_region_size) + ",\"mainFile\":" + std::to_string(region_count) + "}");
}

// The name of the file that holds region k, or main.x for region_count.
EMSCRIPTEN_KEEPALIVE const char* tovrak_file_name(int k)
{
    if (k < 0 || k >= static_cast<int>(region_count)) {
        return main_file_name;
    }
    return give_text(region_file_name(static_cast<std::size_t>(k)).data());
}

// Makes room for a name of length bytes in slot (the image's, the new image's, a file's), and
// returns where the page puts its UTF-8 bytes; the calls below read it from there.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_name_place(int slot, std::size_t length)
{
    std::string& name = names.at(static_cast<std::size_t>(slot));
    name.assign(length, '\0');
    return reinterpret_cast<unsigned char*>(name.data());
}

// The name in slot as messages show it: control characters escaped.
EMSCRIPTEN_KEEPALIVE const char* tovrak_shown_name(int slot)
{
    return give_text(shown_name(names.at(static_cast<std::size_t>(slot))));
}

// Takes the image that the page put in the buffer, under the image's name: loaded of its bytes,
// of a file length bytes long, longer than the buffer or not. Returns its listing.
EMSCRIPTEN_KEEPALIVE const char* tovrak_open(std::size_t loaded, double length, int longer)
{
    loaded_length = loaded < image_size ? loaded : image_size;
    file_length = static_cast<std::uint64_t>(length);
    longer_than_buffer = longer != 0;
    std::memcpy(original, disk_image, image_size);
    return give_text(listing_json(names[image_name], file_length, longer_than_buffer));
}

// Puts the image as it was opened back in the buffer, as after a refusal.
EMSCRIPTEN_KEEPALIVE void tovrak_restore()
{
    std::memcpy(disk_image, original, image_size);
}

// The region whose file the file's name is, 255 for main.x, or -1 for any other name.
EMSCRIPTEN_KEEPALIVE int tovrak_file_number()
{
    const std::string& name = names[file_name];
    if (name == main_file_name) {
        return static_cast<int>(region_count);
    }
    const std::size_t k = region_of_file_name(name);
    return k < region_count ? static_cast<int>(k) : -1;
}

// Sets the result to the bytes of the shown image's file: main.x, or valid region k's as tovrak
// writes it. Returns where they lie, or nothing for a region whose file tovrak does not write.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_file(int k)
{
    region_extent extent{main_region_offset, main_region_size};
    if (k >= 0 && k < static_cast<int>(region_count)) {
        const auto index = static_cast<std::size_t>(k);
        if (!written_regions()[index] || !find_region_extent(region_bounds(index), &extent)) {
            result_size = 0;
            return nullptr;
        }
    }
    result_size = extent.length;
    return disk_image + extent.offset;
}

// Sets the result to a zip of every file that tovrak writes for the shown image, main.x first,
// up to a region out of range, where tovrak stops.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_split_zip()
{
    std::vector<zip_entry> entries = {{main_file_name, disk_image + main_region_offset, main_region_size}};
    const std::array<bool, region_count> written = written_regions();
    for (std::size_t k = 0; k < region_count; ++k) {
        region_extent extent{};
        if (written[k] && find_region_extent(region_bounds(k), &extent)) {
            entries.push_back({region_file_name(k).data(), disk_image + extent.offset, extent.length});
        }
    }
    bytes = stored_zip(entries);
    result_size = bytes.size();
    return bytes.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t tovrak_result_size()
{
    return result_size;
}

// Starts a pack of the opened image: puts it back in the buffer and reads its span. Returns the
// refusal that the image alone earns, or the regions whose files the page must place, in order.
EMSCRIPTEN_KEEPALIVE const char* tovrak_pack_begin()
{
    tovrak_restore();
    lengths.fill(0);
    placed = wide_length{0, 0};
    std::size_t out_of_range = 0;
    if (!find_region_span(&span, &out_of_range)) {
        return give_text(refusal_json(out_of_range_message(out_of_range)));
    }
    std::string json = "{\"regions\":[";
    for (std::size_t k = 0; k < span.table_end; ++k) {
        if (span.valid[k]) {
            json += (json.back() == '[' ? "" : ",") + std::to_string(k);
        }
    }
    return give_text(json + "]}");
}

// Where a new main.x's bytes go.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_main_place()
{
    return disk_image + main_region_offset;
}

// Checks a new main.x of length bytes, whose bytes the page has put in place when the length is
// right. Returns the refusal, or an empty text.
EMSCRIPTEN_KEEPALIVE const char* tovrak_pack_main(double length)
{
    const auto bytes_length = static_cast<std::uint64_t>(length);
    return give_text(bytes_length == main_region_size ? "" : main_length_message(bytes_length));
}

// Where the next region's new bytes go, and how many of them may go there.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_slot_place()
{
    return next_span_slot(span, placed).place;
}

EMSCRIPTEN_KEEPALIVE std::size_t tovrak_slot_room()
{
    return next_span_slot(span, placed).room;
}

// Records that region k's new file, length bytes long, is in its slot as far as the room went.
EMSCRIPTEN_KEEPALIVE void tovrak_placed(int k, double length)
{
    const auto index = static_cast<std::size_t>(k);
    lengths[index] = static_cast<std::uint64_t>(length);
    placed = add_region_length(span, placed, lengths[index]);
}

// Puts region k's bytes as the image was opened in its slot: a file that comes back unchanged.
EMSCRIPTEN_KEEPALIVE void tovrak_place_original(int k)
{
    const region r = region_bounds(static_cast<std::size_t>(k));
    region_extent extent{};
    if (!find_region_extent(r, &extent)) {
        return;
    }
    const span_slot slot = next_span_slot(span, placed);
    if (slot.place != nullptr) {
        std::memmove(slot.place, original + extent.offset, extent.length < slot.room ? extent.length : slot.room);
    }
    tovrak_placed(k, static_cast<double>(extent.length));
}

// Ends the pack: stray is the lowest region that the image lacks but whose file holds bytes, or
// -1. Returns the refusal, or the new image's length, whether the file's tail follows it, and,
// when with_listing is set, its listing under the new image's name; the buffer then holds the
// new image.
EMSCRIPTEN_KEEPALIVE const char* tovrak_pack_finish(int stray, int with_listing)
{
    if (stray >= 0) {
        return give_text(refusal_json(stray_file_message(static_cast<std::size_t>(stray), names[image_name])));
    }
    if (const span_verdict verdict = check_new_span(span, placed); verdict.refusal != span_refusal::none) {
        return give_text(refusal_json(verdict_message(verdict)));
    }
    rewrite_span(span, lengths);
    const std::uint64_t length = longer_than_buffer ? file_length : packed_length(loaded_length);
    std::string json = "{\"length\":" + std::to_string(longer_than_buffer ? image_size : length);
    json += std::string(",\"tail\":") + (longer_than_buffer ? "true" : "false");
    if (with_listing != 0) {
        json += ",\"listing\":" + listing_json(names[new_image_name], length, longer_than_buffer);
    }
    return give_text(json + "}");
}

} // extern "C"

// The page's way into the image library: functions that the page's script calls, each a thin
// step over the library that tovrak, tovrak-list and tovrak-pack use. Nothing here knows a rule
// of the format; it moves bytes between the page and disk_image, keeps the image as it was
// opened so that a pack can start again from it, and hands results back as numbers, as text
// (the listing's JSON document and its text, both the library's), or as a place and a size in
// the module's memory.
//
// The module lives as long as the page, across every image it opens, so disk_image is zeroed
// before each load. Between calls, disk_image holds the image that the page shows: the one
// opened, or the last one packed.

#include "byte_view.h"
#include "disk_image.h"
#include "listing.h"
#include "packing.h"
#include "zip.h"

#include <emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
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

// The names, and the text to search for, that the page hands over as UTF-8 bytes of any
// length: each through the module's heap, by tovrak_name_place, never as a C string, so that
// none is cut at a NUL.
enum name_slot { image_name, new_image_name, file_name, search_text, name_slot_count };
std::array<std::string, name_slot_count> names;

// What the last call returned: text, or the bytes of a file or an archive.
std::string text;
std::vector<unsigned char> bytes;
std::size_t result_size = 0;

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

// The image last listed, the one shown: its listing, what the listing says of its file, and
// where it holds loose bytes, as the map draws them. opened is the image as it was opened, shown
// again whenever the buffer holds it again.
struct shown_listing {
    image_listing listing;
    std::size_t name_slot;
    std::uint64_t length;
    bool longer;
    std::vector<byte_run> loose;
};
shown_listing shown{};
shown_listing opened{};

// Runs of loose bytes fewer than this many zero bytes apart are drawn as one, and there are at
// most loose_runs_drawn runs: a mark for each is at least a pixel wide on a wide screen.
constexpr std::size_t loose_runs_drawn = 2048;
constexpr std::size_t loose_gap = image_size / loose_runs_drawn;

// Lists disk_image as the image shown, under the name in slot. Returns its JSON document.
std::string list_shown(std::size_t name_slot, std::uint64_t length, bool longer)
{
    const image_listing listing = list_image();
    shown = shown_listing{listing, name_slot, length, longer, find_loose_data(listing, loose_gap, loose_runs_drawn)};
    return listing_json(shown.listing, names[name_slot], length, longer);
}

// What the last search looked for, and what holds the byte last asked about.
std::size_t found_length = 0;
byte_holder holder{};

// A pack's outcome: the new image's length in the buffer, and whether the file's tail follows.
std::size_t new_length = 0;
bool new_tail = false;

// Returns json as the C string the page reads.
const char* give_text(std::string json)
{
    text = std::move(json);
    return text.c_str();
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

// The layout's fixed numbers, for the page to draw: 0 the buffer's size, 1 and 2 where the
// table begins and ends, 3 and 4 where the main region begins and ends, 5 the number that stands
// for main.x in the calls below.
EMSCRIPTEN_KEEPALIVE double tovrak_layout(int which)
{
    const std::array<std::size_t, 6> values = {
        image_size,  region_table_offset, main_region_offset, main_region_offset, main_region_offset + main_region_size,
        region_count};
    return static_cast<double>(values.at(static_cast<std::size_t>(which)));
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
// of a file length bytes long, longer than the buffer or not. Returns its listing's document.
EMSCRIPTEN_KEEPALIVE const char* tovrak_open(std::size_t loaded, double length, int longer)
{
    loaded_length = loaded < image_size ? loaded : image_size;
    file_length = static_cast<std::uint64_t>(length);
    longer_than_buffer = longer != 0;
    std::memcpy(original, disk_image, image_size);
    std::string json = list_shown(image_name, file_length, longer_than_buffer);
    opened = shown;
    return give_text(std::move(json));
}

// The text listing of the image shown, as tovrak-list prints it.
EMSCRIPTEN_KEEPALIVE const char* tovrak_listing_text()
{
    return give_text(listing_text(shown.listing, names[shown.name_slot], shown.length, shown.longer));
}

// Sets the result to where the image shown holds bytes that no part of the layout accounts for,
// for the map: pairs of 32-bit numbers, start and end, each stored least significant byte first.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_loose()
{
    bytes.clear();
    for (const byte_run& run : shown.loose) {
        for (const std::size_t value : {run.start, run.end}) {
            for (unsigned shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<unsigned char>((value >> shift) & 0xFFU));
            }
        }
    }
    result_size = bytes.size();
    return bytes.data();
}

// Whether tovrak writes the file of valid region k of the image shown: up to where it stops.
EMSCRIPTEN_KEEPALIVE int tovrak_written(int k)
{
    return k >= 0 && k < static_cast<int>(region_count) && written_regions()[static_cast<std::size_t>(k)] ? 1 : 0;
}

// Puts the image as it was opened back in the buffer, as after a refusal, as the image shown.
EMSCRIPTEN_KEEPALIVE void tovrak_restore()
{
    std::memcpy(disk_image, original, image_size);
    shown = opened;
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
// refusal that the image alone earns, or an empty text; the page then places the file of each
// region that tovrak_span_valid names, in order.
EMSCRIPTEN_KEEPALIVE const char* tovrak_pack_begin()
{
    tovrak_restore();
    lengths.fill(0);
    placed = wide_length{0, 0};
    std::size_t out_of_range = 0;
    if (!find_region_span(&span, &out_of_range)) {
        span = region_span{};
        return give_text(out_of_range_message(out_of_range));
    }
    return give_text("");
}

// Whether region k is a valid region of the span that the pack under way rewrites.
EMSCRIPTEN_KEEPALIVE int tovrak_span_valid(int k)
{
    const auto index = static_cast<std::size_t>(k);
    return k >= 0 && index < span.table_end && span.valid[index] ? 1 : 0;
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
// -1. Returns the refusal, or an empty text once the buffer holds the new image; when
// with_listing is set, that image is then the one shown, listed under the new image's name,
// and otherwise the image as opened is, as the new image is the same.
EMSCRIPTEN_KEEPALIVE const char* tovrak_pack_finish(int stray, int with_listing)
{
    if (stray >= 0) {
        return give_text(stray_file_message(static_cast<std::size_t>(stray), names[image_name]));
    }
    if (const span_verdict verdict = check_new_span(span, placed); verdict.refusal != span_refusal::none) {
        return give_text(verdict_message(verdict));
    }
    rewrite_span(span, lengths);
    const std::uint64_t length = longer_than_buffer ? file_length : packed_length(loaded_length);
    new_length = longer_than_buffer ? image_size : static_cast<std::size_t>(length);
    new_tail = longer_than_buffer;
    if (with_listing != 0) {
        static_cast<void>(list_shown(new_image_name, length, longer_than_buffer));
    } else {
        shown = opened;
    }
    return give_text("");
}

// The listing's document of the image shown.
EMSCRIPTEN_KEEPALIVE const char* tovrak_listing()
{
    return give_text(listing_json(shown.listing, names[shown.name_slot], shown.length, shown.longer));
}

// The last pack's new image: how many of its bytes the buffer holds, and whether the image
// file's tail, past the buffer, follows them.
EMSCRIPTEN_KEEPALIVE double tovrak_new_length()
{
    return static_cast<double>(new_length);
}

EMSCRIPTEN_KEEPALIVE int tovrak_new_tail()
{
    return new_tail ? 1 : 0;
}

// How many lines the dump of the bytes from start up to end has, its closing line included.
EMSCRIPTEN_KEEPALIVE double tovrak_dump_line_count(double start, double end)
{
    return static_cast<double>(dump_line_count(static_cast<std::size_t>(start), static_cast<std::size_t>(end)));
}

// count lines of the dump of the image shown from start up to end, from line first on.
EMSCRIPTEN_KEEPALIVE const char* tovrak_dump_lines(double start, double end, double first, double count)
{
    return give_text(dump_lines(static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                                static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

// Where the text in the search slot (hex byte pairs, or text) next occurs in the image shown, at
// from or after it and then from the start, or -1.
EMSCRIPTEN_KEEPALIVE double tovrak_find(double from)
{
    const std::vector<unsigned char> pattern = search_bytes(names[search_text]);
    found_length = pattern.size();
    const std::size_t at = find_in_image(pattern, from > 0 ? static_cast<std::size_t>(from) : 0);
    return at < image_size ? static_cast<double>(at) : -1;
}

// How many bytes the last search looked for.
EMSCRIPTEN_KEEPALIVE double tovrak_find_length()
{
    return static_cast<double>(found_length);
}

// Names what holds byte offset (below the buffer's size) of the image shown, as messages name
// it; tovrak_holder_part then gives 0 its kind (the table, main, a region, loose bytes, bytes no
// region holds, in that order from 0), 1 its region's number, and 2 and 3 where it starts and
// ends.
EMSCRIPTEN_KEEPALIVE const char* tovrak_holder(double offset)
{
    holder = holder_of(shown.listing, shown.loose,
                       offset < static_cast<double>(image_size) ? static_cast<std::size_t>(offset) : 0);
    return give_text(holder_name(holder));
}

EMSCRIPTEN_KEEPALIVE double tovrak_holder_part(int which)
{
    const std::array<std::size_t, 4> parts = {static_cast<std::size_t>(holder.kind), holder.number, holder.start,
                                              holder.end};
    return static_cast<double>(parts.at(static_cast<std::size_t>(which)));
}

} // extern "C"

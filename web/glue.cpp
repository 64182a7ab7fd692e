// The page's way into the image library: functions that the page's script calls, each a thin
// step over the library that tovrak, tovrak-list and tovrak-pack use. No rule of the format
// lives here or in the script: the split's files, the pack and its refusals, the listing's
// cells and the offsets' text all come from src/. This moves bytes between the page and
// disk_image, keeps the image as it was opened so that a pack can start again from it, and
// hands results back as numbers, as text (the listing's JSON document and its text, both the
// library's), or as a place and a size in the module's memory.
//
// The module lives as long as the page, across every image it opens, so disk_image is zeroed
// before each load. Between calls, disk_image holds the image that the page shows: the one
// opened, or the last one packed.

#include "byte_view.h"
#include "comparison.h"
#include "comparison_report.h"
#include "disk_image.h"
#include "editing.h"
#include "listing.h"
#include "pack.h"
#include "packing.h"
#include "zip.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The image as it was opened, and what is known of its file.
unsigned char original[image_size];
std::size_t loaded_length = 0;   // bytes of the file in the buffer
std::uint64_t file_length = 0;   // the file's whole length
bool longer_than_buffer = false; // whether it held more than image_size bytes

// The names, and the text to search for, that the page hands over as UTF-8 bytes of any
// length: each through the module's heap, by tovrak_name_place, never as a C string, so that
// none is cut at a NUL.
enum name_slot {
    image_name,
    new_image_name,
    chosen_file_name,
    search_text,
    compared_name,
    pasted_text,
    name_slot_count
};
std::array<std::string, name_slot_count> names;

// What the last call returned: text, or the bytes of a file or an archive.
std::string text;
std::vector<unsigned char> bytes;
std::size_t result_size = 0;

// The image last listed, the one shown: its listing, what the listing says of its file, the
// files that a split writes, and where it holds loose bytes, as the map draws them. opened is
// the image as it was opened, shown again whenever the buffer holds it again.
struct shown_listing {
    image_listing listing;
    std::size_t name_slot;
    std::uint64_t length;
    bool longer;
    split_plan split;
    std::vector<byte_run> loose;
};
shown_listing shown{};
shown_listing opened{};

// A comparison of the image shown, OLD, with another image, NEW, whose first bytes lie in
// compared: NEW's listing, the comparison as far as it has come, the tail's comparison while
// its blocks come in (each page_tail_block bytes, OLD's then NEW's, in tail_blocks), and how many
// bytes of each file the buffers hold.
unsigned char compared[image_size];
struct comparison_state {
    image_listing listing;
    image_comparison buffers; // the parts that the buffers hold
    image_comparison result;  // the comparison as the last document gave it
    std::optional<tail_comparison> tail;
    bool tails_compared;
    std::size_t old_loaded;
    std::size_t new_loaded;
};
comparison_state comparing{};
constexpr std::size_t page_tail_block = std::size_t{1} << 20U;
std::vector<unsigned char> tail_blocks;
// The page keeps every run of every part, to step through them, and the lines of the first.
constexpr comparison_limits page_limits{SIZE_MAX, true};

// Runs of loose bytes fewer than this many zero bytes apart, within a stretch that no part
// holds, are drawn as one: there are then at most 2048 + 257 runs.
constexpr std::size_t loose_gap = image_size / 2048;

// Lists disk_image as the image shown, under the name in slot. Returns its JSON document.
std::string list_shown(std::size_t name_slot, std::uint64_t length, bool longer)
{
    const image_listing listing = list_image(loaded_image());
    std::vector<byte_run> loose = find_loose_data(loaded_image(), listing, loose_gap);
    shown = shown_listing{listing, name_slot, length, longer, plan_split(loaded_image()), std::move(loose)};
    return listing_json(shown.listing, names[name_slot], length, longer);
}

// The files edited in the page, with their history, and the bytes of the next step, which the
// page puts at tovrak_edit_place.
edited_files edits;
std::vector<unsigned char> step_bytes;
const edit_step* last_step = nullptr;

// What the last search looked for, and what holds the byte last asked about.
std::size_t found_length = 0;
byte_holder holder{};

// A pack's outcome: the new image's length in the buffer, and whether the file's tail follows.
std::size_t new_length = 0;
bool new_tail = false;

// The file that the page numbers k: region k's below region_count, main.x for any other number.
std::size_t page_file_number(int k)
{
    return k >= 0 && k < static_cast<int>(region_count) ? static_cast<std::size_t>(k) : region_count;
}

// Returns json as the C string the page reads.
const char* give_text(std::string json)
{
    text = std::move(json);
    return text.c_str();
}

// The script's part of a pack: the files that the user chose, which only the browser can read.
// pageFiles.length(k) is the length of the file chosen for file k, or -1 when none is;
// pageFiles.read(k, place, room) puts its first bytes, at most room, at place in the module's
// memory, and returns 0 when the file could not be read. The bodies are the script's own code,
// which emscripten hands to the page as it is.
// NOLINTBEGIN
EM_JS(double, page_file_length, (int k), { return Module.pageFiles.length(k); });
EM_JS(int, page_file_read, (int k, unsigned char* place, std::size_t room),
      { return Module.pageFiles.read(k, place, room); });
// NOLINTEND

// A pack's files as the page holds them: the file that the user chose for a number, or else the
// file that a split of the image as opened writes, its bytes taken from that image. The pack
// looks only for files of regions that are not valid, of which a split writes none: only a
// chosen file can be there.
class page_source final : public pack_source {
public:
    presence look(std::size_t k) override
    {
        if (edits.steps(k) > 0) {
            return presence{true, edits.length(k)};
        }
        const double length = page_file_length(static_cast<int>(k));
        return presence{length >= 0, length >= 0 ? static_cast<std::uint64_t>(length) : 0};
    }

    read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) override
    {
        if (edits.steps(k) > 0) {
            *length = edits.length(k);
            if (place != nullptr) {
                std::memmove(place, edits.bytes(k), std::min(edits.length(k), room));
            }
            return read_outcome::read;
        }
        const double chosen = page_file_length(static_cast<int>(k));
        if (chosen >= 0) {
            *length = static_cast<std::uint64_t>(chosen);
            return page_file_read(static_cast<int>(k), place, room) != 0 ? read_outcome::read : read_outcome::not_read;
        }
        const split_file* own = find_split_file(opened.split, k);
        if (own == nullptr) {
            return read_outcome::not_opened;
        }
        *length = own->extent.length;
        if (place != nullptr) {
            std::memmove(place, original + own->extent.offset, std::min(own->extent.length, room));
        }
        return read_outcome::read;
    }
};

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

// Region k's number as the listing shows it, in two hex digits.
EMSCRIPTEN_KEEPALIVE const char* tovrak_region_name(int k)
{
    return give_text(region_number(page_file_number(k)).data());
}

// The name of the file that holds region k, or main.x for region_count.
EMSCRIPTEN_KEEPALIVE const char* tovrak_file_name(int k)
{
    return give_text(file_name(page_file_number(k)).data());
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

// Takes the image that the page put in the buffer, under the image's name: the first bytes of a
// file length bytes long, of which the page read read (at most image_size of them are in the
// buffer). Returns its listing's document.
EMSCRIPTEN_KEEPALIVE const char* tovrak_open(std::size_t read, double length)
{
    loaded_length = read < image_size ? read : image_size;
    file_length = static_cast<std::uint64_t>(length);
    longer_than_buffer = file_length > image_size;
    std::memcpy(original, disk_image, image_size);
    edits.clear();
    last_step = nullptr;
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

// Whether tovrak writes file k (region_count for main.x, which it always writes) of the image
// shown: a valid region's up to where the split stops.
EMSCRIPTEN_KEEPALIVE int tovrak_written(int k)
{
    return find_split_file(shown.split, page_file_number(k)) != nullptr ? 1 : 0;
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
    const std::string& name = names[chosen_file_name];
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
    const split_file* file = find_split_file(shown.split, page_file_number(k));
    if (file == nullptr) {
        result_size = 0;
        return nullptr;
    }
    result_size = file->extent.length;
    return disk_image + file->extent.offset;
}

// Sets the result to a zip of every file that tovrak writes for the shown image, in its order.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_split_zip()
{
    std::vector<zip_entry> entries;
    for (std::size_t i = 0; i < shown.split.file_count; ++i) {
        const split_file& file = shown.split.files[i];
        entries.push_back({file_name(file.number).data(), disk_image + file.extent.offset, file.extent.length});
    }
    bytes = stored_zip(entries);
    result_size = bytes.size();
    return bytes.data();
}

EMSCRIPTEN_KEEPALIVE std::size_t tovrak_result_size()
{
    return result_size;
}

// Packs the files that the page holds into the image as opened, as tovrak-pack would pack them
// from a folder. Returns the refusal, or an empty text once the buffer holds the new image; when
// with_listing is set, that image is then the one shown, listed under the new image's name, and
// otherwise the image as opened is, as the new image is the same.
EMSCRIPTEN_KEEPALIVE const char* tovrak_pack(int with_listing)
{
    tovrak_restore();
    page_source files;
    const pack_result packed = pack_image(loaded_image(), files, names[image_name], loaded_length, file_length);
    if (!packed.refusal.empty()) {
        return give_text(packed.refusal);
    }
    new_length = packed.head_length;
    new_tail = packed.tail_length > 0;
    if (with_listing != 0) {
        static_cast<void>(list_shown(new_image_name, packed.head_length + packed.tail_length, longer_than_buffer));
    } else {
        shown = opened;
    }
    return give_text("");
}

// The cells of the shown listing's rows as the text listing shows them: a line for each row,
// its six cells (region, start, end, bytes, crc32, file) apart by tabs.
EMSCRIPTEN_KEEPALIVE const char* tovrak_listing_cells()
{
    std::string cells;
    for (std::size_t i = 0; i < shown.listing.row_count; ++i) {
        const char* apart = "";
        for (const std::string& cell : text_cells(shown.listing.rows[i])) {
            cells += apart + cell;
            apart = "\t";
        }
        cells += '\n';
    }
    return give_text(std::move(cells));
}

// The offset, a whole number below 2^53 in magnitude, as the listing shows offsets.
EMSCRIPTEN_KEEPALIVE const char* tovrak_offset_text(double offset)
{
    return give_text(signed_hex(static_cast<std::int64_t>(offset)));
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

// Where a dump's line holds byte j (below the bytes a line holds) of its line: 0 the bytes a line
// holds, 1 and 2 where its two hex digits begin and end, 3 and 4 where its character does.
EMSCRIPTEN_KEEPALIVE double tovrak_dump_layout(int which, int j)
{
    const auto at = static_cast<std::size_t>(j >= 0 && j < static_cast<int>(dump_line_bytes) ? j : 0);
    const std::array<std::size_t, 5> values = {dump_line_bytes, dump_hex_column(at), dump_hex_column(at) + 2,
                                               dump_text_column(at), dump_text_column(at) + 1};
    return static_cast<double>(values.at(static_cast<std::size_t>(which)));
}

// How many lines the dump of the bytes from start up to end has, its closing line included.
EMSCRIPTEN_KEEPALIVE double tovrak_dump_line_count(double start, double end)
{
    return static_cast<double>(dump_line_count(static_cast<std::size_t>(start), static_cast<std::size_t>(end)));
}

// count lines of the dump of the image shown from start up to end, from line first on.
EMSCRIPTEN_KEEPALIVE const char* tovrak_dump_lines(double start, double end, double first, double count)
{
    return give_text(dump_lines(loaded_image(), static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                                static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

// Where the text in the search slot (hex byte pairs, or text) next occurs in the image shown, at
// from or after it and then from the start, or -1.
EMSCRIPTEN_KEEPALIVE double tovrak_find(double from)
{
    const std::vector<unsigned char> pattern = search_bytes(names[search_text]);
    found_length = pattern.size();
    const std::size_t at = find_in_image(loaded_image(), pattern, from > 0 ? static_cast<std::size_t>(from) : 0);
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

// Zeroes NEW's buffer and returns it, for the page to put NEW's first bytes in.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_compare_begin_load()
{
    std::memset(compared, 0, image_size);
    return compared;
}

// Compares the image shown, OLD, with NEW, read bytes of which the page put in NEW's buffer:
// main, the table, the regions and loose. The tails follow, block by block.
EMSCRIPTEN_KEEPALIVE void tovrak_compare(std::size_t read)
{
    comparing.tail.reset();
    comparing.buffers = image_comparison{};
    comparing.tails_compared = false;
    comparing.old_loaded = static_cast<std::size_t>(std::min<std::uint64_t>(shown.length, image_size));
    comparing.new_loaded = std::min(read, image_size);
    comparing.listing = list_image(image_view{compared}, listing_detail::layout_only);
    compare_buffers(loaded_image(), shown.listing, image_view{compared}, comparing.listing, page_limits,
                    &comparing.buffers);
    comparing.result = comparing.buffers;
    comparing.tail.emplace(page_limits);
}

// Where the page puts the next blocks of the tails: OLD's, then NEW's tovrak_tail_block bytes
// later. Returns that many.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_tail_blocks()
{
    tail_blocks.resize(2 * page_tail_block);
    return tail_blocks.data();
}

EMSCRIPTEN_KEEPALIVE double tovrak_tail_block()
{
    return static_cast<double>(page_tail_block);
}

// Compares the next blocks of the tails, old_count and new_count bytes of them: fewer than a
// block for a tail that has ended, and then none.
EMSCRIPTEN_KEEPALIVE void tovrak_compare_tail(std::size_t old_count, std::size_t new_count)
{
    comparing.tail->compare(tail_blocks.data(), old_count, tail_blocks.data() + page_tail_block, new_count);
}

// Returns the comparison's document. Once the tails are compared to their ends, it holds the
// tail and the files' lengths as read; before that, the buffers' parts alone and the files'
// lengths as given, old_file and new_file.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compare_document(int tails_done, double old_file, double new_file)
{
    comparing.result = comparing.buffers;
    if (tails_done != 0) {
        if (!comparing.tails_compared) {
            comparing.tail->finish(comparing.old_loaded, comparing.new_loaded, &comparing.buffers);
            comparing.tails_compared = true;
        }
        comparing.result = comparing.buffers;
    } else {
        comparing.result.old_length = static_cast<std::uint64_t>(old_file);
        comparing.result.new_length = static_cast<std::uint64_t>(new_file);
    }
    return give_text(comparison_json(comparing.result, names[shown.name_slot], names[compared_name]));
}

// The cells of each differing part's line, as the text shows them: a line for each part, its
// five cells (part, change, start, length, difference) apart by tabs.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compare_cells()
{
    std::string cells;
    for (const part_difference& part : comparing.result.parts) {
        const char* apart = "";
        for (const std::string& cell : difference_cells(part)) {
            cells += apart + cell;
            apart = "\t";
        }
        cells += '\n';
    }
    return give_text(std::move(cells));
}

// Sets the result to every run of part i: pairs of offset and length, each a 64-bit float,
// least significant byte first.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_compare_runs(int i)
{
    bytes.clear();
    for (const difference_run& run : comparing.result.parts.at(static_cast<std::size_t>(i)).runs) {
        for (const std::uint64_t value : {run.offset, run.length}) {
            const auto number = static_cast<double>(value);
            std::array<unsigned char, sizeof number> raw{};
            std::memcpy(raw.data(), &number, sizeof number);
            bytes.insert(bytes.end(), raw.begin(), raw.end());
        }
    }
    result_size = bytes.size();
    return bytes.data();
}

// count lines of part i's view from line at on (a multiple of 16, as the part counts its runs):
// for each, which bytes differ as 16 characters, 1 or 0, then OLD's dump line and NEW's, apart
// by tabs, each empty where that side has no byte.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compare_lines(int i, double at, int count)
{
    const part_difference& part = comparing.result.parts.at(static_cast<std::size_t>(i));
    std::string lines;
    for (int n = 0; n < count; ++n) {
        const compared_line line =
            compare_line(part, loaded_image(), image_view{compared},
                         static_cast<std::uint64_t>(at) + dump_line_bytes * static_cast<std::uint64_t>(n));
        for (const bool differs : line.differs) {
            lines += differs ? '1' : '0';
        }
        lines += "\t" + line.old_text + "\t" + line.new_text + "\n";
    }
    return give_text(std::move(lines));
}

// The comparison's text, as tovrak-diff prints it, of the last document.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compare_text()
{
    return give_text(comparison_text(comparing.result, names[shown.name_slot], names[compared_name], false));
}

// NEW's listing document, for its map.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compared_listing()
{
    return give_text(listing_json(comparing.listing, names[compared_name], comparing.new_loaded, false));
}

// Editing. File k is numbered as above: region k's below region_count, main.x otherwise.

// Takes file k's copy for editing, unless it has one: from the file chosen for it, or else from
// the file that a split of the image as opened writes. Returns 1 once it has one; 0 when a split
// writes no such file (a region past one out of range); -1 when the file chosen does not read,
// or is longer than any region can be.
EMSCRIPTEN_KEEPALIVE int tovrak_edit_begin(int k)
{
    const std::size_t file = page_file_number(k);
    if (edits.has(file)) {
        return 1;
    }
    const double chosen = page_file_length(static_cast<int>(file));
    if (chosen >= 0) {
        if (chosen > static_cast<double>(image_size)) {
            return -1;
        }
        std::vector<unsigned char> read(static_cast<std::size_t>(chosen));
        if (page_file_read(static_cast<int>(file), read.data(), read.size()) == 0) {
            return -1;
        }
        edits.begin(file, read.data(), read.size());
        return 1;
    }
    const split_file* own = find_split_file(opened.split, file);
    if (own == nullptr) {
        return 0;
    }
    edits.begin(file, original + own->extent.offset, own->extent.length);
    return 1;
}

// Makes room for a step's length new bytes, and returns where the page puts them.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_edit_place(std::size_t length)
{
    step_bytes.assign(length, 0);
    return step_bytes.data();
}

// Replaces count bytes at offset of file k's copy with the bytes at tovrak_edit_place, as one
// step. Returns 0 when the copy refuses it: past its end, or main.x's length changed.
EMSCRIPTEN_KEEPALIVE int tovrak_edit(int k, double offset, double count)
{
    return edits.replace(page_file_number(k), static_cast<std::size_t>(offset), static_cast<std::size_t>(count),
                         step_bytes.data(), step_bytes.size())
               ? 1
               : 0;
}

// Undoes or redoes the last step. Returns its file's number (main.x's as region_count), or -1
// when there is none; tovrak_step_part(undone, which), undone 1 after an undo, then gives 0
// where the step was, 1 how many of its bytes are there now and 2 how many were there before.
EMSCRIPTEN_KEEPALIVE int tovrak_undo()
{
    last_step = edits.undo();
    return last_step != nullptr ? static_cast<int>(last_step->file) : -1;
}

EMSCRIPTEN_KEEPALIVE int tovrak_redo()
{
    last_step = edits.redo();
    return last_step != nullptr ? static_cast<int>(last_step->file) : -1;
}

EMSCRIPTEN_KEEPALIVE double tovrak_step_part(int undone, int which)
{
    if (last_step == nullptr) {
        return 0;
    }
    const std::size_t now = undone != 0 ? last_step->taken.size() : last_step->put.size();
    const std::size_t before = undone != 0 ? last_step->put.size() : last_step->taken.size();
    const std::array<std::size_t, 3> parts = {last_step->offset, now, before};
    return static_cast<double>(parts.at(static_cast<std::size_t>(which)));
}

// How many steps there are to undo (0) and to redo (1).
EMSCRIPTEN_KEEPALIVE double tovrak_history(int which)
{
    return static_cast<double>(which == 0 ? edits.undo_count() : edits.redo_count());
}

// How many of file k's steps are done, and its copy's length, or -1 without a copy.
EMSCRIPTEN_KEEPALIVE double tovrak_edit_steps(int k)
{
    return static_cast<double>(edits.steps(page_file_number(k)));
}

EMSCRIPTEN_KEEPALIVE double tovrak_edit_length(int k)
{
    const std::size_t file = page_file_number(k);
    return edits.has(file) ? static_cast<double>(edits.length(file)) : -1;
}

// Drops file k's copy and its steps.
EMSCRIPTEN_KEEPALIVE void tovrak_edit_drop(int k)
{
    edits.drop(page_file_number(k));
    last_step = nullptr;
}

// How many files have steps done: each is a changed file to a pack.
EMSCRIPTEN_KEEPALIVE int tovrak_edited_count()
{
    int count = 0;
    for (std::size_t file = 0; file <= region_count; ++file) {
        count += edits.steps(file) > 0 ? 1 : 0;
    }
    return count;
}

// Sets the result to file k's copy as it stands.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_edited_file(int k)
{
    const std::size_t file = page_file_number(k);
    result_size = edits.length(file);
    return edits.bytes(file);
}

// count lines of the dump of file k's copy, its first byte at image offset start, from line
// first on; then, for each line of bytes, which of them are changed, as 1 or 0, a line each.
EMSCRIPTEN_KEEPALIVE const char* tovrak_edit_lines(int k, double start, double first, double count)
{
    const std::size_t file = page_file_number(k);
    const auto from = static_cast<std::size_t>(first);
    std::string lines = dump_lines_of(static_cast<std::uint64_t>(start), edits.bytes(file), edits.length(file), from,
                                      static_cast<std::size_t>(count));
    lines += '\n';
    for (std::size_t at = from * dump_line_bytes;
         at < edits.length(file) && at < (from + static_cast<std::size_t>(count)) * dump_line_bytes;
         at += dump_line_bytes) {
        for (std::size_t j = at; j < at + dump_line_bytes && j < edits.length(file); ++j) {
            lines += edits.changed(file, j) ? '1' : '0';
        }
        lines += '\n';
    }
    return give_text(std::move(lines));
}

// The numbers that the bytes at offset read as: of file k's copy when k has one and k is not
// -1, otherwise of the image shown at that image offset, up to image offset end. A line for each reading there is room
// for: its name, a tab, its value in decimal.
EMSCRIPTEN_KEEPALIVE const char* tovrak_inspect(int k, double offset, double end)
{
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t file = page_file_number(k);
    const bool copy = k >= 0 && edits.has(file);
    const unsigned char* source = copy ? edits.bytes(file) : disk_image;
    const std::size_t length = copy ? edits.length(file) : std::min(static_cast<std::size_t>(end), image_size);
    std::string lines;
    for (const number_reading& reading : read_numbers(source + std::min(at, length), at < length ? length - at : 0)) {
        if (reading.present) {
            lines += reading_name(reading) + "\t" + std::to_string(reading.value) + "\n";
        }
    }
    return give_text(std::move(lines));
}

// The table entry that holds byte offset of the image, or -1 outside the table.
EMSCRIPTEN_KEEPALIVE int tovrak_table_entry(double offset)
{
    const std::size_t entry = table_entry_at(static_cast<std::size_t>(offset));
    return entry < region_table_entries ? static_cast<int>(entry) : -1;
}

// Sets the result to the bytes that the text in the pasted slot gives, as a search reads text;
// tovrak_paste_hex then tells whether it read hex digit pairs.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_paste_bytes()
{
    bytes = search_bytes(names[pasted_text]);
    result_size = bytes.size();
    return bytes.data();
}

EMSCRIPTEN_KEEPALIVE int tovrak_paste_hex()
{
    return spells_hex_pairs(names[pasted_text]) ? 1 : 0;
}

} // extern "C"

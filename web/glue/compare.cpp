// The comparison of the image shown, OLD, with another, NEW: the buffers compared when NEW is
// read, the tails block by block after, and the documents that the page shows of it: the parts
// that differ, both maps, and each part's lines side by side.

#include "session.h"

#include "byte_view.h"
#include "comparison.h"
#include "comparison_report.h"
#include "disk_image.h"
#include "json_writer.h"
#include "listing.h"
#include "parts_maker.h"
#include "patch_parts.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The page keeps every run of every part, to step through them, and the lines of the first.
constexpr comparison_limits page_limits{SIZE_MAX, true};
// How many lines of each side the view of a part shows at once.
constexpr std::uint64_t shown_lines = 8;

image_view new_bytes()
{
    return image_view{session().comparing.new_image.data()};
}

// Where a part's lines begin and end, counted as its runs are: from its own start for main, the
// table and a region, from the image's for loose and the tail.
std::array<std::uint64_t, 2> part_lines(const part_difference& part)
{
    const std::uint64_t longer = std::max(part.has_old || part.kind == part_kind::loose ? part.old_length : 0,
                                          part.has_new || part.kind == part_kind::loose ? part.new_length : 0);
    switch (part.kind) {
    case part_kind::loose:
        return {0, image_size};
    case part_kind::tail:
        return {image_size, image_size + longer};
    case part_kind::main_region:
    case part_kind::table:
    case part_kind::region:
        break;
    }
    return {0, longer};
}

std::string part_json(const part_difference& part)
{
    std::string cells;
    json_list cell_list(cells);
    for (const std::string& cell : difference_cells(part)) {
        append_json_string(cell_list.next(), cell);
    }
    cell_list.close();
    std::string runs;
    json_list run_list(runs);
    for (const difference_run& run : part.runs) {
        run_list.next() += "[" + std::to_string(run.offset) + ", " + std::to_string(run.length) + "]";
    }
    run_list.close();
    const std::array<std::uint64_t, 2> lines = part_lines(part);
    return json_record_of([&](json_record& r) {
        r.text("part", part_name(part))
            .text("name", part_words(part))
            .text("change", change_name(part.change))
            .value("cells", cells)
            .number("run_count", part.run_count)
            .value("runs", runs)
            .number("lines_from", lines[0])
            .number("lines_end", lines[1])
            .truth("own_offsets", part.kind != part_kind::loose && part.kind != part_kind::tail);
    });
}

// One side's map: the table, the main region and each valid region, each labelled, and the part
// that differs there, by its place in the document's parts, where one does.
std::string map_json(const image_listing& listing, const char* side, const image_comparison& comparison)
{
    std::string json;
    json_lines marks(json, "      ");
    for (const held_extent& held : listing_extents(listing)) {
        const auto found =
            std::find_if(comparison.parts.begin(), comparison.parts.end(), [&](const part_difference& p) {
                return (held.holder == holder_kind::region_table && p.kind == part_kind::table) ||
                       (held.holder == holder_kind::main_region && p.kind == part_kind::main_region) ||
                       (held.holder == holder_kind::region && p.kind == part_kind::region && p.number == held.number);
            });
        const std::string name = held.holder == holder_kind::region_table  ? "the region table"
                                 : held.holder == holder_kind::main_region ? main_file_name
                                                                           : region_words(held.number);
        const bool differs = found != comparison.parts.end();
        json_record(marks.next())
            .number("start", held.extent.offset)
            .number("end", held.extent.offset + held.extent.length)
            .text("label",
                  std::string(side) + ": " + name + (differs ? std::string(", ") + change_name(found->change) : ""))
            .number_or_null("part", differs, static_cast<std::uint64_t>(found - comparison.parts.begin()))
            .close();
    }
    marks.close("    ");
    return json;
}

// Begins the whole images' patch with the buffers, as tovrak-diff --bps makes it: the tails'
// blocks follow as they come.
void begin_patches(comparison_session& c)
{
    const session_state& s = session();
    c.patch.reset();
    c.patch_bytes.bytes.clear();
    c.patch_made = false;
    c.parts.clear();
    c.parts_refusal.clear();
    c.patch.emplace(c.result.old_length, c.result.new_length,
                    parts_metadata(changed_part_sums(loaded_image(), s.shown.listing, c.buffers)), c.patch_bytes);
    c.patch->add_buffers(loaded_image(), s.shown.listing, c.old_loaded, new_bytes(), c.new_listing, c.new_loaded);
}

// Ends both patches once the tails are compared: the whole images', and the patch by parts, or
// why there is none.
void finish_patches(comparison_session& c)
{
    c.patch_made = c.patch->finish() == image_patch::outcome::written;
    const bool tails_differ = !c.buffers.parts.empty() && c.buffers.parts.back().kind == part_kind::tail;
    std::vector<unsigned char> scratch(image_size);
    c.parts_refusal = make_parts_patch(parts_side{loaded_image(), c.old_loaded, c.buffers.old_length},
                                       parts_side{new_bytes(), c.new_loaded, c.buffers.new_length}, tails_differ,
                                       scratch.data(), &c.parts);
}

// What the page may download of the two images: the whole images' patch once the tails are
// compared, and the patch by parts, or, in its place, why there is none.
std::string patches_json(const comparison_session& c)
{
    if (!c.tails_done) {
        const char* why = c.tails_cancelled ? "the tails are not compared" : "the tails are still being compared";
        return json_record_of(
            [&](json_record& r) { r.truth("whole", false).text("whole_why", why).text("parts_why", why); });
    }
    return json_record_of([&](json_record& r) {
        r.truth("whole", c.patch_made)
            .text("whole_why", c.patch_made ? "" : "an image changed while it was read")
            .text("parts_why", c.parts_refusal.empty() ? "" : "can't make a patch by parts: " + c.parts_refusal);
    });
}

// The comparison's document: the header and closing lines, each part that differs, and the maps.
std::string comparison_document()
{
    const comparison_session& c = session().comparing;
    const image_comparison& result = c.result;
    std::string json = "{\n  \"header\": ";
    append_json_string(json, comparison_header(result, session().shown.name, c.new_name));
    json += ",\n  \"closing\": ";
    append_json_string(json, c.tails_done ? comparison_closing(result) : buffers_closing(result, !c.tails_cancelled));
    json += ",\n  \"tails_done\": ";
    json += c.tails_done ? "true" : "false";
    json += ",\n  \"old_bytes\": " + std::to_string(result.old_length);
    json += ",\n  \"new_bytes\": " + std::to_string(result.new_length);
    json += ",\n  \"kept_runs\": " + std::to_string(shown_runs);
    json += ",\n  \"patches\": " + patches_json(c);
    json += ",\n  \"parts\": ";
    json_lines parts(json, "    ");
    for (const part_difference& part : result.parts) {
        parts.next() += part_json(part);
    }
    parts.close("  ");
    json += ",\n  \"maps\": {\n    \"old\": " + map_json(session().shown.listing, "OLD", result);
    json += ",\n    \"new\": " + map_json(c.new_listing, "NEW", result) + "\n  }\n}\n";
    return json;
}

// The marks of a side's dump line (line_marks): [begin, end) of the hex digits and of the
// character of each byte in a run.
std::string marks_json(const std::string& text, const std::array<bool, dump_line_bytes>& differs)
{
    std::string hex;
    std::string characters;
    json_list hex_list(hex);
    json_list character_list(characters);
    for (const line_mark& mark : line_marks(text, differs)) {
        hex_list.next() += "[" + std::to_string(mark.hex_begin) + ", " + std::to_string(mark.hex_end) + "]";
        character_list.next() +=
            "[" + std::to_string(mark.character_begin) + ", " + std::to_string(mark.character_end) + "]";
    }
    hex_list.close();
    character_list.close();
    return json_record_of(
        [&](json_record& r) { r.text("text", text).value("hex", hex).value("characters", characters); });
}

} // namespace

extern "C" {

// The whole images' patch, as tovrak-diff --bps writes it; nothing while the tails are compared.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_whole_patch()
{
    const comparison_session& c = session().comparing;
    const std::string& bytes = c.patch_bytes.bytes;
    return give_place(reinterpret_cast<const unsigned char*>(bytes.data()), c.patch_made ? bytes.size() : 0);
}

// The patch by parts, as tovrak-diff --bps-parts writes it; nothing where there is none.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_parts_patch()
{
    const comparison_session& c = session().comparing;
    return give_place(c.parts.data(), c.tails_done && c.parts_refusal.empty() ? c.parts.size() : 0);
}

// Zeroes NEW's buffer and returns it, for the page to put NEW's first bytes in.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_compare_place()
{
    session().comparing.new_image.assign(image_size, 0);
    return session().comparing.new_image.data();
}

// Compares the image shown, OLD, with NEW, under the placed name, read bytes of which the page
// put in NEW's buffer, of a file length bytes long: main, the table, the regions and loose. The
// tails follow, block by block. Returns the comparison's document.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compare(std::size_t read, double length)
{
    comparison_session& c = session().comparing;
    c.new_name = placed_text();
    c.new_listing = list_image(new_bytes(), listing_detail::layout_only);
    c.buffers = image_comparison{};
    compare_buffers(loaded_image(), session().shown.listing, new_bytes(), c.new_listing, page_limits, &c.buffers);
    c.tail.emplace(page_limits);
    c.tails_done = false;
    c.tails_cancelled = false;
    c.old_loaded = static_cast<std::size_t>(std::min<std::uint64_t>(session().shown.length, image_size));
    c.new_loaded = std::min(read, image_size);
    c.result = c.buffers;
    c.result.old_length = session().shown.length;
    c.result.new_length = static_cast<std::uint64_t>(length);
    begin_patches(c);
    return give_json(comparison_document());
}

// Where the page puts the next blocks of the tails: OLD's, then NEW's a tail block later.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_tail_place()
{
    session().comparing.blocks.resize(2 * page_tail_block);
    return session().comparing.blocks.data();
}

// Compares the next blocks of the tails, old_count and new_count bytes of them: fewer than a
// block for a tail that has ended, and then none.
EMSCRIPTEN_KEEPALIVE void tovrak_compare_tail(std::size_t old_count, std::size_t new_count)
{
    comparison_session& c = session().comparing;
    c.tail->compare(c.blocks.data(), old_count, c.blocks.data() + page_tail_block, new_count);
    c.patch->compare(c.blocks.data(), old_count, c.blocks.data() + page_tail_block, new_count);
}

// Ends the comparison once the tails are compared to their ends: its document, with the tail
// and the files' lengths as read.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compare_finish()
{
    comparison_session& c = session().comparing;
    if (!c.tails_done) {
        c.tail->finish(c.old_loaded, c.new_loaded, &c.buffers);
        c.tails_done = true;
        finish_patches(c);
    }
    c.result = c.buffers;
    return give_json(comparison_document());
}

// Stops the comparison where the page stopped reading the tails: its document, of the buffers,
// whose closing line says that the tails are not compared.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compare_cancel()
{
    comparison_session& c = session().comparing;
    c.tails_cancelled = true;
    return give_json(comparison_document());
}

// count lines of part i's view from the line at on: for each, OLD's dump line and NEW's, each
// with the marks of its bytes that differ, or null where that side has no byte there. With fill,
// near the part's end, they begin as far before it as fills them, for paging through the part;
// without, at's own line is the first, as for a run's lines.
EMSCRIPTEN_KEEPALIVE const char* tovrak_compare_lines(int i, double at, int count, int fill)
{
    comparison_session& c = session().comparing;
    const part_difference& part = c.result.parts.at(static_cast<std::size_t>(i));
    const std::array<std::uint64_t, 2> lines = part_lines(part);
    const std::uint64_t last_line = (std::max(lines[1], lines[0] + 1) - 1) / dump_line_bytes * dump_line_bytes;
    const std::uint64_t back = fill != 0 ? (shown_lines - 1) * dump_line_bytes : 0;
    const std::uint64_t last = std::max(lines[0], last_line - std::min(last_line, back));
    const std::uint64_t from = std::min(std::max(lines[0], static_cast<std::uint64_t>(at)), last);
    std::string json = "{ \"from\": " + std::to_string(from) + ", \"lines\": ";
    json_lines list(json, "  ");
    bool kept = false;
    for (int n = 0; n < count; ++n) {
        const compared_line line =
            compare_line(part, loaded_image(), new_bytes(), from + dump_line_bytes * static_cast<std::uint64_t>(n));
        kept = kept || !line.old_text.empty() || !line.new_text.empty();
        json_record(list.next())
            .value("old", line.old_text.empty() ? "null" : marks_json(line.old_text, line.differs))
            .value("new", line.new_text.empty() ? "null" : marks_json(line.new_text, line.differs))
            .close();
    }
    list.close("");
    json += kept ? ", \"kept\": true }" : ", \"kept\": false }";
    return give_json(std::move(json));
}

} // extern "C"

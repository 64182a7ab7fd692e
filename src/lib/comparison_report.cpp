/*
 * Turns a finished image_comparison into what people and programs read: a line of text for each
 * part, optional hex dumps of its runs, a JSON document, and single dump lines of both sides with
 * the columns to highlight. Nothing here compares bytes, so the words can be only as full as the
 * runs and lines that the comparison's limits let it keep. The text report takes its wording from
 * the same five cells that difference_cells gives to its other callers, while the JSON is written
 * from the fields themselves. Dump lines asked for one at a time are read from the two buffers,
 * except the tail's, which exist only as kept lines.
 */
#include "comparison_report.h"

#include "byte_view.h"
#include "comparison.h"
#include "disk_image.h"
#include "hex_text.h"
#include "json_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

std::string part_name(const part_difference& part)
{
    // The last case breaks out to the return below instead of using a default, so that every path
    // returns a name and a compiler that checks enum switches can still point out a part_kind
    // added without one.
    switch (part.kind) {
    case part_kind::main_region:
        return "main";
    case part_kind::table:
        return "table";
    case part_kind::region:
        return region_number(part.number).data();
    case part_kind::loose:
        return "loose";
    case part_kind::tail:
        break;
    }
    return "tail";
}

std::string part_words(const part_difference& part)
{
    switch (part.kind) {
    case part_kind::main_region:
        return main_file_name;
    case part_kind::table:
        return "the region table";
    case part_kind::region:
        return file_name(part.number).data();
    case part_kind::loose:
        return "the loose bytes";
    case part_kind::tail:
        break;
    }
    return "the tail";
}

const char* change_name(part_change change)
{
    switch (change) {
    case part_change::changed:
        return "changed";
    case part_change::moved:
        return "moved";
    case part_change::added:
        return "added";
    case part_change::removed:
        break;
    }
    return "removed";
}

namespace {

std::string offset_text(std::uint64_t offset)
{
    return "0x" + hex_text(offset, 8);
}

// "OLD -> NEW" where the two differ, '-' for a side that has none; the one value otherwise.
template <typename Show>
std::string both_sides(bool has_old, std::uint64_t old_value, bool has_new, std::uint64_t new_value, Show show)
{
    // A side without a value is never passed to show, since its number means nothing. Lengths 4096
    // and 5000 give "4096 -> 5000", two of 4096 give "4096", and an added region's give "- ->
    // 5000".
    if (has_old && has_new && old_value == new_value) {
        return show(old_value);
    }
    return (has_old ? show(old_value) : "-") + " -> " + (has_new ? show(new_value) : "-");
}

std::string count_text(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A length as both_sides gives it, then "bytes", or "byte" after a lone 1.
std::string bytes_text(const std::string& lengths)
{
    // The whole text is compared, so that "1 -> 2" and "- -> 1" take the plural.
    return lengths + (lengths == "1" ? " byte" : " bytes");
}

// One group of entries as entries_text gives it: "02-05 +0x0bb8", or "07 -0x0010" for one.
std::string entry_group_text(const entry_change& group)
{
    // Widened before subtracting, because the difference of two 32-bit values may not fit in 32
    // bits. From 0x1000 to 0x0ff0, by is -16, shown as its sign and its magnitude, "-0x0010".
    const std::int64_t by = std::int64_t{group.new_value} - group.old_value;
    const auto magnitude = static_cast<std::uint64_t>(by < 0 ? -by : by);
    std::string words = hex_text(group.first, 2);
    if (group.first != group.last) {
        words += "-" + hex_text(group.last, 2);
    }
    return words + (by < 0 ? " -0x" : " +0x") + hex_text(magnitude, 4);
}

// How the table's entries changed: "entries 02-05 +0x0bb8, 07 -0x0010", each group of entries
// by the same amount, or "entry 02 +0x0bb8" for one.
std::string entries_text(const std::vector<entry_change>& entries)
{
    // A single group still says "entries" when it spans several, such as 02-05. Callers ask only
    // when there is at least one group.
    std::string text = entries.size() == 1 && entries[0].first == entries[0].last ? "entry " : "entries ";
    for (std::size_t g = 0; g < entries.size(); ++g) {
        text += (g == 0 ? "" : ", ") + entry_group_text(entries[g]);
    }
    return text;
}

// Appends a dump line of the count bytes at line, marked by mark, at the image offset shown.
void append_shown(std::string& text, char mark, std::uint64_t shown, const unsigned char* bytes, std::size_t count)
{
    text += mark;
    text += dump_line(shown, bytes, count);
    text += '\n';
}

// Appends the part's kept lines from *next up to the one at shown_end, each side's line that it
// has, OLD's above NEW's; each side's dump counts the image's offsets, a part's own offsets from
// its start there.
void append_kept_lines(std::string& text, const part_difference& part, std::size_t* next, std::uint64_t shown_end)
{
    // Adding the side's own start turns a part's offset into the image's. For a region that starts
    // at 0x9c00 in OLD and 0xa000 in NEW, the line at 0x10 shows as 0x9c10 and 0xa010. Loose and
    // tail offsets count from the image's start already.
    const bool own_offsets = part.kind != part_kind::loose && part.kind != part_kind::tail;
    const std::uint64_t old_origin = own_offsets ? part.old_start : 0;
    const std::uint64_t new_origin = own_offsets ? part.new_start : 0;
    // The position carries over from call to call, and the lines must be in ascending order. Two
    // runs at 0x02 and 0x0c share the line at 0: the first call prints it, and the second finds it
    // already passed.
    for (; *next < part.lines.size() && part.lines[*next].at < shown_end; ++*next) {
        const shown_line& line = part.lines[*next];
        if (line.old_count > 0) {
            append_shown(text, '-', old_origin + line.at, line.old_bytes.data(), line.old_count);
        }
        if (line.new_count > 0) {
            append_shown(text, '+', new_origin + line.at, line.new_bytes.data(), line.new_count);
        }
    }
}

void append_lines(std::string& text, const part_difference& part)
{
    std::size_t next_line = 0;
    const std::size_t runs = std::min(part.runs.size(), shown_runs);
    for (std::size_t r = 0; r < runs; ++r) {
        const difference_run& run = part.runs[r];
        // The limit counts bytes of the run, but whole lines are printed. A run of 3000 bytes at
        // offset 5 is shown up to 1029, so the line at 1024 appears in full, and the note below
        // still says 1976 more bytes, including the 11 beyond the limit on that line.
        append_kept_lines(text, part, &next_line, run.offset + std::min(run.length, shown_run_bytes));
        if (run.length > shown_run_bytes) {
            text += "@@ " + std::to_string(run.length - shown_run_bytes) + " more bytes in this run @@\n";
        }
    }
    // run_count covers runs that were found but not kept, so the note is right even when the
    // vector was cut short: 25 runs with 10 shown leave "15 more runs".
    if (part.run_count > runs) {
        text += "@@ " + count_text(part.run_count - runs, "more run", "more runs") + " @@\n";
    }
    text += '\n';
}

} // namespace

// The cells are the part's name, its change, its start, its length and what differs. The start
// stays empty for loose, which has none, and comparison_text leaves out that field when it is
// empty.
std::array<std::string, 5> difference_cells(const part_difference& part)
{
    std::array<std::string, 5> cells = {part_name(part), change_name(part.change), "", "", ""};
    if (part.kind != part_kind::loose) {
        cells[2] = both_sides(part.has_old, part.old_start, part.has_new, part.new_start, offset_text);
    }
    const bool loose = part.kind == part_kind::loose;
    // Loose shows its lengths whatever the has flags say. Both are the same count of positions, so
    // it comes out as one number.
    cells[3] = bytes_text(both_sides(part.has_old || loose, part.old_length, part.has_new || loose, part.new_length,
                                     [](std::uint64_t n) { return std::to_string(n); }));
    // A part's own offsets count from its start, and say so by a '+', beside the image's offsets
    // of its start; loose and the tail count from the image's start.
    const bool own_offsets = part.kind != part_kind::loose && part.kind != part_kind::tail;
    // A moved region has no runs and says "no byte differs". Otherwise runs[0] is read, so the
    // comparison must have kept at least one run of each part that has any.
    cells[4] = part.run_count == 0 ? "no byte differs"
                                   : count_text(part.differing_bytes, "byte differs", "bytes differ") + " in " +
                                         count_text(part.run_count, "run", "runs") + ", the first at " +
                                         (own_offsets ? "+" : "") + offset_text(part.runs[0].offset);
    if (!part.entries.empty()) {
        cells[4] += "; " + entries_text(part.entries);
    }
    return cells;
}

// Relies on the runs being in order of offset and not overlapping. It knows only the kept runs: an
// offset in a later one gives false, although its bytes differ.
bool in_run(const part_difference& part, std::uint64_t offset)
{
    // The last run that begins at or before offset.
    const auto after = std::upper_bound(part.runs.begin(), part.runs.end(), offset,
                                        [](std::uint64_t at, const difference_run& run) { return at < run.offset; });
    // With runs of 4 bytes at 0x10 and 8 at 0x40, offset 0x13 falls back to the first run and 3 <
    // 4 holds, while 0x14 gives 4 < 4 and is outside. The check against begin() comes first
    // because an offset before the first run has no run to step back to.
    return after != part.runs.begin() && offset - std::prev(after)->offset < std::prev(after)->length;
}

namespace {

// One side's dump line of a part at at, its bytes from the side's buffer: from the part's start
// there, or from the image's for loose; empty where the side has no byte there.
std::string side_line(const part_difference& part, bool has, image_view image, std::uint64_t start,
                      std::uint64_t length, std::uint64_t at)
{
    const bool loose = part.kind == part_kind::loose;
    const std::uint64_t origin = loose ? 0 : start;
    const std::uint64_t end = loose ? image_size : length;
    // This must come before the subtraction below, which would wrap round for a line past the end.
    if ((!has && !loose) || at >= end) {
        return std::string();
    }
    // The last line of a part is short: a length of 0x25 leaves 5 bytes at 0x20. A loose line
    // shows all its 16 positions, including bytes that some part holds, and only the marks tell
    // which are loose and differ.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(dump_line_bytes, end - at));
    return dump_line(origin + at, image.bytes + origin + at, count);
}

// The tail's line at at, from the lines it kept, or no text on either side where it kept none.
void kept_tail_line(const part_difference& part, std::uint64_t at, compared_line* line)
{
    // Matched exactly, so at must be a multiple of 16, as kept lines are. Without a match both
    // texts stay empty, as compare_line made them.
    const auto kept =
        std::find_if(part.lines.begin(), part.lines.end(), [at](const shown_line& l) { return l.at == at; });
    if (kept != part.lines.end()) {
        line->old_text = kept->old_count > 0 ? dump_line(at, kept->old_bytes.data(), kept->old_count) : "";
        line->new_text = kept->new_count > 0 ? dump_line(at, kept->new_bytes.data(), kept->new_count) : "";
    }
}

} // namespace

// The images must be the buffers that the part was found in, since its starts and lengths are used
// to index them. The differs flags belong to both sides together, so one may be set where a side
// has no byte; line_marks drops those.
compared_line compare_line(const part_difference& part, image_view old_image, image_view new_image, std::uint64_t at)
{
    compared_line line{};
    for (std::size_t j = 0; j < dump_line_bytes; ++j) {
        line.differs[j] = in_run(part, at + j);
    }
    if (part.kind == part_kind::tail) {
        kept_tail_line(part, at, &line);
        return line;
    }
    line.old_text = side_line(part, part.has_old, old_image, part.old_start, part.old_length, at);
    line.new_text = side_line(part, part.has_new, new_image, part.new_start, part.new_length, at);
    return line;
}

// Finds the columns to highlight in one side's dump line, for both the hex digits and the
// character of each differing byte. The text must be a real dump line, not the empty text of a
// side without bytes, because the columns are worked out from its first space.
std::vector<line_mark> line_marks(const std::string& text, const std::array<bool, 16>& differs)
{
    // The offset's digits end at the first space: eight, or more past 32 bits.
    const std::size_t shift = text.find(' ') - 8;
    // Past the first text column, shifted for a longer offset, the line has one character for each
    // byte and one more that closes it. What remains is the number of bytes on this side, which
    // keeps marks off positions that only the other side has.
    const std::size_t count = text.size() - (dump_text_column(0) + shift) - 1;
    std::vector<line_mark> marks;
    for (std::size_t j = 0; j < std::min(count, dump_line_bytes); ++j) {
        if (differs[j]) {
            // Each pair is a beginning and the column just past the end: two columns for the hex
            // digits, one for the character.
            marks.push_back({dump_hex_column(j) + shift, dump_hex_column(j) + shift + 2, dump_text_column(j) + shift,
                             dump_text_column(j) + shift + 1});
        }
    }
    return marks;
}

std::string comparison_header(const image_comparison& comparison, const std::string& old_name,
                              const std::string& new_name)
{
    std::string text = "old: " + shown_name(old_name) + ", " + bytes_text(std::to_string(comparison.old_length)) + "\n";
    text += "new: " + shown_name(new_name) + ", " + bytes_text(std::to_string(comparison.new_length));
    // The lengths are unsigned, so each branch takes the smaller from the larger. Equal lengths
    // add nothing.
    if (comparison.new_length > comparison.old_length) {
        text += ", " + std::to_string(comparison.new_length - comparison.old_length) + " more than old";
    } else if (comparison.new_length < comparison.old_length) {
        text += ", " + std::to_string(comparison.old_length - comparison.new_length) + " fewer than old";
    }
    return text + "\n";
}

std::string comparison_closing(const image_comparison& comparison)
{
    if (comparison.parts.size() == 1) {
        return "1 part differs";
    }
    if (!comparison.parts.empty()) {
        return std::to_string(comparison.parts.size()) + " parts differ";
    }
    // Reached only when no part differs, so a false answer here can come only from the lengths.
    return images_same(comparison) ? "the images are the same" : "no part differs, but the lengths do";
}

// Speaks only of the parts found so far. It does not ask images_same or mention lengths, since
// those are set when the tail's comparison finishes.
std::string buffers_closing(const image_comparison& buffers, bool yet)
{
    const std::size_t parts = buffers.parts.size();
    return "the buffers: " + std::to_string(parts) + (parts == 1 ? " part differs" : " parts differ") +
           "; the tails are not compared" + (yet ? " yet" : "");
}

// With bytes set, the comparison must have been made with keep_lines, or the dumps have no lines
// to show. A region that moved reads "07 moved: 0x00009c00 -> 0x0000a000; 4096 bytes; no byte
// differs".
std::string comparison_text(const image_comparison& comparison, const std::string& old_name,
                            const std::string& new_name, bool bytes)
{
    std::string text = comparison_header(comparison, old_name, new_name) + "\n";
    for (const part_difference& part : comparison.parts) {
        const std::array<std::string, 5> cells = difference_cells(part);
        text += cells[0] + " " + cells[1] + ": " + (cells[2].empty() ? "" : cells[2] + "; ") + cells[3] + "; " +
                cells[4] + "\n";
        if (bytes) {
            append_lines(text, part);
        }
    }
    return text + comparison_closing(comparison) + "\n";
}

// Leaves the record open, for the caller to add the runs and close it. A side's missing start or
// length is written as null; loose has lengths but null starts.
void append_part_json(json_record& record, const part_difference& part)
{
    const bool loose = part.kind == part_kind::loose;
    record.text("part", part_name(part))
        .text("change", change_name(part.change))
        .number_or_null("old_start", part.has_old && !loose, part.old_start)
        .number_or_null("new_start", part.has_new && !loose, part.new_start)
        .number_or_null("old_bytes", part.has_old || loose, part.old_length)
        .number_or_null("new_bytes", part.has_new || loose, part.new_length)
        .wrap("      ")
        .number("differing_bytes", part.differing_bytes)
        .number("run_count", part.run_count);
    // The table's record has its entries even when the list is empty, and no other part has the
    // key. The list is built in a string of its own and closed before it goes in as a value.
    if (part.kind == part_kind::table) {
        std::string entries;
        json_list list(entries);
        for (const entry_change& group : part.entries) {
            json_record(list.next())
                .number("first", group.first)
                .number("last", group.last)
                .integer("old", group.old_value)
                .integer("new", group.new_value)
                .close();
        }
        list.close();
        record.value("entries", entries);
    }
}

// Pieces are appended to one string in the order they are read, so each record must be closed
// before the text that follows it is added.
std::string comparison_json(const image_comparison& comparison, const std::string& old_name,
                            const std::string& new_name)
{
    std::string json = "{\n  \"tovrak_diff\": 1,\n  \"old\": ";
    json_record(json).text("path", old_name).number("bytes", comparison.old_length).close();
    json += ",\n  \"new\": ";
    json_record(json).text("path", new_name).number("bytes", comparison.new_length).close();
    json += images_same(comparison) ? ",\n  \"same\": true,\n  \"parts\": " : ",\n  \"same\": false,\n  \"parts\": ";
    json_lines parts(json, "    ");
    for (const part_difference& part : comparison.parts) {
        json_record record(parts.next());
        append_part_json(record, part);
        std::string runs;
        json_list list(runs);
        // The list stops at listed_runs, or sooner if fewer were kept. A reader can tell that it
        // was cut short by comparing its length with run_count.
        for (std::size_t r = 0; r < std::min(part.runs.size(), listed_runs); ++r) {
            json_record(list.next()).number("offset", part.runs[r].offset).number("bytes", part.runs[r].length).close();
        }
        list.close();
        record.value("runs", runs).close();
    }
    parts.close("  ");
    json += "\n}\n";
    return json;
}

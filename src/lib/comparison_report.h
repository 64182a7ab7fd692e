// What a comparison of two images (comparison.h) says, in the words and the layouts that
// tovrak-diff and the page show it in: the names of parts and of their changes, the cells of a
// part's line, the text, the JSON document, and the lines of a part's bytes side by side.

#ifndef TOVRAK_COMPARISON_REPORT_H
#define TOVRAK_COMPARISON_REPORT_H

#include "comparison.h"
#include "disk_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The part's name as the text and the document give it: "main", "table", two hex digits,
// "loose" or "tail"; and its change: "changed", "moved", "added" or "removed".
std::string part_name(const part_difference& part);
const char* change_name(part_change change);

// The part as messages name it: "main.x", "the region table", "NN.bin", "the loose bytes" or
// "the tail".
std::string part_words(const part_difference& part);

// The cells of a part's line in the text, as comparison_text joins them: the part, its change,
// START (empty for loose), LENGTH with " bytes" after it, and DIFFERENCE.
std::array<std::string, 5> difference_cells(const part_difference& part);

// True when offset, counted as the part counts its runs, lies in one of its kept runs.
bool in_run(const part_difference& part, std::uint64_t offset);

// One line of a part as the page's view of a comparison shows it, at `at` (a multiple of 16,
// counted as the part counts its runs): each side's hex dump line, at its own image's offset,
// or empty where that side has no byte there; and which of the 16 bytes lie in a run. The
// bytes come from the two buffers, but for the tail's, which come from its kept lines.
struct compared_line {
    std::string old_text;
    std::string new_text;
    std::array<bool, 16> differs;
};
compared_line compare_line(const part_difference& part, image_view old_image, image_view new_image, std::uint64_t at);

// Where one side's text of a compared_line shows the bytes that lie in a run: for each such byte
// of the line, the [begin, end) of its two hex digits and of its character, which an offset past
// 32 bits moves along. A short last line has marks for the bytes it holds only.
struct line_mark {
    std::size_t hex_begin;
    std::size_t hex_end;
    std::size_t character_begin;
    std::size_t character_end;
};
std::vector<line_mark> line_marks(const std::string& text, const std::array<bool, 16>& differs);

// The text's first two lines, each ending in '\n': the names and lengths of the two files.
std::string comparison_header(const image_comparison& comparison, const std::string& old_name,
                              const std::string& new_name);

// The text's closing line, without its '\n': how many parts differ, or that none does.
std::string comparison_closing(const image_comparison& comparison);

// The closing line of a comparison whose tails are not compared, or not yet, where two files
// longer than the buffer may still differ past it: how many parts of the buffers differ, and
// that the tails are not compared ("the buffers: 0 parts differ; the tails are not compared").
std::string buffers_closing(const image_comparison& buffers, bool yet);

// The comparison as tovrak-diff prints it, each line ending in '\n':
//
//   old: NAME, N bytes
//   new: NAME, N bytes[, D more than old | , D fewer than old]
//
//   PART CHANGE: START; LENGTH; DIFFERENCE
//   ...
//   K parts differ | 1 part differs | the images are the same | no part differs, but the lengths do
//
// START and LENGTH are "OLD -> NEW" where they differ, with '-' for a side where the part is
// not, and the one value where they do not; loose has no START. DIFFERENCE is "N bytes differ in
// R runs, the first at OFFSET", or "no byte differs" for a moved region. Offsets are "0x" and
// at least eight hex digits. With bytes, each part line is followed by the hex dump lines that
// hold its first shown_runs runs, each run's first shown_run_bytes at most: the OLD line marked
// '-', then the NEW line marked '+', each offset the image's; "@@ N more bytes in this run @@"
// for a run cut short, "@@ N more runs @@" after the last shown, and an empty line.
std::string comparison_text(const image_comparison& comparison, const std::string& old_name,
                            const std::string& new_name, bool bytes);

class json_record;
// Adds the part's members to a record, as the comparison's document gives each part, but for its
// runs: part, change, old_start, new_start, old_bytes, new_bytes, differing_bytes, run_count.
void append_part_json(json_record& record, const part_difference& part);

// The comparison as one JSON document (RFC 8259), pretty-printed with two-space indents, keys
// in this order, ending in '\n':
//
//   tovrak_diff  the document's version, 1; a change that removes or renames a field raises it
//   old, new     path: the name as given, escaped as listing_json escapes it; bytes: the length
//   same         true exactly when the files are the same; parts is then empty
//   parts        each part that differs: part, change, old_start, new_start, old_bytes,
//                new_bytes (null on a side where the part is not; loose has no start, and as
//                bytes the count of loose positions), differing_bytes, run_count, and runs, the
//                first listed_runs of them as { offset, bytes }
//
// Every number is an exact integer below 2^53.
std::string comparison_json(const image_comparison& comparison, const std::string& old_name,
                            const std::string& new_name);

#endif

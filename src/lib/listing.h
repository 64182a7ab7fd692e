// What tovrak-list shows of a loaded image without writing a file: how long the image file was,
// how many regions the walk finds and where the table ends, what tovrak-pack would make of the
// image before it reads a file, and one row for the main region and for each region that the
// walk reaches, with its offsets, its length, the CRC-32 of its bytes and the file that a split
// writes them to.
//
// The rows follow the walk of disk_image.h, but a valid region outside the buffer does not stop
// it: it gets a row of its own, marked out of range. No entry past the region that ends the
// table is read. The pack line takes its rules from packing.h, so that it says what tovrak-pack
// would say: the first refusal that IMAGE alone earns, or the alignment, the span's length and
// the new span lengths that the checks on sizes accept.

#ifndef TOVRAK_LISTING_H
#define TOVRAK_LISTING_H

#include "disk_image.h"
#include "packing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Returns the offset as the listing shows it: "0x" and eight lower-case hex digits of its
// magnitude, after a '-' when it is negative ("-0x00000100", "-0x80000000").
std::string signed_hex(std::int64_t value);

enum class row_kind { main_region, valid, empty, end_of_table, out_of_range };

// One row of the table: the main region or region number, from start up to end.
struct listing_row {
    row_kind kind;
    std::size_t number; // region_count for the main region
    std::int32_t start;
    std::int32_t end;
    std::uint32_t crc; // of the bytes of a main_region or valid row; 0 for the others
};

// What a row shows beyond its offsets, decided once for the text and the JSON document.
struct row_cells {
    const char* kind;   // as the document names it: main, valid, empty, end_of_table, out_of_range
    std::string region; // "main", or the region's number in two hex digits
    bool has_length;    // false for the end of the table, whose end is no length of its
    bool has_file;      // main and valid rows, whose bytes a split writes: a CRC-32, and file is
    std::string file;   // their file's name; for the others, the words that the text shows in its
                        // place ("empty", "end of table", "out of range")
};
row_cells decide_cells(const listing_row& row);

// The row's six cells as the text listing shows them: region, start, end, bytes, crc32 and
// file, each "-" where the row has none.
std::array<std::string, 6> text_cells(const listing_row& row);

// What tovrak-pack makes of the image on its own, before it reads a file.
enum class pack_verdict { packable, out_of_range, overlaps };

struct image_listing;
// Returns what tovrak-pack says of the listing's image alone, for an image that it refuses; an
// empty text for a packable one.
std::string listing_refusal(const image_listing& listing);

struct image_listing {
    // The main region, then every region that the walk reaches, in order.
    std::array<listing_row, region_count + 1> rows;
    std::size_t row_count;
    std::size_t valid; // valid regions reached, those out of range among them
    std::size_t empty;
    std::size_t table_end; // the region that ended the table, or region_count
    pack_verdict verdict;
    std::size_t refused_region; // the region named by an out_of_range or overlaps verdict
    std::size_t alignment;      // for a packable image: what each region is padded to
    std::uint64_t span_length;  // entry table_end minus entry 0
    span_bounds bounds;         // the new span lengths that tovrak-pack's checks on sizes accept
};

// Whether a listing sums up the bytes of each row (the CRC-32s), or gives the layout alone, with
// every crc 0, for a program that needs no more.
enum class listing_detail { with_crcs, layout_only };

// Lists image as it was loaded.
image_listing list_image(image_view image, listing_detail detail = listing_detail::with_crcs);

// A run of bytes of the buffer, from start up to end.
struct byte_run {
    std::size_t start;
    std::size_t end;
};

// What holds a byte of an image: the region table, the main region, a valid region (the
// lowest-numbered, where several overlap), a run of loose bytes, or nothing, as the bytes that
// no part of the layout holds between those.
enum class holder_kind { region_table, main_region, region, loose_bytes, unheld };

// A part of the layout that holds bytes of the buffer, and where: the region table, the main
// region, or a valid region that lies inside the buffer (number is the region's, region_count
// for the other two).
struct held_extent {
    holder_kind holder;
    std::size_t number;
    region_extent extent;
};

// Returns where the parts of the listing's image hold bytes: the region table, the main region,
// then each valid region inside the buffer, in the order of the listing's rows, so in the order
// in which they claim the bytes they share.
std::vector<held_extent> listing_extents(const image_listing& listing);

// Returns the stretches of the buffer that none of the held extents holds, in order: what lies
// between them, before the first and after the last.
std::vector<byte_run> find_gaps(std::vector<held_extent> held);

// Returns where image holds bytes that no part of the layout accounts for: the non-zero bytes in
// the gaps between the parts of its listing, as runs in increasing order. Runs fewer than gap
// zero bytes apart within one gap are taken for one, so that there are at most
// image_size / gap + 257 runs for a map to draw, and each holds only bytes that no part holds.
std::vector<byte_run> find_loose_data(image_view image, const image_listing& listing, std::size_t gap);

class json_record;
// Adds the row's members to a record, as the listing's document gives each row: region, kind,
// start, end, bytes, crc32 and file.
void append_row_json(json_record& record, const listing_row& row);

// Returns the listing as tovrak-list prints it, each line ending in '\n': three summary lines,
// an empty line, a header and the rows. name is the image as given, which the text shows as
// shown_name shows it; file_length is how many bytes its file held, and longer_than_buffer is
// true when it held more than image_size.
std::string listing_text(const image_listing& listing, const std::string& name, std::uint64_t file_length,
                         bool longer_than_buffer);

// The listing for programs: one JSON document (RFC 8259), the same facts as listing_text's,
// pretty-printed with two-space indents and ending in '\n':
//
//   tovrak_list  the document's version, 1; a change that removes or renames a field raises it
//   image        path: the name as given, its bytes that are no UTF-8 each run as U+FFFD;
//                bytes: file_length, or null when longer_than_buffer; longer_than_buffer
//   regions      valid, empty: the counts; table_end: the region that ended the table as two
//                hex digits, or null when the table runs through region fe
//   pack         refusal: what tovrak-pack says of the image alone, or null; then alignment,
//                bytes (the span's length), min_bytes and max_bytes, each null with a refusal
//   rows         each row in order: region ("main" or two hex digits), kind ("main", "valid",
//                "empty", "end_of_table", "out_of_range"), start and end as signed numbers,
//                bytes (end - start, null for the end of the table), crc32 (eight hex digits
//                for main and valid rows, else null), file (main.x or NN.bin, else null)
//
// Every number is an exact integer below 2^53.
std::string listing_json(const image_listing& listing, const std::string& name, std::uint64_t file_length,
                         bool longer_than_buffer);

#endif

// The rules by which changed region files go back into an image's layout (disk_image.h); the
// pack that follows them is in pack.h.
//
// The regions before the table's end, valid or empty, lie back to back from entry 0 to the entry of the region
// that ended the table (or entry 255): the span. The span keeps its first
// offset and its regions their order and numbers; each valid region takes
// its new bytes padded with zeros to the image's alignment, the largest
// power of two up to 1,024 that divides entry 0 and the size of every valid
// region, and the entries after entry 0 up to the span's end follow from the
// new sizes. The span must stay clear of the table and the main region, fit
// below the table (when it lies there) or inside the buffer, grow only over
// zero bytes and still end the table where it ended. Bytes the span gives up
// become zero; every other byte stays as it was.

#ifndef TOVRAK_PACKING_H
#define TOVRAK_PACKING_H

#include "disk_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t max_region_alignment = 1024;

// The region table of a loaded image as packing sees it, read before any byte of it changes.
struct region_span {
    std::size_t table_end;   // the region that ended the table, or region_count after all of them
    std::int32_t start;      // entry 0: where the span begins, before and after packing
    std::int32_t end;        // entry table_end: where the span ends now
    std::int32_t next_entry; // entry table_end + 1, which the new end must stay above; 0 after all
    std::array<bool, region_count> valid;
    std::size_t overlapping; // the lowest valid region over the table or the main region, or region_count
    std::size_t alignment;   // what every new region size is padded to
    std::int64_t room_end;   // how far the span may reach: the table's offset below it, else image_size
    std::int64_t first_data; // the first non-zero byte from end up to room_end, or room_end
};

// Narrows alignment, a power of two, to the largest power of two that divides value too.
std::size_t common_alignment(std::size_t alignment, std::int64_t value);

// Returns length rounded up to a multiple of alignment, or UINT64_MAX when that does not fit.
std::uint64_t padded_length(std::uint64_t length, std::size_t alignment);

// Returns how far a span that begins at start may reach: to the region table when it begins
// below it, and to the end of the buffer otherwise.
std::int64_t span_room_end(std::int64_t start);

// Reads the span of image's region table into span. Returns false, storing the number of the
// lowest valid region that begins below 0 or ends beyond image_size in *out_of_range, when there
// is one; span is then incomplete.
bool find_region_span(image_view image, region_span* span, std::size_t* out_of_range);

// A length in bytes that may pass what 64 bits hold, high * 2^64 + low: a new span adds up the
// sizes of up to 255 files of up to 2^63 - 1 bytes each, padded, which stays below 2^72, and a
// refusal names exactly how far it runs past its room.
struct wide_length {
    std::uint64_t high;
    std::uint64_t low;
};

bool operator==(const wide_length& a, const wide_length& b);
bool operator!=(const wide_length& a, const wide_length& b);

// Returns the length in decimal digits, without leading zeros.
std::string decimal_text(const wide_length& length);

// Where the next region's new bytes go in the image being packed when the new span already
// holds placed bytes: at most room bytes at place, which is nullptr when the room is used up.
struct span_slot {
    unsigned char* place;
    std::size_t room;
};
span_slot next_span_slot(image_buffer image, const region_span& span, const wide_length& placed);

// Returns the new span's length once a region of length new bytes follows the placed bytes:
// placed plus the length padded to the alignment, exactly.
wide_length add_region_length(const region_span& span, const wide_length& placed, std::uint64_t length);

// Returns by how many bytes a new span of new_length bytes runs past its room; 0 when it fits.
wide_length span_excess(const region_span& span, const wide_length& new_length);

// Returns true, storing its offset, when a new span of new_length bytes, which fits its room,
// would grow over a non-zero byte of the image: data that the table does not describe.
bool find_overwritten_data(const region_span& span, std::uint64_t new_length, std::size_t* offset);

// Returns true when the table still ends where it ended with a new span of new_length bytes,
// which fits its room: entry table_end + 1 lies below the new entry table_end, or the table ends
// after all regions.
bool keeps_table_end(const region_span& span, std::uint64_t new_length);

// The new span lengths that the three checks above accept, those from min to max: span_excess
// is 0, find_overwritten_data finds nothing and keeps_table_end holds exactly then. min is 0
// when the table's end cannot be lost. As the entry after the span's end lies below it, min is
// never above the span's length now, nor that above max.
struct span_bounds {
    std::uint64_t min;
    std::uint64_t max;
};
span_bounds find_span_bounds(const region_span& span);

// Finishes the new span in image, once every check above has passed and each valid region k's
// lengths[k] new bytes are in place (lengths[k] is 0 for the other regions): rewrites entries 1
// to table_end from the padded lengths, pads each region with zeros and sets the bytes the span
// no longer covers to zero.
void rewrite_span(image_buffer image, const region_span& span, const std::array<std::uint64_t, region_count>& lengths);

// Returns how long the packed image is when the image file held file_length bytes, fewer than
// image_size: its own length, or more when image holds a non-zero byte beyond it, up to the
// last such byte.
std::size_t packed_length(image_view image, std::size_t file_length);

// The first check of a new span of new_length bytes that fails, in the order tovrak-pack runs
// them once every file is read and no stray file was found: a region over the table or the
// main region, then span_excess, find_overwritten_data and keeps_table_end. value is the
// region, the excess or the offset that the refusal names.
enum class span_refusal { none, overlaps, excess, overwrite, table_end };
struct span_verdict {
    span_refusal refusal;
    wide_length value;
};
span_verdict check_new_span(const region_span& span, const wide_length& new_length);

#endif

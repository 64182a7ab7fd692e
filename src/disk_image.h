// The disk image, as tovrak reads it.
//
// An image is handled as one fixed block of image_size bytes, disk_image.
// Loading copies the first bytes of the image file into it; whatever the
// file does not supply stays zero, and bytes past image_size are never read.
//
//   offset   length      content
//   0x0000   0x2C00      not interpreted; regions may point into it
//   0x2C00   0x0400      region table: 256 big-endian signed 32-bit offsets
//   0x3000   0x9800      main region, always extracted whole
//   0xC800   1,259,520   not interpreted; regions may point into it
//
// Region k (0 to 254) runs from the offset in table entry k up to, but not
// including, the offset in entry k + 1, so neighbouring regions lie back to
// back. Offsets compare as signed numbers. A region whose end equals its
// start is empty and is passed over; the first region whose end lies below
// its start ends the table. Nothing else in the image is checked: there is
// no magic number, size field or checksum. Table offsets come from the file
// and may point anywhere, so a valid region may reach outside the buffer.

#ifndef TOVRAK_DISK_IMAGE_H
#define TOVRAK_DISK_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr std::size_t image_size = 0x140000;
constexpr std::size_t region_table_offset = 0x2C00;
constexpr std::size_t region_table_entries = 256;
constexpr std::size_t region_count = 255;
constexpr std::size_t main_region_offset = 0x3000;
constexpr std::size_t main_region_size = 0x9800;

constexpr std::size_t region_table_entry_size = 4;

static_assert(region_count == region_table_entries - 1, "each region takes its end from the next entry's start");
static_assert(region_table_offset + region_table_entries * region_table_entry_size == main_region_offset,
              "the region table ends where the main region begins");
static_assert(main_region_offset + main_region_size <= image_size, "the main region lies inside the buffer");

// The one image buffer: zero until load_image fills it, unchanged after.
extern unsigned char disk_image[image_size];

enum class region_state { empty, valid, end_of_table };

// One region of the table: its number and the offsets it begins at and ends before.
struct region {
    std::size_t number;
    std::int32_t start;
    std::int32_t end;
};

// Where the bytes of a region lie inside disk_image.
struct region_extent {
    std::size_t offset;
    std::size_t length;
};

// Returns the four bytes at p as a signed 32-bit number, first byte most significant.
std::int32_t read_be32(const unsigned char* p);

// Fills disk_image with one read of up to image_size bytes from stream, which must be open for
// binary reading. A short file is no error: the rest of the buffer stays zero. Returns false
// only when the read itself fails.
bool load_image(std::FILE* stream);

// Returns region k (0 <= k < region_count) with its bounds read from table entries k and k + 1.
region region_bounds(std::size_t k);

// Classifies the region from start to end: empty when they are equal, valid when end is greater.
region_state classify_region(std::int32_t start, std::int32_t end);

// The region walk: finds the first valid region numbered from or higher and stores it in found.
// Returns false when the walk is complete, after region 254 or at the first end_of_table region;
// no entry past that region is read.
bool next_valid_region(std::size_t from, region* found);

// Stores where the bytes of region r lie in disk_image. Returns false, storing nothing, when the
// region holds no bytes, begins below 0 or ends beyond image_size.
bool find_region_extent(const region& r, region_extent* extent);

#endif

// The numbers of the image format, written out as literals. The tests take their expectations
// from here and never from the names of disk_image.h, so that a constant changed there fails
// them instead of moving the expectation with it.

#ifndef TOVRAK_IMAGE_FORMAT_H
#define TOVRAK_IMAGE_FORMAT_H

#include <cstddef>

namespace image_format {

constexpr std::size_t buffer_size = 1310720; // 0x140000: bytes of a file ever loaded
constexpr std::size_t table_offset = 11264;  // 0x2C00: the region table
constexpr std::size_t table_entries = 256;   // four bytes each
constexpr std::size_t region_count = 255;    // region k runs from entry k to entry k + 1
constexpr std::size_t main_offset = 12288;   // 0x3000: the main region, right after the table
constexpr std::size_t main_size = 38912;     // 0x9800
constexpr std::size_t main_end = 51200;      // 0xC800

} // namespace image_format

#endif

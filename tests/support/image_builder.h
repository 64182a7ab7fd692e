// Builds disk image files in memory for the tests, and for make_image's sample, benchmark and
// fuzz-seed images.

#ifndef TOVRAK_IMAGE_BUILDER_H
#define TOVRAK_IMAGE_BUILDER_H

#include "image_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace image_builder {

// The byte that a patterned image holds at offset i: no two nearby offsets, and no offsets a
// small power of two apart, are likely to match, so a shifted or truncated copy shows.
inline unsigned char pattern_byte(std::size_t i)
{
    const std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761U;
    return static_cast<unsigned char>((x >> 24U) ^ (x >> 13U));
}

// Returns a file of file_size bytes, each byte pattern_byte of its offset.
inline std::vector<unsigned char> patterned(std::size_t file_size)
{
    std::vector<unsigned char> bytes(file_size);
    for (std::size_t i = 0; i < file_size; ++i) {
        bytes[i] = pattern_byte(i);
    }
    return bytes;
}

// Stores value big-endian as region table entry k, growing the file to hold it if needed.
inline void set_entry(std::vector<unsigned char>& file, std::size_t k, std::uint32_t value)
{
    const std::size_t at = image_format::table_offset + k * 4;
    if (file.size() < at + 4) {
        file.resize(at + 4);
    }
    file[at] = static_cast<unsigned char>(value >> 24U);
    file[at + 1] = static_cast<unsigned char>(value >> 16U);
    file[at + 2] = static_cast<unsigned char>(value >> 8U);
    file[at + 3] = static_cast<unsigned char>(value);
}

// Stores entries from entry 0 on, and zeroes the rest of the table if the file holds it.
inline void set_table(std::vector<unsigned char>& file, const std::vector<std::uint32_t>& entries)
{
    std::size_t k = 0;
    for (const std::uint32_t value : entries) {
        set_entry(file, k++, value);
    }
    for (; k < image_format::table_entries; ++k) {
        if (file.size() >= image_format::table_offset + (k + 1) * 4) {
            set_entry(file, k, 0);
        }
    }
}

// Returns the image file of a test case: file_size bytes of pattern with the region table zero as
// far as the file holds it; then the entries, stored from entry 0; then each poke's bytes stored
// at its offset. Entries and pokes past the end make the file longer.
inline std::vector<unsigned char> image_file(std::size_t file_size, const std::vector<std::uint32_t>& entries,
                                             const std::vector<std::pair<std::size_t, std::string>>& pokes)
{
    std::vector<unsigned char> file = patterned(file_size);
    const auto table_begin = static_cast<std::ptrdiff_t>(std::min(file.size(), image_format::table_offset));
    const auto table_end = static_cast<std::ptrdiff_t>(std::min(file.size(), image_format::main_offset));
    std::fill(file.begin() + table_begin, file.begin() + table_end, 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        set_entry(file, k, entries[k]);
    }
    for (const auto& [offset, text] : pokes) {
        if (file.size() < offset + text.size()) {
            file.resize(offset + text.size());
        }
        std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return file;
}

} // namespace image_builder

#endif

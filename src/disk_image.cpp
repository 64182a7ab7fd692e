#include "disk_image.h"

#include <cstdint>
#include <cstdio>

unsigned char disk_image[image_size];

std::int32_t read_be32(const unsigned char* p)
{
    const std::uint32_t value = static_cast<std::uint32_t>(p[0]) << 24U | static_cast<std::uint32_t>(p[1]) << 16U |
                                static_cast<std::uint32_t>(p[2]) << 8U | static_cast<std::uint32_t>(p[3]);
    // Two's complement by arithmetic, not by a conversion whose result C++17 leaves to the compiler.
    if (value <= INT32_MAX) {
        return static_cast<std::int32_t>(value);
    }
    return static_cast<std::int32_t>(value - 0x80000000U) + INT32_MIN;
}

bool load_image(std::FILE* stream)
{
    // The count is not needed: a short file leaves the rest of the buffer zero, and only the
    // stream's error flag tells a read that failed from one that met the end of the file.
    [[maybe_unused]] const std::size_t count = std::fread(disk_image, 1, image_size, stream);
    return std::ferror(stream) == 0;
}

region region_bounds(std::size_t k)
{
    const unsigned char* entry = disk_image + region_table_offset + k * region_table_entry_size;
    return region{k, read_be32(entry), read_be32(entry + region_table_entry_size)};
}

region_state classify_region(std::int32_t start, std::int32_t end)
{
    if (end == start) {
        return region_state::empty;
    }
    if (end > start) {
        return region_state::valid;
    }
    return region_state::end_of_table;
}

bool next_valid_region(std::size_t from, region* found)
{
    for (std::size_t k = from; k < region_count; ++k) {
        const region r = region_bounds(k);
        switch (classify_region(r.start, r.end)) {
        case region_state::empty:
            break;
        case region_state::valid:
            *found = r;
            return true;
        case region_state::end_of_table:
            return false;
        }
    }
    return false;
}

bool find_region_extent(const region& r, region_extent* extent)
{
    // Widen before comparing: end - start can exceed what 32 bits hold.
    const std::int64_t start = r.start;
    const std::int64_t end = r.end;
    if (start < 0 || end > static_cast<std::int64_t>(image_size) || end <= start) {
        return false;
    }
    extent->offset = static_cast<std::size_t>(start);
    extent->length = static_cast<std::size_t>(end - start);
    return true;
}

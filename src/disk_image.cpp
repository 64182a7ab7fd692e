#include "disk_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

unsigned char disk_image[image_size];

std::int32_t read_be32(const unsigned char* p)
{
    const std::int64_t value = std::int64_t{p[0]} << 24U | std::int64_t{p[1]} << 16U | std::int64_t{p[2]} << 8U | p[3];
    // Two's complement by arithmetic, not by a conversion whose result C++17 leaves to the
    // compiler: the sign bit counts -2^31 rather than 2^31, and the result always fits.
    return static_cast<std::int32_t>(value - ((value & 0x80000000) << 1U));
}

void write_be32(unsigned char* p, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(bits >> 24U);
    p[1] = static_cast<unsigned char>(bits >> 16U);
    p[2] = static_cast<unsigned char>(bits >> 8U);
    p[3] = static_cast<unsigned char>(bits);
}

bool load_image(std::FILE* stream, std::size_t* loaded)
{
    // A short file leaves the rest of the buffer zero; only the stream's error flag tells a read
    // that failed from one that met the end of the file.
    const std::size_t count = std::fread(disk_image, 1, image_size, stream);
    if (loaded != nullptr) {
        *loaded = count;
    }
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

// The number is below 256, so the text always fits and the count need not be read.
region_number_text region_number(std::size_t k)
{
    region_number_text text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "%02x", static_cast<unsigned>(k & 0xFFU)));
    return text;
}

region_file_name_text region_file_name(std::size_t k)
{
    region_file_name_text name{};
    static_cast<void>(std::snprintf(name.data(), name.size(), "%02x.bin", static_cast<unsigned>(k & 0xFFU)));
    return name;
}

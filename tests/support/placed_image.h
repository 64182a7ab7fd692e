// Puts images straight into the library's buffer, for the unit tests: as load_image would leave
// it, without a file.

#ifndef TOVRAK_PLACED_IMAGE_H
#define TOVRAK_PLACED_IMAGE_H

#include "disk_image.h"
#include "image_builder.h"
#include "image_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Puts file into disk_image as load_image would: its first bytes, the rest zero.
inline void place_image(const std::vector<unsigned char>& file)
{
    std::memset(disk_image, 0, sizeof disk_image);
    if (!file.empty()) {
        std::memcpy(disk_image, file.data(), std::min(file.size(), sizeof disk_image));
    }
}

// Puts an image of nothing but these table entries, from entry 0, into disk_image.
inline void place_table(const std::vector<std::uint32_t>& entries)
{
    std::vector<unsigned char> file(image_format::main_offset);
    image_builder::set_table(file, entries);
    place_image(file);
}

#endif

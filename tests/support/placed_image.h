// Puts images straight into a buffer of the unit tests' own, as load_image would leave one,
// without a file. It is not disk_image, so that a function of the library that read disk_image
// rather than the image it is handed fails them.

#ifndef TOVRAK_PLACED_IMAGE_H
#define TOVRAK_PLACED_IMAGE_H

#include "disk_image.h"
#include "image_builder.h"
#include "image_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// The buffer that place_image fills.
inline unsigned char placed_bytes[image_format::buffer_size];

// The placed image, as the library takes an image.
inline image_buffer placed()
{
    return image_buffer{placed_bytes};
}

// Puts file into the buffer as load_image would: its first bytes, the rest zero.
inline void place_image(const std::vector<unsigned char>& file)
{
    std::memset(placed_bytes, 0, sizeof placed_bytes);
    if (!file.empty()) {
        std::memcpy(placed_bytes, file.data(), std::min(file.size(), sizeof placed_bytes));
    }
}

// Puts an image of nothing but these table entries, from entry 0, into the buffer.
inline void place_table(const std::vector<std::uint32_t>& entries)
{
    std::vector<unsigned char> file(image_format::main_offset);
    image_builder::set_table(file, entries);
    place_image(file);
}

#endif

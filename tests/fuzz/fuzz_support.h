// What the fuzz targets share: a check that ends the run when a promise breaks, and the load of
// an input as the programs load an image file.

#ifndef TOVRAK_TESTS_FUZZ_SUPPORT_H
#define TOVRAK_TESTS_FUZZ_SUPPORT_H

#include "disk_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz_support {

// Aborts, naming the promise, unless condition holds: the fuzzer keeps the input that did it.
inline void check(bool condition, const char* what)
{
    if (!condition) {
        static_cast<void>(std::fprintf(stderr, "broken: %s\n", what));
        std::abort();
    }
}

// Loads the first size bytes of data into a zeroed disk_image through a stream, as the programs
// load an image file. Returns how many bytes came in.
inline std::size_t load(const std::uint8_t* data, std::size_t size)
{
    std::memset(disk_image, 0, image_size);
    std::FILE* stream =
        size == 0 ? std::fopen("/dev/null", "rb") : fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    check(stream != nullptr, "the input opens as a stream");
    std::size_t loaded = 0;
    check(load_image(stream, &loaded), "an input stream loads without a read error");
    static_cast<void>(std::fclose(stream)); // a read-only stream loses nothing
    return loaded;
}

// Reads count bytes of data from at on, as far as size reaches, as one big-endian number.
inline std::size_t read_number(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t count)
{
    std::size_t value = 0;
    for (std::size_t i = 0; i < count && at + i < size; ++i) {
        value = value << 8U | data[at + i];
    }
    return value;
}

// Two image files made of an input of at least 8 bytes, and the size of the blocks their tails
// go through in: as two images of any bytes, split where the input's bytes 1 to 3 say, when its
// first byte's top bit is set; otherwise as one image and the same with a stretch cut out where
// its last bytes say and a byte changed, so that regions move and grow and tails differ in length.
struct image_pair {
    std::vector<unsigned char> old_file;
    std::vector<unsigned char> new_file;
    std::size_t block;
};

inline image_pair pair_of(const std::uint8_t* data, std::size_t size)
{
    image_pair pair{{}, {}, std::size_t{16} * (1 + data[0] % 64U)};
    if ((data[0] & 0x80U) != 0) {
        const std::size_t split = 4 + read_number(data, size, 1, 3) % (size - 3);
        pair.old_file.assign(data + 4, data + split);
        pair.new_file.assign(data + split, data + size);
        return pair;
    }
    pair.old_file.assign(data + 1, data + size - 7);
    const std::size_t cut_from = read_number(data, size, size - 7, 3) % (pair.old_file.size() + 1);
    const std::size_t cut_to = std::min(pair.old_file.size(), cut_from + read_number(data, size, size - 4, 2));
    pair.new_file.assign(pair.old_file.begin(), pair.old_file.begin() + static_cast<std::ptrdiff_t>(cut_from));
    pair.new_file.insert(pair.new_file.end(), pair.old_file.begin() + static_cast<std::ptrdiff_t>(cut_to),
                         pair.old_file.end());
    if (!pair.new_file.empty()) {
        pair.new_file[read_number(data, size, size - 2, 2) % pair.new_file.size()] ^= 0x5AU;
    }
    return pair;
}

} // namespace fuzz_support

#endif

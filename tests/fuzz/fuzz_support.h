// What the fuzz targets share: a check that ends the run when a promise breaks, and the load of
// an input as the programs load an image file.

#ifndef TOVRAK_TESTS_FUZZ_SUPPORT_H
#define TOVRAK_TESTS_FUZZ_SUPPORT_H

#include "disk_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace fuzz_support

#endif

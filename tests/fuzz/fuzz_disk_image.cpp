// libFuzzer target: any bytes at all, taken as an image file, loaded through load_image and
// walked as the tool walks them. Writes no files. Aborts when a promise of the layout breaks:
//   - the buffer holds the input's first bytes and zero after them;
//   - the walk hands out exactly the valid regions before the first end_of_table region,
//     in increasing number, back to back, so that no two of them overlap;
//   - the range check accepts exactly the regions inside the buffer, with a positive length.
// The bounds are decoded here again, from the input itself, so that the walk is checked
// against an independent reading of the table.

#include "disk_image.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using fuzz_support::check;

// Entry k as a loaded image holds it: the input's bytes, zero past its end.
std::int64_t entry(const std::uint8_t* data, std::size_t size, std::size_t k)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < region_table_entry_size; ++i) {
        const std::size_t at = region_table_offset + k * region_table_entry_size + i;
        value = value << 8U | (at < size ? data[at] : 0U);
    }
    return value < 0x80000000U ? std::int64_t{value} : std::int64_t{value} - 0x100000000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::load(data, size);
    const std::size_t loaded = size < image_size ? size : image_size;
    check(loaded == 0 || std::memcmp(disk_image, data, loaded) == 0, "the buffer begins with the input");
    static const unsigned char zeros[image_size] = {};
    check(std::memcmp(disk_image + loaded, zeros, image_size - loaded) == 0, "the buffer is zero past the input");

    // The independent reading: the first region whose end lies below its start.
    std::size_t stop = region_count;
    for (std::size_t k = 0; k < region_count; ++k) {
        if (entry(data, size, k + 1) < entry(data, size, k)) {
            stop = k;
            break;
        }
    }

    std::size_t expected = 0; // the next region number that may be handed out
    bool have_previous = false;
    region previous{};
    region r{};
    for (std::size_t k = 0; next_valid_region(loaded_image(), k, &r); k = r.number + 1) {
        check(r.number >= k && r.number < stop, "regions come in increasing number before the table's end");
        for (; expected < r.number; ++expected) {
            check(entry(data, size, expected) == entry(data, size, expected + 1), "only empty regions are skipped");
        }
        check(r.start == entry(data, size, r.number) && r.end == entry(data, size, r.number + 1),
              "a region's bounds are its two entries");
        check(r.end > r.start, "a handed-out region is valid");
        check(!have_previous || r.start == previous.end, "handed-out regions lie back to back, never overlapping");

        region_extent extent{};
        const bool inside = find_region_extent(r, &extent);
        check(inside == (r.start >= 0 && std::int64_t{r.end} <= static_cast<std::int64_t>(image_size)),
              "the range check accepts exactly the regions inside the buffer");
        if (inside) {
            check(extent.length > 0 && extent.offset == static_cast<std::size_t>(r.start) &&
                      extent.length <= image_size - extent.offset,
                  "an accepted region has a positive length and ends inside the buffer");
            // Touch both ends, so that the sanitizer sees any byte outside the buffer.
            volatile unsigned char first = disk_image[extent.offset];
            volatile unsigned char last = disk_image[extent.offset + extent.length - 1];
            static_cast<void>(first);
            static_cast<void>(last);
        }
        previous = r;
        have_previous = true;
        expected = r.number + 1;
    }
    for (; expected < stop; ++expected) {
        check(entry(data, size, expected) == entry(data, size, expected + 1),
              "every valid region before the table's end is handed out");
    }
    return 0;
}

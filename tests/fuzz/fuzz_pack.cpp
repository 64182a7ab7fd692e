// libFuzzer target for packing: any bytes at all, taken as an image file followed by a list of
// changes, loaded and split through the image library, changed as the list says, and packed by
// the library's pack driver, as tovrak-pack packs a folder. Writes no files. Aborts when a
// promise breaks:
//   - the pack refuses exactly when an independent reading of the image and the changes says
//     it must, for the same first reason and with the same number or offset;
//   - a pack that succeeds splits back into the changed regions, each padded with zeros to the
//     alignment, in the same numbers, with the table ending where it ended;
//   - the main region holds the new main bytes;
//   - every byte outside the old and the new span, the rewritten table entries and the main
//     region is the image's own, and bytes the span gave up are zero;
//   - a short image keeps its length unless a non-zero byte lies beyond it.
//
// The last input byte is the number n of change bytes before it; the rest is the image file.
// Change byte i % n decides what happens to the i-th valid region (see new_length below), and
// change byte 0 also decides whether the main region changes.

#include "disk_image.h"
#include "fuzz_support.h"
#include "listing.h"
#include "pack.h"
#include "packing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using fuzz_support::check;

// The loaded image before packing changed it.
unsigned char original[0x140000];

std::int64_t entry(const unsigned char* image, std::size_t k)
{
    const unsigned char* p = image + 0x2C00 + 4 * k;
    const std::uint32_t value =
        std::uint32_t{p[0]} << 24U | std::uint32_t{p[1]} << 16U | std::uint32_t{p[2]} << 8U | p[3];
    return value < 0x80000000U ? std::int64_t{value} : std::int64_t{value} - 0x100000000;
}

// The new length of a region of old_length bytes under change byte c: kept (factor 0, with its
// own bytes), scaled by a factor from 1 to 63/16, grown by up to 63 bytes, emptied, or set to a
// multiple of 61.
std::uint64_t new_length(std::uint64_t old_length, unsigned char c)
{
    const unsigned factor = c >> 2U;
    switch (c & 3U) {
    case 0:
        return factor == 0 ? old_length : old_length * factor / 16;
    case 1:
        return old_length + factor;
    case 2:
        return 0;
    default:
        return std::uint64_t{factor} * 61;
    }
}

// The new bytes: region k's begin at new_bytes[k * 7], so that each region's differ. One in 253
// is zero, so that trailing zeros occur.
unsigned char new_bytes[0x140000 + 255 * 7];

// Which regions come back as the split wrote them, byte for byte.
std::array<bool, 255> kept;

// Region k's bytes as they come back: the image's own for a kept region, else new ones.
const unsigned char* region_bytes(std::size_t k)
{
    return kept[k] ? original + entry(original, k) : new_bytes + k * 7;
}

const unsigned char zero_block[4096] = {};

// Returns the offset of the first non-zero byte of image from from up to to, or to.
std::int64_t first_non_zero(const unsigned char* image, std::int64_t from, std::int64_t to)
{
    while (to - from >= 4096 && std::memcmp(image + from, zero_block, 4096) == 0) {
        from += 4096;
    }
    while (from < to && image[from] == 0) {
        ++from;
    }
    return from;
}

unsigned char new_main_byte(unsigned char c, std::size_t i)
{
    return static_cast<unsigned char>((i * 13 + c) % 255 + 1);
}

// Why a pack is refused, in the order the checks run.
enum class refusal { none, overlap, excess, overwrite, table_end };

struct verdict {
    refusal why = refusal::none;
    std::uint64_t value = 0; // the region, the excess or the offset
};

// The words of the refusal that an expected verdict gives, as tovrak-pack says it.
std::string refusal_text(const verdict& expected)
{
    switch (expected.why) {
    case refusal::none:
        break;
    case refusal::overlap:
        return overlap_message(expected.value);
    case refusal::excess:
        return excess_message({0, expected.value});
    case refusal::overwrite:
        return overwrite_message(expected.value);
    case refusal::table_end:
        return table_end_message(expected.value);
    }
    return std::string();
}

// The changed files, as the pack reads them: main.x, and each valid region's new bytes; no file
// for any other region.
class changed_files final : public pack_source {
public:
    changed_files(bool main_changes, unsigned char main_change, const std::array<std::uint64_t, region_count>& lengths,
                  const region_span& span)
        : main_changes_(main_changes), main_change_(main_change), lengths_(lengths), span_(span)
    {
    }

    presence look(std::size_t k) override
    {
        check(!span_.valid[k], "only the files of regions that are not valid are looked for");
        return presence{false, 0};
    }

    read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) override
    {
        if (k == region_count) {
            check(room == 0x9800 && place == disk_image + 0x3000, "main.x goes to the main region, whole");
            std::memcpy(place, original + 0x3000, 0x9800);
            for (std::size_t i = 0; main_changes_ && i < 0x9800; ++i) {
                place[i] = new_main_byte(main_change_, i);
            }
            *length = 0x9800;
            return read_outcome::read;
        }
        check(span_.valid[k], "only valid regions' files are read");
        *length = lengths_[k];
        if (room > 0) {
            std::memcpy(place, region_bytes(k), lengths_[k] < room ? lengths_[k] : room);
        }
        return read_outcome::read;
    }

private:
    bool main_changes_;
    unsigned char main_change_;
    const std::array<std::uint64_t, region_count>& lengths_;
    const region_span& span_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (new_bytes[1] == 0) {
        for (std::size_t j = 0; j < sizeof new_bytes; ++j) {
            new_bytes[j] = static_cast<unsigned char>(j * 37 % 253);
        }
    }
    const std::size_t n = data[size - 1] < size - 1 ? data[size - 1] : size - 1;
    const std::uint8_t* changes = data + size - 1 - n;
    const std::size_t file_length = size - 1 - n;

    const std::size_t loaded = fuzz_support::load(data, file_length);
    check(loaded == (file_length < image_size ? file_length : image_size), "the load counts the bytes it read");
    std::memcpy(original, disk_image, image_size);

    region_span span{};
    std::size_t out_of_range = 0;
    if (!find_region_span(loaded_image(), &span, &out_of_range)) {
        return 0;
    }

    // The independent reading of the table: where it ends, the span, the valid regions.
    std::size_t t = 255;
    for (std::size_t k = 0; k < 255; ++k) {
        if (entry(original, k + 1) < entry(original, k)) {
            t = k;
            break;
        }
    }
    const std::int64_t start = entry(original, 0);
    const std::int64_t end = entry(original, t);
    check(span.table_end == t && span.start == start && span.end == end, "the span is the table's");
    std::uint64_t alignment = 1024;
    const auto divides = [&alignment](std::int64_t value) {
        while (alignment > 1 && (value & static_cast<std::int64_t>(alignment - 1)) != 0) {
            alignment >>= 1U;
        }
    };
    divides(start);
    for (std::size_t k = 0; k < t; ++k) {
        const std::int64_t length = entry(original, k + 1) - entry(original, k);
        check(span.valid[k] == (length > 0), "the valid regions are those with bytes");
        divides(length);
    }
    check(span.alignment == alignment, "the alignment divides entry 0 and every size, and is at most 1,024");

    // The listing's pack line, before any byte changes: refused for the lowest overlap, or else
    // bounds that the independent reading gives too, and that are exactly where the library's
    // checks begin to refuse.
    const image_listing listing = list_image(loaded_image());
    bool overlaps = false;
    for (std::size_t k = 0; k < t && !overlaps; ++k) {
        overlaps = span.valid[k] && entry(original, k) < 0xC800 && entry(original, k + 1) > 0x2C00;
    }
    check((listing.verdict == pack_verdict::overlaps) == overlaps, "the listing refuses an overlap as packing does");
    if (listing.verdict == pack_verdict::packable) {
        const std::int64_t room = start < 0x2C00 ? 0x2C00 : 0x140000;
        std::uint64_t max = start >= 0 && start <= room ? static_cast<std::uint64_t>(room - start) : 0;
        if (end >= 0 && end < room) {
            if (const std::int64_t first_data = first_non_zero(original, end, room); first_data < room) {
                max = std::min(max, static_cast<std::uint64_t>(first_data - start));
            }
        }
        const std::int64_t next = t < 255 ? entry(original, t + 1) - start : -1;
        const std::uint64_t min = next < 0 ? 0 : static_cast<std::uint64_t>(next) + 1;
        check(listing.bounds.min == min && listing.bounds.max == max, "the listing's bounds are the independent ones");
        check(listing.span_length == static_cast<std::uint64_t>(end - start) && listing.alignment == alignment,
              "the listing's span and alignment are the table's");
        const auto passes = [&span](std::uint64_t length) {
            std::size_t at = 0;
            const bool fits = span_excess(span, {0, length}) == wide_length{0, 0};
            return fits && !find_overwritten_data(span, length, &at) && keeps_table_end(span, length);
        };
        check(passes(min) && passes(max), "every check accepts the bounds themselves");
        check(min == 0 || !passes(min - 1), "one byte less than the least loses the table's end");
        check(!passes(max + 1), "one byte more than the most runs past the room or over data");
    }

    // The changes: the new main bytes, and each valid region's new length.
    const bool main_changes = n > 0 && (changes[0] & 0x40U) != 0;
    std::array<std::uint64_t, region_count> lengths{};
    std::size_t i = 0;
    for (std::size_t k = 0; k < t; ++k) {
        if (!span.valid[k]) {
            continue;
        }
        const auto old_length = static_cast<std::uint64_t>(entry(original, k + 1) - entry(original, k));
        const unsigned char change = n == 0 ? 0 : changes[i++ % n];
        kept[k] = change == 0;
        lengths[k] = new_length(old_length, change);
    }

    // The independent verdict.
    verdict expected;
    std::uint64_t new_span = 0;
    for (std::size_t k = 0; k < t; ++k) {
        new_span += (lengths[k] + alignment - 1) / alignment * alignment;
    }
    const std::int64_t room_end = start < 0x2C00 ? 0x2C00 : 0x140000;
    const std::int64_t new_end = start + static_cast<std::int64_t>(new_span);
    for (std::size_t k = 0; k < t && expected.why == refusal::none; ++k) {
        if (span.valid[k] && entry(original, k) < 0xC800 && entry(original, k + 1) > 0x2C00) {
            expected = {refusal::overlap, k};
        }
    }
    if (expected.why == refusal::none && new_span > 0 && new_end > room_end) {
        expected = {refusal::excess, static_cast<std::uint64_t>(new_end - room_end)};
    }
    if (expected.why == refusal::none && end < new_end) {
        if (const std::int64_t at = first_non_zero(original, end, new_end); at < new_end) {
            expected = {refusal::overwrite, static_cast<std::uint64_t>(at)};
        }
    }
    if (expected.why == refusal::none && t < 255 && entry(original, t + 1) >= new_end) {
        expected = {refusal::table_end, t};
    }

    changed_files files(main_changes, n > 0 ? changes[0] : 0, lengths, span);
    const pack_result packed = pack_image(loaded_image(), files, "image", loaded, file_length);
    check(packed.refusal == refusal_text(expected),
          "the pack is refused exactly when it must be, for the first reason");
    if (!packed.refusal.empty()) {
        return 0;
    }
    check(packed.tail_length == (file_length > image_size ? file_length - image_size : 0),
          "the tail is the file's bytes past the buffer");

    // The split of the packed image: the changed regions, padded, in their own numbers.
    std::size_t next = 0;
    std::int64_t at = start;
    region r{};
    for (std::size_t k = 0; next_valid_region(loaded_image(), k, &r); k = r.number + 1) {
        for (; next < r.number; ++next) {
            check(lengths[next] == 0, "only regions with no new bytes are empty");
        }
        check(r.number < t && lengths[r.number] > 0, "every region handed out has new bytes");
        region_extent extent{};
        check(find_region_extent(r, &extent), "a packed region lies inside the buffer");
        check(static_cast<std::int64_t>(extent.offset) == at, "packed regions lie back to back from entry 0");
        const std::uint64_t length = lengths[r.number];
        check(extent.length >= length && extent.length - length < alignment && extent.length % alignment == 0,
              "a packed region is its new bytes padded to the alignment");
        check(std::memcmp(disk_image + extent.offset, region_bytes(r.number), length) == 0 &&
                  first_non_zero(disk_image, static_cast<std::int64_t>(extent.offset + length),
                                 static_cast<std::int64_t>(extent.offset + extent.length)) ==
                      static_cast<std::int64_t>(extent.offset + extent.length),
              "a packed region holds its new bytes, then zeros");
        at += static_cast<std::int64_t>(extent.length);
        next = r.number + 1;
    }
    for (; next < t; ++next) {
        check(lengths[next] == 0, "every region with new bytes is handed out");
    }
    check(at == new_end, "the new span ends where its regions do");
    check(t == 255 || entry(disk_image, t + 1) < entry(disk_image, t), "the table ends where it ended");

    for (std::size_t j = 0; j < 0x9800; ++j) {
        check(disk_image[0x3000 + j] == (main_changes ? new_main_byte(changes[0], j) : original[0x3000 + j]),
              "the main region holds the new main bytes");
    }
    // Every other byte: the image's own, or zero where the span gave it up. The new span, the
    // table entries and the main region were checked above, so they are taken as they are.
    static unsigned char expected_bytes[0x140000];
    std::memcpy(expected_bytes, original, image_size);
    const auto take = [](std::int64_t from, std::int64_t to) {
        if (from < to) {
            std::memcpy(expected_bytes + from, disk_image + from, static_cast<std::size_t>(to - from));
        }
    };
    take(start, new_end);
    take(0x2C04, 0x2C04 + 4 * static_cast<std::int64_t>(t));
    take(0x3000, 0xC800);
    if (new_end < end) {
        std::memset(expected_bytes + new_end, 0, static_cast<std::size_t>(end - new_end));
    }
    check(std::memcmp(expected_bytes, disk_image, image_size) == 0,
          "bytes the span gave up are zero, and every other byte is the image's own");
    if (n == 0) {
        check(std::memcmp(original, disk_image, image_size) == 0, "unchanged files pack into the same image");
    }

    if (loaded < image_size) {
        const std::size_t head = packed.head_length;
        check(head >= loaded, "a short image never gets shorter");
        check(first_non_zero(disk_image, static_cast<std::int64_t>(head), 0x140000) == 0x140000,
              "nothing but zeros lies past the packed length");
        check(head == loaded || disk_image[head - 1] != 0, "a longer image ends at its last non-zero byte");
    } else {
        check(packed.head_length == image_size, "a full image keeps the whole buffer");
    }
    return 0;
}

// libFuzzer target: two images made of any bytes, compared as tovrak-diff compares them. The
// input's first byte chooses how: as two images, split where its next three bytes say; or as
// one image and the same with a stretch cut out where its last bytes say and a byte changed, so
// that regions move and grow and tails differ in length. Tails go through in blocks of a size
// the input chooses. Aborts unless, for every part that the layout of either image has:
//
//   - the runs are in order, apart, and each is exactly a stretch of differing bytes over the
//     common length, or the rest of the longer side; their bytes and count add up;
//   - OLD's bytes, with each run's bytes taken from NEW and cut to NEW's length, are NEW's;
//   - a part that is not listed is the same on both sides, start and bytes;
//   - a loose run holds bytes that no part of either image holds, and all of those that differ;
//
// and unless the document parses and says whether the two are the same as the text does.

#include "comparison.h"
#include "comparison_report.h"
#include "disk_image.h"
#include "fuzz_support.h"
#include "json_reader.h"
#include "listing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzz_support::check;
using bytes = std::vector<unsigned char>;

// An image loaded as the programs load one, then copied into a buffer of its own, which it is
// listed from.
struct loaded_copy {
    bytes buffer;
    image_listing listing;
    std::size_t loaded;
    image_view view() const { return image_view{buffer.data()}; }
};

loaded_copy load(const bytes& file)
{
    loaded_copy image{{}, {}, fuzz_support::load(file.data(), file.size())};
    image.buffer.assign(disk_image, disk_image + image_size);
    image.listing = list_image(image.view());
    return image;
}

// Checks a part's runs against its two sides, old_side and new_side, whose offset 0 is the
// runs' offset origin.
void check_runs(const part_difference& part, const unsigned char* old_side, std::uint64_t old_length,
                const unsigned char* new_side, std::uint64_t new_length, std::uint64_t origin)
{
    check(part.runs.size() == part.run_count, "every run is kept");
    std::uint64_t total = 0;
    std::uint64_t after = 0; // the end of the run before, from origin
    const std::uint64_t common = std::min(old_length, new_length);
    bytes rebuilt(old_side, old_side + old_length);
    rebuilt.resize(new_length);
    for (std::size_t r = 0; r < part.runs.size(); ++r) {
        const difference_run& run = part.runs[r];
        check(run.offset >= origin && run.length > 0, "a run lies in its part and holds bytes");
        const std::uint64_t from = run.offset - origin;
        const std::uint64_t to = from + run.length;
        check(from >= after && (r == 0 || from > after || from == common), "runs are in order and apart");
        if (from >= common) {
            check(from == common && to == std::max(old_length, new_length), "the rest of the longer side is one run");
        } else {
            check(to <= common, "a stretch over the common length ends with it");
            for (std::uint64_t i = from; i < to; ++i) {
                check(old_side[i] != new_side[i], "each byte of a run differs");
            }
            check(from == 0 || old_side[from - 1] == new_side[from - 1], "a run begins a stretch");
            check(to == common || old_side[to] == new_side[to], "a run ends a stretch");
        }
        for (std::uint64_t i = from; i < std::min(to, new_length); ++i) {
            rebuilt[i] = new_side[i];
        }
        total += run.length;
        after = to;
    }
    check(total == part.differing_bytes, "the runs add up to the differing bytes");
    check(std::equal(rebuilt.begin(), rebuilt.end(), new_side), "the runs applied to OLD give NEW");
}

const part_difference* find_part(const image_comparison& comparison, part_kind kind, std::size_t number)
{
    for (const part_difference& part : comparison.parts) {
        if (part.kind == kind && part.number == number) {
            return &part;
        }
    }
    return nullptr;
}

bool extent_of(const image_listing& listing, std::size_t k, region_extent* extent)
{
    const std::size_t row = k + 1;
    return row < listing.row_count && listing.rows[row].kind == row_kind::valid &&
           find_region_extent(region{k, listing.rows[row].start, listing.rows[row].end}, extent);
}

void compare_images(const bytes& old_file, const bytes& new_file, std::size_t block)
{
    const loaded_copy old_image = load(old_file);
    const loaded_copy new_image = load(new_file);
    const comparison_limits limits{SIZE_MAX, true};
    image_comparison comparison{};
    compare_buffers(old_image.view(), old_image.listing, new_image.view(), new_image.listing, limits, &comparison);
    tail_comparison tail(limits);
    std::uint64_t at = image_size;
    while (at < std::max(old_file.size(), new_file.size())) {
        const auto piece = [&](const bytes& file) {
            return at < file.size() ? std::min<std::uint64_t>(block, file.size() - at) : 0;
        };
        const std::uint64_t old_count = piece(old_file);
        const std::uint64_t new_count = piece(new_file);
        tail.compare(old_count > 0 ? old_file.data() + at : old_file.data(), static_cast<std::size_t>(old_count),
                     new_count > 0 ? new_file.data() + at : new_file.data(), static_cast<std::size_t>(new_count));
        at += block;
    }
    tail.finish(old_image.loaded, new_image.loaded, &comparison);
    check(comparison.old_length == old_file.size() && comparison.new_length == new_file.size(), "the lengths");

    // The fixed parts and every region of either side, each listed with its runs or the same.
    const auto fixed = [&](part_kind kind, std::size_t start, std::size_t length) {
        const part_difference* part = find_part(comparison, kind, region_count);
        const bool same = std::memcmp(old_image.buffer.data() + start, new_image.buffer.data() + start, length) == 0;
        check((part == nullptr) == same, "a fixed part is listed exactly when it differs");
        if (part != nullptr) {
            check_runs(*part, old_image.buffer.data() + start, length, new_image.buffer.data() + start, length, 0);
        }
    };
    fixed(part_kind::main_region, main_region_offset, main_region_size);
    fixed(part_kind::table, region_table_offset, region_table_entries * region_table_entry_size);
    std::vector<bool> held(image_size, false);
    for (std::size_t i = region_table_offset; i < main_region_offset + main_region_size; ++i) {
        held[i] = true;
    }
    for (std::size_t k = 0; k < region_count; ++k) {
        region_extent old_extent{};
        region_extent new_extent{};
        const bool in_old = extent_of(old_image.listing, k, &old_extent);
        const bool in_new = extent_of(new_image.listing, k, &new_extent);
        const part_difference* part = find_part(comparison, part_kind::region, k);
        if (!in_old && !in_new) {
            check(part == nullptr, "a region valid on neither side is not listed");
            continue;
        }
        const unsigned char* old_side = old_image.buffer.data() + (in_old ? old_extent.offset : 0);
        const unsigned char* new_side = new_image.buffer.data() + (in_new ? new_extent.offset : 0);
        const std::uint64_t old_length = in_old ? old_extent.length : 0;
        const std::uint64_t new_length = in_new ? new_extent.length : 0;
        for (std::size_t i = 0; i < old_length; ++i) {
            held[old_extent.offset + i] = true;
        }
        for (std::size_t i = 0; i < new_length; ++i) {
            held[new_extent.offset + i] = true;
        }
        if (part == nullptr) {
            check(in_old && in_new && old_extent.offset == new_extent.offset && old_length == new_length &&
                      std::memcmp(old_side, new_side, old_length) == 0,
                  "a region not listed is the same on both sides");
            continue;
        }
        check(part->has_old == in_old && part->has_new == in_new, "a region's sides");
        check_runs(*part, old_side, old_length, new_side, new_length, 0);
        const part_change expected = !in_old                ? part_change::added
                                     : !in_new              ? part_change::removed
                                     : part->run_count == 0 ? part_change::moved
                                                            : part_change::changed;
        check(part->change == expected, "a region's change");
    }

    // Loose: each run lies on unheld bytes that all differ, between bytes that are held or the
    // same; every unheld byte that differs is in a run.
    const auto differs = [&](std::size_t i) { return old_image.buffer[i] != new_image.buffer[i]; };
    const part_difference* loose = find_part(comparison, part_kind::loose, region_count);
    std::uint64_t positions = 0;
    bool any = false;
    std::size_t next = 0; // the first run that may hold the byte at hand
    for (std::size_t i = 0; i < image_size; ++i) {
        if (held[i]) {
            continue;
        }
        ++positions;
        while (loose != nullptr && next < loose->runs.size() &&
               loose->runs[next].offset + loose->runs[next].length <= i) {
            ++next;
        }
        const bool held_by_run = loose != nullptr && next < loose->runs.size() && loose->runs[next].offset <= i;
        check(held_by_run == differs(i), "a loose run holds exactly the unheld bytes that differ");
        any = any || differs(i);
    }
    check((loose == nullptr) == !any, "loose is listed exactly when it differs");
    if (loose != nullptr) {
        check(loose->old_length == positions && loose->new_length == positions, "the loose positions");
        check(loose->runs.size() == loose->run_count, "every loose run is kept");
        std::uint64_t total = 0;
        for (const difference_run& run : loose->runs) {
            const auto from = static_cast<std::size_t>(run.offset);
            const auto to = static_cast<std::size_t>(run.offset + run.length);
            for (std::size_t i = from; i < to; ++i) {
                check(!held[i], "a loose run spans no held byte");
            }
            check(from == 0 || held[from - 1] || !differs(from - 1), "a loose run begins a stretch");
            check(to == image_size || held[to] || !differs(to), "a loose run ends a stretch");
            total += run.length;
        }
        check(total == loose->differing_bytes, "the loose runs add up to the differing bytes");
    }

    const auto tail_of = [](const bytes& file) {
        return file.size() > image_size ? bytes(file.begin() + image_size, file.end()) : bytes();
    };
    const bytes old_tail = tail_of(old_file);
    const bytes new_tail = tail_of(new_file);
    const part_difference* tail_part = find_part(comparison, part_kind::tail, region_count);
    check((tail_part == nullptr) == (old_tail == new_tail), "the tail is listed exactly when it differs");
    if (tail_part != nullptr) {
        check_runs(*tail_part, old_tail.data(), old_tail.size(), new_tail.data(), new_tail.size(), image_size);
    }

    const std::string text = comparison_text(comparison, "old", "new", true);
    json_reader::value document;
    check(json_reader::reader(comparison_json(comparison, "old", "new")).read_document(&document),
          "the document parses");
    const json_reader::value* same = document.get("same");
    check(same != nullptr && same->boolean == (old_file == new_file), "same is true exactly for the same files");
    check((text.find("\nthe images are the same\n") != std::string::npos) == (old_file == new_file),
          "the text says so when they are the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8) {
        return 0;
    }
    const fuzz_support::image_pair pair = fuzz_support::pair_of(data, size);
    compare_images(pair.old_file, pair.new_file, pair.block);
    return 0;
}

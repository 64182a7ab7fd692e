#include "comparison.h"

#include "byte_runs.h"
#include "byte_view.h"
#include "disk_image.h"
#include "listing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

run_finder::run_finder(part_difference* part, comparison_limits limits) : part_(part), limits_(limits) {}

void run_finder::add(std::uint64_t offset, std::uint64_t length, bool joins)
{
    part_->differing_bytes += length;
    if (joins && part_->run_count > 0 && last_end_ == offset) {
        last_end_ += length;
        if (part_->run_count <= limits_.kept_runs) {
            part_->runs.back().length = last_end_ - last_start_;
        }
        return;
    }
    ++part_->run_count;
    last_start_ = offset;
    last_end_ = offset + length;
    if (part_->runs.size() < limits_.kept_runs) {
        part_->runs.push_back(difference_run{offset, length});
    }
}

void run_finder::compare(const unsigned char* old_bytes, const unsigned char* new_bytes, std::uint64_t length,
                         std::uint64_t offset)
{
    for (std::uint64_t i = skip_same(old_bytes, new_bytes, 0, length); i < length;
         i = skip_same(old_bytes, new_bytes, i, length)) {
        const std::uint64_t end = skip_different(old_bytes, new_bytes, i, length);
        add(offset + i, end - i, !unmatched_);
        unmatched_ = false;
        i = end;
    }
}

void run_finder::add_unmatched(std::uint64_t offset, std::uint64_t length)
{
    if (length == 0) {
        return;
    }
    add(offset, length, unmatched_);
    unmatched_ = true;
}

namespace {

// The line at at of both sides, whose bytes there lie into bytes after old_bytes and new_bytes,
// of which there are old_count and new_count: as many of them as each side has there.
shown_line line_of(const unsigned char* old_bytes, std::uint64_t old_count, const unsigned char* new_bytes,
                   std::uint64_t new_count, std::uint64_t at, std::uint64_t into)
{
    shown_line kept{at, {}, {}, 0, 0};
    kept.old_count = static_cast<std::size_t>(old_count > into ? std::min<std::uint64_t>(old_count - into, 16) : 0);
    kept.new_count = static_cast<std::size_t>(new_count > into ? std::min<std::uint64_t>(new_count - into, 16) : 0);
    if (kept.old_count > 0) {
        std::memcpy(kept.old_bytes.data(), old_bytes + into, kept.old_count);
    }
    if (kept.new_count > 0) {
        std::memcpy(kept.new_bytes.data(), new_bytes + into, kept.new_count);
    }
    return kept;
}

} // namespace

void run_finder::keep_lines(const unsigned char* old_bytes, std::uint64_t old_count, const unsigned char* new_bytes,
                            std::uint64_t new_count, std::uint64_t from, std::uint64_t to)
{
    if (!limits_.keep_lines) {
        return;
    }
    const std::size_t runs = std::min(part_->runs.size(), shown_runs);
    for (std::size_t r = 0; r < runs; ++r) {
        const difference_run& run = part_->runs[r];
        const std::uint64_t shown_end = run.offset + std::min(run.length, shown_run_bytes);
        std::uint64_t line = std::max({run.offset / dump_line_bytes * dump_line_bytes, kept_line_end_, from});
        for (; line < shown_end && line < to; line += dump_line_bytes) {
            part_->lines.push_back(line_of(old_bytes, old_count, new_bytes, new_count, line, line - from));
            kept_line_end_ = line + dump_line_bytes;
        }
    }
}

namespace {

// Where each region of a listing lies in its buffer, by number, for those valid and inside it.
using region_places = std::array<const region_extent*, region_count>;

region_places find_places(const std::vector<held_extent>& held)
{
    region_places places{};
    for (const held_extent& part : held) {
        if (part.holder == holder_kind::region) {
            places[part.number] = &part.extent;
        }
    }
    return places;
}

part_difference new_part(part_kind kind, std::size_t number)
{
    return part_difference{kind, number, part_change::changed, false, false, 0, 0, 0, 0, 0, 0, {}, {}, {}};
}

// Whether entry k, changed by by, goes on the last group: it follows it, changed alike.
bool joins_last_group(const std::vector<entry_change>& groups, std::size_t k, std::int64_t by)
{
    if (groups.empty()) {
        return false;
    }
    const entry_change& last = groups.back();
    const std::int64_t last_by = std::int64_t{last.new_value} - last.old_value;
    return last.last + 1 == k && last_by == by;
}

// The table's entries that differ between the two images, in groups of neighbours that changed
// by the same amount.
std::vector<entry_change> changed_entries(image_view old_image, image_view new_image)
{
    std::vector<entry_change> groups;
    for (std::size_t k = 0; k < region_table_entries; ++k) {
        const std::size_t at = region_table_offset + k * region_table_entry_size;
        const std::int32_t old_value = read_be32(old_image.bytes + at);
        const std::int32_t new_value = read_be32(new_image.bytes + at);
        if (old_value == new_value) {
            continue;
        }
        // In 64 bits, where the difference of any two entries fits.
        const std::int64_t by = std::int64_t{new_value} - old_value;
        if (joins_last_group(groups, k, by)) {
            groups.back().last = k;
        } else {
            groups.push_back(entry_change{k, k, old_value, new_value});
        }
    }
    return groups;
}

// Compares a part that lies in both buffers, old_length bytes at old_start and new_length at
// new_start; appends it when it differs.
void compare_part(part_difference part, image_view old_image, image_view new_image, comparison_limits limits,
                  image_comparison* comparison)
{
    const unsigned char* old_bytes = old_image.bytes + part.old_start;
    const unsigned char* new_bytes = new_image.bytes + part.new_start;
    const std::uint64_t common = std::min(part.old_length, part.new_length);
    run_finder finder(&part, limits);
    finder.compare(old_bytes, new_bytes, common, 0);
    finder.add_unmatched(common, std::max(part.old_length, part.new_length) - common);
    if (part.run_count == 0) {
        if (part.old_start == part.new_start) {
            return;
        }
        part.change = part_change::moved;
    }
    finder.keep_lines(old_bytes, part.old_length, new_bytes, part.new_length, 0,
                      std::max(part.old_length, part.new_length));
    comparison->parts.push_back(std::move(part));
}

// Appends region k's part when it differs: k is valid on one side at least, where old and new
// say it lies (nullptr on a side where it is not).
void compare_region(std::size_t k, const region_extent* old_place, const region_extent* new_place, image_view old_image,
                    image_view new_image, comparison_limits limits, image_comparison* comparison)
{
    part_difference part = new_part(part_kind::region, k);
    part.has_old = old_place != nullptr;
    part.has_new = new_place != nullptr;
    if (part.has_old) {
        part.old_start = old_place->offset;
        part.old_length = old_place->length;
    }
    if (part.has_new) {
        part.new_start = new_place->offset;
        part.new_length = new_place->length;
    }
    if (part.has_old && part.has_new) {
        compare_part(std::move(part), old_image, new_image, limits, comparison);
        return;
    }
    // A region on one side only is one run: the whole of it.
    part.change = part.has_new ? part_change::added : part_change::removed;
    run_finder finder(&part, limits);
    const std::uint64_t length = part.has_new ? part.new_length : part.old_length;
    finder.add_unmatched(0, length);
    finder.keep_lines(old_image.bytes + part.old_start, part.old_length, new_image.bytes + part.new_start,
                      part.new_length, 0, length);
    comparison->parts.push_back(std::move(part));
}

} // namespace

void compare_buffers(image_view old_image, const image_listing& old_listing, image_view new_image,
                     const image_listing& new_listing, comparison_limits limits, image_comparison* comparison)
{
    const auto fixed = [&](part_kind kind, std::size_t start, std::size_t length) {
        part_difference part = new_part(kind, region_count);
        part.has_old = part.has_new = true;
        part.old_start = part.new_start = start;
        part.old_length = part.new_length = length;
        compare_part(std::move(part), old_image, new_image, limits, comparison);
    };
    fixed(part_kind::main_region, main_region_offset, main_region_size);
    fixed(part_kind::table, region_table_offset, region_table_entries * region_table_entry_size);
    if (!comparison->parts.empty() && comparison->parts.back().kind == part_kind::table) {
        comparison->parts.back().entries = changed_entries(old_image, new_image);
    }

    const std::vector<held_extent> old_held = listing_extents(old_listing);
    const std::vector<held_extent> new_held = listing_extents(new_listing);
    const region_places old_places = find_places(old_held);
    const region_places new_places = find_places(new_held);
    for (std::size_t k = 0; k < region_count; ++k) {
        if (old_places[k] != nullptr || new_places[k] != nullptr) {
            compare_region(k, old_places[k], new_places[k], old_image, new_image, limits, comparison);
        }
    }

    // What either image's parts hold: the loose bytes lie between.
    std::vector<held_extent> held;
    held.reserve(old_held.size() + new_held.size());
    held.insert(held.end(), old_held.begin(), old_held.end());
    held.insert(held.end(), new_held.begin(), new_held.end());

    // Loose: each gap between the held extents in turn. A run goes on only from where the last
    // one ended, so none reaches over the held bytes between two gaps.
    part_difference loose = new_part(part_kind::loose, region_count);
    run_finder finder(&loose, limits);
    std::uint64_t positions = 0;
    const std::vector<byte_run> gaps = find_gaps(std::move(held));
    for (const byte_run& gap : gaps) {
        finder.compare(old_image.bytes + gap.start, new_image.bytes + gap.start, gap.end - gap.start, gap.start);
        positions += gap.end - gap.start;
    }
    if (loose.run_count > 0) {
        loose.old_length = loose.new_length = positions;
        finder.keep_lines(old_image.bytes, image_size, new_image.bytes, image_size, 0, image_size);
        comparison->parts.push_back(std::move(loose));
    }
}

tail_comparison::tail_comparison(comparison_limits limits)
    : part_(new_part(part_kind::tail, region_count)), finder_(&part_, limits)
{
}

void tail_comparison::take_blocks(const unsigned char* old_block, std::size_t old_count, const unsigned char* new_block,
                                  std::size_t new_count)
{
    // Both tails have come as far as the shorter: what is past it in this block is unmatched.
    const std::uint64_t at = image_size + lone_position();
    const std::size_t common = std::min(old_count, new_count);
    if (old_seen() == new_seen()) {
        finder_.compare(old_block, new_block, common, at);
        finder_.add_unmatched(at + common, std::max(old_count, new_count) - common);
    } else {
        finder_.add_unmatched(at, std::max(old_count, new_count));
    }
    finder_.keep_lines(old_block, old_count, new_block, new_count, at, at + std::max(old_count, new_count));
}

void tail_comparison::take_common_hole(std::uint64_t /*length*/) {}

void tail_comparison::take_lone_hole(bool in_old, std::uint64_t length)
{
    // No run shows more than its first shown_run_bytes, and the hole's bytes are its run's.
    static const std::array<unsigned char, shown_run_bytes> zeros{};
    const std::uint64_t at = image_size + lone_position();
    finder_.add_unmatched(at, length);
    const std::uint64_t shown = std::min<std::uint64_t>(length, zeros.size());
    finder_.keep_lines(zeros.data(), in_old ? shown : 0, zeros.data(), in_old ? 0 : shown, at, at + shown);
}

void tail_comparison::finish(std::size_t old_loaded, std::size_t new_loaded, image_comparison* comparison)
{
    comparison->old_length = old_loaded + old_seen();
    comparison->new_length = new_loaded + new_seen();
    if (part_.run_count == 0) {
        return;
    }
    part_.has_old = old_seen() > 0;
    part_.has_new = new_seen() > 0;
    part_.old_start = part_.new_start = image_size;
    part_.old_length = old_seen();
    part_.new_length = new_seen();
    comparison->parts.push_back(std::move(part_));
}

namespace {

// Passes over the hole that the one tail that has not ended holds from where it stands, as far
// as a whole line of the dump goes; returns whether it could move past it.
tail_outcome skip_lone_hole(tail_source* old_tail, tail_source* new_tail, tail_walk* tail)
{
    tail_source* const lone = old_tail != nullptr ? old_tail : new_tail;
    const std::uint64_t at = image_size + tail->lone_position();
    const std::uint64_t skipped = (lone->next_data(at) - at) / 16 * 16;
    if (skipped == 0) {
        return tail_outcome::compared;
    }
    if (!lone->skip_to(at + skipped)) {
        return old_tail != nullptr ? tail_outcome::old_not_read : tail_outcome::new_not_read;
    }
    tail->pass_lone_hole(old_tail != nullptr, skipped);
    return tail_outcome::compared;
}

// Passes over the holes that both tails hold from where they stand, or that one holds past the
// other's end, as far as a whole line of the dump goes; returns which tail could not move past
// it. A hole in one tail against the other's data is compared as zeros.
tail_outcome skip_holes(tail_source* old_tail, tail_source* new_tail, tail_walk* tail)
{
    if (old_tail == nullptr || new_tail == nullptr) {
        return skip_lone_hole(old_tail, new_tail, tail);
    }
    const std::uint64_t at = image_size + tail->position();
    const std::uint64_t data = std::min(old_tail->next_data(at), new_tail->next_data(at));
    const std::uint64_t skipped = (data - at) / 16 * 16;
    if (skipped == 0) {
        return tail_outcome::compared;
    }
    if (!old_tail->skip_to(at + skipped)) {
        return tail_outcome::old_not_read;
    }
    if (!new_tail->skip_to(at + skipped)) {
        return tail_outcome::new_not_read;
    }
    tail->skip(skipped);
    return tail_outcome::compared;
}

// Reads the next block of a tail, none of one that has ended (nullptr); returns false when reading
// failed.
bool read_block(tail_source* tail, unsigned char* block, std::size_t* count)
{
    bool failed = false;
    *count = tail != nullptr ? tail->read(block, tail_block, &failed) : 0;
    return !failed;
}

} // namespace

tail_outcome compare_tails(tail_source* old_tail, tail_source* new_tail, unsigned char* blocks, tail_walk* tail)
{
    unsigned char* const old_block = blocks;
    unsigned char* const new_block = blocks + tail_block;
    while (old_tail != nullptr || new_tail != nullptr) {
        if (const tail_outcome skipped = skip_holes(old_tail, new_tail, tail); skipped != tail_outcome::compared) {
            return skipped;
        }
        std::size_t old_count = 0;
        std::size_t new_count = 0;
        if (!read_block(old_tail, old_block, &old_count)) {
            return tail_outcome::old_not_read;
        }
        if (!read_block(new_tail, new_block, &new_count)) {
            return tail_outcome::new_not_read;
        }
        tail->compare(old_block, old_count, new_block, new_count);
        // A tail that gave less than a block has ended.
        old_tail = old_count == tail_block ? old_tail : nullptr;
        new_tail = new_count == tail_block ? new_tail : nullptr;
    }
    return tail_outcome::compared;
}

bool images_same(const image_comparison& comparison)
{
    return comparison.parts.empty() && comparison.old_length == comparison.new_length;
}

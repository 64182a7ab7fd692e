#include "packing.h"

#include "disk_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

std::size_t common_alignment(std::size_t alignment, std::int64_t value)
{
    // The low bits of a two's complement number are those of its magnitude.
    const auto bits = static_cast<std::uint64_t>(value);
    while (alignment > 1 && (bits & (alignment - 1)) != 0) {
        alignment >>= 1U;
    }
    return alignment;
}

std::uint64_t padded_length(std::uint64_t length, std::size_t alignment)
{
    const std::uint64_t rest = length % alignment;
    if (rest == 0) {
        return length;
    }
    const std::uint64_t padding = alignment - rest;
    return length <= UINT64_MAX - padding ? length + padding : UINT64_MAX;
}

std::int64_t span_room_end(std::int64_t start)
{
    constexpr auto table = static_cast<std::int64_t>(region_table_offset);
    return start < table ? table : static_cast<std::int64_t>(image_size);
}

namespace {

// True when the extent shares a byte with the region table or the main region.
bool overlaps_table_or_main_region(const region_extent& extent)
{
    return extent.offset < main_region_offset + main_region_size && extent.offset + extent.length > region_table_offset;
}

std::int32_t entry(image_view image, std::size_t k)
{
    return read_be32(image.bytes + region_table_offset + k * region_table_entry_size);
}

// Zero bytes to compare the buffer with a block at a time, which is many times faster than a
// byte at a time over a megabyte of zeros.
constexpr std::array<unsigned char, 4096> zero_block{};

// Returns the offset of the first non-zero byte of image from from up to to, or to.
std::size_t first_non_zero(image_view image, std::size_t from, std::size_t to)
{
    while (to - from >= zero_block.size() &&
           std::memcmp(image.bytes + from, zero_block.data(), zero_block.size()) == 0) {
        from += zero_block.size();
    }
    while (from < to && image.bytes[from] == 0) {
        ++from;
    }
    return from;
}

// Bytes the span may hold from its start: none when the start lies outside its room.
std::uint64_t span_capacity(const region_span& span)
{
    return span.start >= 0 && span.start <= span.room_end ? static_cast<std::uint64_t>(span.room_end - span.start) : 0;
}

} // namespace

bool find_region_span(image_view image, region_span* span, std::size_t* out_of_range)
{
    span->valid.fill(false);
    span->overlapping = region_count;
    span->alignment = common_alignment(max_region_alignment, entry(image, 0));
    span->table_end = region_count;
    for (std::size_t k = 0; k < region_count; ++k) {
        const region r = region_bounds(image, k);
        const region_state state = classify_region(r.start, r.end);
        if (state == region_state::end_of_table) {
            span->table_end = k;
            break;
        }
        if (state == region_state::empty) {
            continue;
        }
        region_extent extent{};
        if (!find_region_extent(r, &extent)) {
            *out_of_range = k;
            return false;
        }
        span->valid[k] = true;
        span->alignment = common_alignment(span->alignment, static_cast<std::int64_t>(extent.length));
        if (span->overlapping == region_count && overlaps_table_or_main_region(extent)) {
            span->overlapping = k;
        }
    }
    span->start = entry(image, 0);
    span->end = entry(image, span->table_end);
    span->next_entry = span->table_end < region_count ? entry(image, span->table_end + 1) : 0;
    span->room_end = span_room_end(span->start);

    // Read now: the new regions' bytes go straight to their place and may cover these.
    span->first_data = span->room_end;
    if (span->end >= 0 && span->end < span->room_end) {
        span->first_data = static_cast<std::int64_t>(
            first_non_zero(image, static_cast<std::size_t>(span->end), static_cast<std::size_t>(span->room_end)));
    }
    return true;
}

bool operator==(const wide_length& a, const wide_length& b)
{
    return a.high == b.high && a.low == b.low;
}

bool operator!=(const wide_length& a, const wide_length& b)
{
    return !(a == b);
}

std::string decimal_text(const wide_length& length)
{
    if (length.high == 0) {
        return std::to_string(length.low);
    }
    // Long division by ten, a 32-bit digit of the number at a time, most significant first.
    std::array<std::uint64_t, 4> digits = {length.high >> 32U, length.high & 0xFFFFFFFFU, length.low >> 32U,
                                           length.low & 0xFFFFFFFFU};
    std::string text;
    while (std::any_of(digits.begin(), digits.end(), [](std::uint64_t d) { return d != 0; })) {
        std::uint64_t rest = 0;
        for (std::uint64_t& digit : digits) {
            const std::uint64_t value = rest << 32U | digit;
            digit = value / 10;
            rest = value % 10;
        }
        text += static_cast<char>('0' + rest);
    }
    std::reverse(text.begin(), text.end());
    return text;
}

namespace {

wide_length add(wide_length sum, std::uint64_t value)
{
    sum.low += value;
    if (sum.low < value) {
        ++sum.high;
    }
    return sum;
}

} // namespace

span_slot next_span_slot(image_buffer image, const region_span& span, const wide_length& placed)
{
    const std::uint64_t capacity = span_capacity(span);
    if (placed.high > 0 || placed.low >= capacity) {
        return span_slot{nullptr, 0};
    }
    return span_slot{image.bytes + span.start + placed.low, static_cast<std::size_t>(capacity - placed.low)};
}

wide_length add_region_length(const region_span& span, const wide_length& placed, std::uint64_t length)
{
    // The padding is added on its own, as length plus it may not fit in 64 bits.
    const std::uint64_t rest = length % span.alignment;
    return add(add(placed, length), rest == 0 ? 0 : span.alignment - rest);
}

namespace {

// The longest new span that grows over no data: up to the first non-zero byte after it, or
// without a limit when there is none in its room. Compared as offsets from the start, so that
// nothing is added to a length without bound.
std::uint64_t data_limit(const region_span& span)
{
    const std::int64_t old_length = std::int64_t{span.end} - span.start;
    const std::int64_t data = span.first_data - span.start;
    if (span.first_data >= span.room_end || old_length < 0 || data < old_length) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(data);
}

// The shortest new span whose end still lies above entry table_end + 1, so that the table ends
// where it ended: 0 when it ends after all regions, or that entry lies below the start.
std::uint64_t table_end_minimum(const region_span& span)
{
    if (span.table_end == region_count) {
        return 0;
    }
    const std::int64_t next = std::int64_t{span.next_entry} - span.start;
    return next < 0 ? 0 : static_cast<std::uint64_t>(next) + 1;
}

} // namespace

wide_length span_excess(const region_span& span, const wide_length& new_length)
{
    const std::uint64_t capacity = span_capacity(span);
    if (new_length.high == 0 && new_length.low <= capacity) {
        return wide_length{0, 0};
    }
    // new_length - capacity, borrowing from the high half when the low one is smaller.
    return wide_length{new_length.high - (new_length.low < capacity ? 1 : 0), new_length.low - capacity};
}

bool find_overwritten_data(const region_span& span, std::uint64_t new_length, std::size_t* offset)
{
    if (new_length <= data_limit(span)) {
        return false;
    }
    *offset = static_cast<std::size_t>(span.first_data);
    return true;
}

bool keeps_table_end(const region_span& span, std::uint64_t new_length)
{
    return new_length >= table_end_minimum(span);
}

span_bounds find_span_bounds(const region_span& span)
{
    return span_bounds{table_end_minimum(span), std::min(span_capacity(span), data_limit(span))};
}

void rewrite_span(image_buffer image, const region_span& span, const std::array<std::uint64_t, region_count>& lengths)
{
    std::int64_t at = span.start;
    for (std::size_t k = 0; k < span.table_end; ++k) {
        if (span.valid[k]) {
            const auto padded = static_cast<std::int64_t>(padded_length(lengths[k], span.alignment));
            const auto length = static_cast<std::size_t>(lengths[k]);
            std::memset(image.bytes + at + length, 0, static_cast<std::size_t>(padded) - length);
            at += padded;
        }
        write_be32(image.bytes + region_table_offset + (k + 1) * region_table_entry_size,
                   static_cast<std::int32_t>(at));
    }
    if (at < span.end) {
        std::memset(image.bytes + at, 0, static_cast<std::size_t>(span.end - at));
    }
}

std::size_t packed_length(image_view image, std::size_t file_length)
{
    std::size_t length = image_size;
    while (length - file_length >= zero_block.size() &&
           std::memcmp(image.bytes + length - zero_block.size(), zero_block.data(), zero_block.size()) == 0) {
        length -= zero_block.size();
    }
    while (length > file_length && image.bytes[length - 1] == 0) {
        --length;
    }
    return length;
}

span_verdict check_new_span(const region_span& span, const wide_length& new_length)
{
    if (span.overlapping < region_count) {
        return {span_refusal::overlaps, {0, span.overlapping}};
    }
    if (const wide_length excess = span_excess(span, new_length); excess != wide_length{0, 0}) {
        return {span_refusal::excess, excess};
    }
    // The span fits its room, which is less than image_size bytes: its length is new_length.low.
    if (std::size_t data = 0; find_overwritten_data(span, new_length.low, &data)) {
        return {span_refusal::overwrite, {0, data}};
    }
    if (!keeps_table_end(span, new_length.low)) {
        return {span_refusal::table_end, {0, span.table_end}};
    }
    return {span_refusal::none, {0, 0}};
}

// Unit tests of packing: the rules by which changed files lay out a new span (the alignment,
// padding, the room, the growth and the table's end, the bounds a listing gives, the new
// length past 64 bits, the rewritten entries and the packed length), and the pack itself over
// files held in memory, each check at its turn.

#include "disk_image.h"
#include "image_builder.h"
#include "image_format.h"
#include "pack.h"
#include "packing.h"
#include "placed_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Shows a length in a failed expectation as its number.
void PrintTo(const wide_length& length, std::ostream* os)
{
    *os << decimal_text(length);
}

namespace {

TEST(CommonAlignment, IsTheLargestPowerOfTwoThatDividesBoth)
{
    struct row {
        std::size_t alignment;
        std::int64_t value;
        std::size_t common;
    };
    const row rows[] = {
        {1024, 0, 1024},       // zero is a multiple of anything
        {1024, 0xC800, 1024},  // 50 blocks of 1,024 bytes
        {1024, 0x10000, 1024}, // never wider than it was
        {1024, 0x300, 256},
        {1024, 0x2E, 2},
        {1024, 0x3F01, 1}, // an odd size packs byte by byte
        {256, 0x400, 256},
        {4, 0x2E, 2},
        {1, 0, 1},
        {1024, -0x400, 1024}, // a negative entry 0 by its low bits
        {1024, -6, 2},
        {1024, INT32_MIN, 1024},
    };
    for (const row& r : rows) {
        EXPECT_EQ(common_alignment(r.alignment, r.value), r.common) << r.alignment << " and " << r.value;
    }
}

TEST(PaddedLength, RoundsUpToTheAlignment)
{
    struct row {
        std::uint64_t length;
        std::size_t alignment;
        std::uint64_t padded;
    };
    const row rows[] = {
        {0, 1024, 0}, // an emptied region stays empty
        {1, 1024, 1024},
        {1023, 1024, 1024},
        {1024, 1024, 1024},
        {1025, 1024, 2048},
        {0x2E, 2, 0x2E},
        {0x2F, 2, 0x30},
        {0x2F, 1, 0x2F},
        {UINT64_MAX - 1023, 1024, UINT64_MAX - 1023},
        {UINT64_MAX - 1022, 1024, UINT64_MAX}, // does not wrap around to a small length
        {UINT64_MAX, 2, UINT64_MAX},
    };
    for (const row& r : rows) {
        EXPECT_EQ(padded_length(r.length, r.alignment), r.padded) << r.length << " to " << r.alignment;
    }
}

TEST(SpanRoomEnd, IsTheTableBelowItAndTheBufferEndAbove)
{
    struct row {
        std::int64_t start;
        std::int64_t room_end;
    };
    const row rows[] = {
        {0, 0x2C00},        {0x100, 0x2C00},    {0x2BFF, 0x2C00},     {-4, 0x2C00},
        {0x2C00, 0x140000}, {0xC800, 0x140000}, {0x140000, 0x140000}, {INT32_MAX, 0x140000},
    };
    for (const row& r : rows) {
        EXPECT_EQ(span_room_end(r.start), r.room_end) << std::hex << r.start;
    }
}

// An image of one table and some bytes: the entries from entry 0, the rest of the table zero,
// and one byte of data at each of the offsets given.
void place_span_image(const std::vector<std::uint32_t>& entries, const std::vector<std::size_t>& data = {})
{
    place_table(entries);
    for (const std::size_t at : data) {
        placed_bytes[at] = 0x5A;
    }
}

// The numbers of the valid regions in a span.
std::vector<std::size_t> valid_regions(const region_span& span)
{
    std::vector<std::size_t> numbers;
    for (std::size_t k = 0; k < span.valid.size(); ++k) {
        if (span.valid[k]) {
            numbers.push_back(k);
        }
    }
    return numbers;
}

TEST(FindRegionSpan, ReadsWhereTheSpanLiesAndWhatBoundsIt)
{
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        std::vector<std::size_t> data;
        std::size_t table_end;
        std::int32_t start;
        std::int32_t end;
        std::int32_t next_entry;
        std::vector<std::size_t> valid;
        std::size_t overlapping;
        std::size_t alignment;
        std::int64_t room_end;
        std::int64_t first_data;
    };
    std::vector<std::uint32_t> rising;
    for (std::uint32_t k = 0; k < 256; ++k) {
        rising.push_back(0xC800 + k * 0x1000);
    }
    const std::vector<row> rows = {
        {"blocks above the main region, ended by a zero entry",
         {0xC800, 0xD000, 0xD000, 0xE000},
         {0xF000},
         3,
         0xC800,
         0xE000,
         0,
         {0, 2},
         255,
         1024,
         0x140000,
         0xF000},
        {"byte-sized regions below the table, data just after them",
         {0x100, 0x12E, 0x200},
         {0x200, 0x2BFF},
         2,
         0x100,
         0x200,
         0,
         {0, 1},
         255,
         2,
         0x2C00,
         0x200},
        {"below the table, nothing after the span: the table's bytes are not data",
         {0x400, 0x800},
         {},
         1,
         0x400,
         0x800,
         0,
         {0},
         255,
         1024,
         0x2C00,
         0x2C00},
        {"an odd entry 0 packs byte by byte",
         {0xC801, 0xD001},
         {},
         1,
         0xC801,
         0xD001,
         0,
         {0},
         255,
         1,
         0x140000,
         0x140000},
        {"a table that ends below its start",
         {0xD000, 0xC800},
         {},
         0,
         0xD000,
         0xD000,
         0xC800,
         {},
         255,
         1024,
         0x140000,
         0x140000},
        {"all 255 regions: no next entry",
         rising,
         {},
         255,
         0xC800,
         0xC800 + 255 * 0x1000,
         0,
         {},
         255,
         1024,
         0x140000,
         0x140000},
        {"a span up to the end of the buffer",
         {0x13F000, 0x140000},
         {},
         1,
         0x13F000,
         0x140000,
         0,
         {0},
         255,
         1024,
         0x140000,
         0x140000},
        {"a region over the table", {0x2000, 0x2C01, 0x3000}, {}, 2, 0x2000, 0x3000, 0, {0, 1}, 0, 1, 0x2C00, 0x2C00},
        {"the lowest of the regions over the table and the main region",
         {0x2000, 0x2400, 0x3000, 0xD000},
         {},
         3,
         0x2000,
         0xD000,
         0,
         {0, 1, 2},
         1,
         1024,
         0x2C00,
         0x2C00},
        {"a region over the main region alone",
         {0xC000, 0xC801},
         {},
         1,
         0xC000,
         0xC801,
         0,
         {0},
         0,
         1,
         0x140000,
         0x140000},
        {"a region that ends where the table begins does not overlap it",
         {0x2800, 0x2C00},
         {},
         1,
         0x2800,
         0x2C00,
         0,
         {0},
         255,
         1024,
         0x2C00,
         0x2C00},
    };
    for (const row& r : rows) {
        place_span_image(r.entries, r.data);
        region_span span{};
        std::size_t out_of_range = 7;
        ASSERT_TRUE(find_region_span(placed(), &span, &out_of_range)) << r.what;
        EXPECT_EQ(out_of_range, 7U) << r.what;
        EXPECT_EQ(span.table_end, r.table_end) << r.what;
        EXPECT_EQ(span.start, r.start) << r.what;
        EXPECT_EQ(span.end, r.end) << r.what;
        if (r.table_end < 255) {
            EXPECT_EQ(span.next_entry, r.next_entry) << r.what;
        }
        if (r.table_end == 255) {
            // Every region of the rising table is valid.
            EXPECT_EQ(valid_regions(span).size(), 255U) << r.what;
        } else {
            EXPECT_EQ(valid_regions(span), r.valid) << r.what;
        }
        EXPECT_EQ(span.overlapping, r.overlapping) << r.what;
        EXPECT_EQ(span.alignment, r.alignment) << r.what;
        EXPECT_EQ(span.room_end, r.room_end) << r.what;
        EXPECT_EQ(span.first_data, r.first_data) << r.what;
    }
}

TEST(FindRegionSpan, NamesTheLowestRegionOutsideTheBuffer)
{
    struct row {
        std::vector<std::uint32_t> entries;
        std::size_t out_of_range;
    };
    const row rows[] = {
        {{0xFFFFFF00, 0x10}, 0},
        {{0xC800, 0xD000, 0x140001}, 1},            // one byte past the buffer
        {{0x100, 0x100, 0x100, 0x80000000 - 1}, 2}, // after two empty regions
        {{0x80000000, 0x7FFFFFFF}, 0},
    };
    for (const row& r : rows) {
        place_span_image(r.entries);
        region_span span{};
        std::size_t out_of_range = 300;
        EXPECT_FALSE(find_region_span(placed(), &span, &out_of_range));
        EXPECT_EQ(out_of_range, r.out_of_range);
    }
}

TEST(SpanChecks, RoomGrowthAndTheTablesEnd)
{
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        std::vector<std::size_t> data;
        wide_length new_length;
        wide_length excess;
        bool overwrites;
        std::size_t data_at;
        bool keeps_end;
    };
    const std::vector<row> rows = {
        {"unchanged", {0xC800, 0xD000, 0xE000, 0xC800}, {0xE000}, {0, 0x1800}, {0, 0}, false, 0, true},
        {"shrunk to nothing: the table's end stays below",
         {0xC800, 0xD000, 0xC000},
         {},
         {0, 0},
         {0, 0},
         false,
         0,
         true},
        {"grown up to the data after it", {0xC800, 0xD000, 0x100}, {0xE000}, {0, 0x1800}, {0, 0}, false, 0, true},
        {"grown over the data by one byte", {0xC800, 0xD000, 0x100}, {0xE000}, {0, 0x1801}, {0, 0}, true, 0xE000, true},
        {"grown over the first of two bytes of data",
         {0xC800, 0xD000, 0x100},
         {0xF000, 0xE400},
         {0, 0x4000},
         {0, 0},
         true,
         0xE400,
         true},
        {"fills the buffer exactly", {0xC800, 0xD000, 0x100}, {}, {0, 0x140000 - 0xC800}, {0, 0}, false, 0, true},
        {"one byte more than the buffer",
         {0xC800, 0xD000, 0x100},
         {},
         {0, 0x140000 - 0xC800 + 1},
         {0, 1},
         false,
         0,
         true},
        {"far more than the buffer",
         {0xC800, 0xD000, 0x100},
         {},
         {0, UINT64_MAX},
         {0, UINT64_MAX - (0x140000 - 0xC800)},
         false,
         0,
         true},
        // 2^64 + 5 bytes: the low half alone is smaller than the room.
        {"past 64 bits", {0xC800, 0xD000, 0x100}, {}, {1, 5}, {0, 0xFFFFFFFFFFECC805}, false, 0, true},
        {"past 64 bits, 2^64 beyond the room", {0xC800, 0xD000, 0x100}, {}, {1, 0x133800}, {1, 0}, false, 0, true},
        {"fills the room below the table exactly", {0x400, 0x800, 0x100}, {}, {0, 0x2800}, {0, 0}, false, 0, true},
        {"runs into the table by 0x400 bytes", {0x400, 0x800, 0x100}, {}, {0, 0x2C00}, {0, 0x400}, false, 0, true},
        {"the next entry would lie at the new end", {0xC800, 0xD000, 0xC900}, {}, {0, 0x100}, {0, 0}, false, 0, false},
        {"the next entry would lie just below the new end",
         {0xC800, 0xD000, 0xC900},
         {},
         {0, 0x101},
         {0, 0},
         false,
         0,
         true},
        {"a next entry below the start never stops the end",
         {0xC800, 0xD000, 0x100},
         {},
         {0, 0},
         {0, 0},
         false,
         0,
         true},
        {"a negative next entry", {0xC800, 0xD000, 0xFFFFFFFF}, {}, {0, 0}, {0, 0}, false, 0, true},
    };
    for (const row& r : rows) {
        place_span_image(r.entries, r.data);
        region_span span{};
        std::size_t out_of_range = 0;
        ASSERT_TRUE(find_region_span(placed(), &span, &out_of_range)) << r.what;
        EXPECT_EQ(span_excess(span, r.new_length), r.excess) << r.what;
        if (r.excess != wide_length{0, 0}) {
            continue; // the other checks are for spans that fit
        }
        std::size_t at = 7;
        EXPECT_EQ(find_overwritten_data(span, r.new_length.low, &at), r.overwrites) << r.what;
        EXPECT_EQ(at, r.overwrites ? r.data_at : 7U) << r.what;
        EXPECT_EQ(keeps_table_end(span, r.new_length.low), r.keeps_end) << r.what;
    }
}

// The bounds that a listing shows, held against the checks themselves: every length from min to
// max passes all three, min - 1 loses the table's end and max + 1 runs past the room or over data.
TEST(SpanBounds, AreExactlyWhereTheChecksBeginToRefuse)
{
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        std::vector<std::size_t> data;
        std::uint64_t min;
        std::uint64_t max;
    };
    const std::vector<row> rows = {
        {"above the main region, nothing after it", {0xC800, 0xD000, 0x100}, {}, 0, 0x140000 - 0xC800},
        {"below the table", {0x400, 0x800, 0x100}, {}, 0, 0x2800},
        {"data after the span", {0xC800, 0xD000, 0x100}, {0xE400}, 0, 0x1C00},
        {"data right at the span's end", {0xC800, 0xD000, 0x100}, {0xD000}, 0, 0x800},
        {"the next entry above the start", {0xC800, 0xD000, 0xC900}, {}, 0x101, 0x140000 - 0xC800},
        {"the next entry at the start", {0xC800, 0xD000, 0xC800}, {}, 1, 0x140000 - 0xC800},
        {"the next entry below the start", {0xC800, 0xD000, 0xC7FF}, {}, 0, 0x140000 - 0xC800},
        {"both bounds", {0x400, 0x800, 0x700}, {0x1000}, 0x301, 0xC00},
        {"the table ends at region fe",
         [] {
             std::vector<std::uint32_t> entries(255, 0xD000);
             entries[0] = 0xC800;
             entries.push_back(0xCC00);
             return entries;
         }(),
         {},
         0x401,
         0x140000 - 0xC800},
        {"an empty span at offset 0 before data", {0x0, 0x0, 0x0}, {0x10}, 0, 0x10},
        {"an empty span past the buffer", {0x7FFFFFFF, 0x7FFFFFFF, 0x0}, {}, 0, 0},
    };
    for (const row& r : rows) {
        place_span_image(r.entries, r.data);
        region_span span{};
        std::size_t out_of_range = 0;
        ASSERT_TRUE(find_region_span(placed(), &span, &out_of_range)) << r.what;
        const span_bounds bounds = find_span_bounds(span);
        EXPECT_EQ(bounds.min, r.min) << r.what;
        EXPECT_EQ(bounds.max, r.max) << r.what;
        const auto passes = [&span](std::uint64_t length) {
            std::size_t at = 0;
            const bool fits = span_excess(span, {0, length}) == wide_length{0, 0};
            return fits && !find_overwritten_data(span, length, &at) && keeps_table_end(span, length);
        };
        if (r.min > 0) {
            EXPECT_FALSE(keeps_table_end(span, r.min - 1)) << r.what;
        }
        EXPECT_TRUE(passes(r.min)) << r.what;
        EXPECT_TRUE(passes(r.max)) << r.what;
        std::size_t at = 0;
        const bool refused =
            span_excess(span, {0, r.max + 1}) != wide_length{0, 0} || find_overwritten_data(span, r.max + 1, &at);
        EXPECT_TRUE(refused) << r.what;
    }
}

TEST(SpanChecks, AnImageWithoutValidRegionsNeverRefuses)
{
    // All entries equal: the span is empty wherever it lies, even outside the buffer.
    for (const std::uint32_t at : {0x0U, 0x2E00U, 0x140000U, 0x7FFFFFFFU, 0x80000000U}) {
        place_table(std::vector<std::uint32_t>(256, at));
        region_span span{};
        std::size_t out_of_range = 0;
        ASSERT_TRUE(find_region_span(placed(), &span, &out_of_range)) << at;
        EXPECT_EQ(span.table_end, 255U);
        EXPECT_EQ(span.overlapping, 255U);
        EXPECT_EQ(span_excess(span, {0, 0}), (wide_length{0, 0})) << at;
        std::size_t data = 0;
        EXPECT_FALSE(find_overwritten_data(span, 0, &data)) << at;
        EXPECT_TRUE(keeps_table_end(span, 0)) << at;
        // Room for nothing outside the buffer: a span there has no bytes to place.
        EXPECT_EQ(next_span_slot(placed(), span, {0, 0}).room, at == 0         ? 0x2C00U
                                                               : at == 0x2E00U ? 0x140000U - 0x2E00U
                                                                               : 0U)
            << at;
    }
}

TEST(NextSpanSlot, FollowsThePlacedBytesUpToTheRoomsEnd)
{
    place_span_image({0xC800, 0xD000, 0x100});
    region_span span{};
    std::size_t out_of_range = 0;
    ASSERT_TRUE(find_region_span(placed(), &span, &out_of_range));
    struct row {
        wide_length placed;
        std::size_t offset; // 0: no place
        std::size_t room;
    };
    const row rows[] = {
        {{0, 0}, 0xC800, 0x140000 - 0xC800},
        {{0, 0x800}, 0xD000, 0x140000 - 0xD000},
        {{0, 0x140000 - 0xC800 - 1}, 0x13FFFF, 1},
        {{0, 0x140000 - 0xC800}, 0, 0},
        {{0, UINT64_MAX}, 0, 0},
        {{1, 0}, 0, 0}, // 2^64: its low half alone would leave all the room
    };
    for (const row& r : rows) {
        const span_slot slot = next_span_slot(placed(), span, r.placed);
        EXPECT_EQ(slot.place, r.offset == 0 ? nullptr : placed_bytes + r.offset) << decimal_text(r.placed);
        EXPECT_EQ(slot.room, r.room) << decimal_text(r.placed);
    }
}

// The new span's length adds up padded file sizes exactly, past 64 bits: 255 files of the most
// bytes a file system can report, 2^63 - 1, padded to 2^63 each.
TEST(NewSpanLength, AddsPaddedLengthsExactlyPast64Bits)
{
    place_span_image({0xC800, 0xD000, 0x100});
    region_span span{};
    std::size_t out_of_range = 0;
    ASSERT_TRUE(find_region_span(placed(), &span, &out_of_range));
    ASSERT_EQ(span.alignment, 0x400U);
    // After a 3-byte region in a 1,024-byte aligned image, the next one begins 1,024 bytes on.
    EXPECT_EQ(add_region_length(span, {0, 0x400}, 3), (wide_length{0, 0x800}));
    EXPECT_EQ(add_region_length(span, {0, 0x400}, 0), (wide_length{0, 0x400}));
    // The length and its padding each carry into the high half.
    EXPECT_EQ(add_region_length(span, {0, UINT64_MAX - 0x400}, 0x401), (wide_length{1, 0x3FF}));
    EXPECT_EQ(add_region_length(span, {0, 0}, UINT64_MAX - 0x3FE), (wide_length{1, 0}));
    EXPECT_EQ(add_region_length(span, {0, 0x400}, UINT64_MAX), (wide_length{1, 0x400}));

    wide_length total{0, 0};
    for (int k = 0; k < 255; ++k) {
        total = add_region_length(span, total, 0x7FFFFFFFFFFFFFFF);
    }
    EXPECT_EQ(total, (wide_length{127, 0x8000000000000000}));
    EXPECT_EQ(decimal_text(total), "2351959869397967831040");
    const span_verdict verdict = check_new_span(span, total);
    EXPECT_EQ(verdict.refusal, span_refusal::excess);
    EXPECT_EQ(verdict_message(verdict), "regions don't fit: 2351959869397966571520 bytes too many");
}

TEST(NewSpanLength, DecimalText)
{
    const std::pair<wide_length, const char*> rows[] = {
        {{0, 0}, "0"},
        {{0, 7}, "7"},
        {{0, UINT64_MAX}, "18446744073709551615"},
        {{1, 0}, "18446744073709551616"},
        {{1, 9}, "18446744073709551625"},
        {{0xFF, UINT64_MAX}, "4722366482869645213695"},
        {{UINT64_MAX, UINT64_MAX}, "340282366920938463463374607431768211455"},
    };
    for (const auto& [length, text] : rows) {
        EXPECT_EQ(decimal_text(length), text);
    }
}

// The table entries from 0 to last as numbers.
std::vector<std::int32_t> entries_through(std::size_t last)
{
    std::vector<std::int32_t> entries;
    for (std::size_t k = 0; k <= last; ++k) {
        entries.push_back(read_be32(placed_bytes + 0x2C00 + 4 * k));
    }
    return entries;
}

TEST(RewriteSpan, SetsEntriesPadsRegionsAndClearsWhatTheSpanFrees)
{
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        std::vector<std::pair<std::size_t, std::uint64_t>> lengths; // region, new length
        std::vector<std::int32_t> new_entries;                      // entries 0 up to one past the table's end
        std::vector<std::pair<std::size_t, std::size_t>> zeroed;    // offset, length
    };
    const std::vector<row> rows = {
        {"unchanged",
         {0xC800, 0xD000, 0xD000, 0xE000, 0x100},
         {{0, 0x800}, {2, 0x1000}},
         {0xC800, 0xD000, 0xD000, 0xE000, 0x100},
         {}},
        {"the first region grows by a byte: one block more",
         {0xC800, 0xD000, 0xD000, 0xE000, 0x100},
         {{0, 0x801}, {2, 0x1000}},
         {0xC800, 0xD400, 0xD400, 0xE400, 0x100},
         {{0xD001, 0x3FF}}},
        {"the last region shrinks: the freed bytes become zero",
         {0xC800, 0xD000, 0xD000, 0xE000, 0x100},
         {{0, 0x800}, {2, 0x10}},
         {0xC800, 0xD000, 0xD000, 0xD400, 0x100},
         {{0xD010, 0x3F0}, {0xD400, 0xC00}}},
        {"a region emptied",
         {0xC800, 0xD000, 0xE000, 0x100},
         {{0, 0}, {1, 0x1000}},
         {0xC800, 0xC800, 0xD800, 0x100},
         {{0xD800, 0x800}}},
        {"byte-packed regions below the table",
         {0x100, 0x12E, 0x200, 0x0},
         {{0, 0x2F}, {1, 0xD1}},
         {0x100, 0x130, 0x202, 0x0},
         {{0x12F, 1}, {0x201, 1}}},
    };
    for (const row& r : rows) {
        place_span_image(r.entries);
        // Whatever lies in the regions and after them, as bytes the files did not supply.
        std::memset(placed_bytes + 0x100, 0xEE, 0x2B00);
        std::memset(placed_bytes + 0xC800, 0xEE, 0x140000 - 0xC800);
        region_span span{};
        std::size_t out_of_range = 0;
        ASSERT_TRUE(find_region_span(placed(), &span, &out_of_range)) << r.what;
        std::array<std::uint64_t, 255> lengths{};
        for (const auto& [k, length] : r.lengths) {
            lengths[k] = length;
        }
        const std::vector<unsigned char> before(placed_bytes, placed_bytes + 0x140000);
        rewrite_span(placed(), span, lengths);
        EXPECT_EQ(entries_through(r.new_entries.size() - 1), r.new_entries) << r.what;

        std::vector<unsigned char> expected = before;
        for (std::size_t k = 0; k < r.new_entries.size(); ++k) {
            write_be32(expected.data() + 0x2C00 + 4 * k, r.new_entries[k]);
        }
        for (const auto& [offset, length] : r.zeroed) {
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(offset), length, 0);
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), placed_bytes)) << r.what;
    }
}

TEST(PackedLength, KeepsTheFilesLengthUnlessDataLiesBeyondIt)
{
    struct row {
        std::size_t file_length;
        std::vector<std::size_t> data;
        std::size_t length;
    };
    const row rows[] = {
        {0, {}, 0},
        {0x10000, {}, 0x10000},
        {0x10000, {0x100, 0xFFFF}, 0x10000},
        {0x10000, {0x10000}, 0x10001}, // one byte beyond: the image grows by one
        {0x100, {0x3000, 0xC7FF}, 0xC800},
        {0, {0x13FFFF}, 0x140000},
    };
    for (const row& r : rows) {
        std::memset(placed_bytes, 0, sizeof placed_bytes);
        for (const std::size_t at : r.data) {
            placed_bytes[at] = 1;
        }
        EXPECT_EQ(packed_length(placed(), r.file_length), r.length) << r.file_length;
    }
}

// Files for a pack, held in memory, and what the pack asked of them, in order.
class memory_source final : public pack_source {
public:
    std::map<std::size_t, std::vector<unsigned char>> files; // by number, 255 for main.x
    std::set<std::size_t> unreadable;
    std::vector<std::string> asked; // "look 03", "read 03", "read main.x"

    presence look(std::size_t k) override
    {
        asked.push_back("look " + std::string(file_name(k).data()));
        const auto found = files.find(k);
        return found == files.end() ? presence{false, 0} : presence{true, found->second.size()};
    }

    read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) override
    {
        asked.push_back("read " + std::string(file_name(k).data()));
        const auto found = files.find(k);
        if (found == files.end()) {
            return read_outcome::not_opened;
        }
        if (unreadable.count(k) > 0) {
            return read_outcome::not_read;
        }
        *length = found->second.size();
        if (found->second.size() <= room && !found->second.empty()) {
            std::memcpy(place, found->second.data(), found->second.size());
        }
        return read_outcome::read;
    }
};

// The split files of the image in placed_bytes, unchanged, as a source.
void add_split_files(memory_source& source)
{
    const split_plan plan = plan_split(placed());
    for (std::size_t i = 0; i < plan.file_count; ++i) {
        const region_extent extent = plan.files[i].extent;
        source.files[plan.files[i].number].assign(placed_bytes + extent.offset,
                                                  placed_bytes + extent.offset + extent.length);
    }
}

// The pack's checks, each at its turn: a refusal reads nothing after it, and the first that
// fails is the one named.
TEST(PackImage, RunsEveryCheckInItsOrderAndStopsAtTheFirstRefusal)
{
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        void (*change)(memory_source&);
        std::string refusal;
        std::vector<std::string> reads; // the regions' files read, in order
        bool strays_looked_for;         // whether the other regions' files were asked after
    };
    const auto none = [](memory_source&) {};
    const std::vector<row> rows = {
        {"a region out of range: nothing is read", {0xD000, 0x140001}, none, "region 00 out of range", {}, false},
        {"no main.x", {0xD000, 0xD100}, [](memory_source& s) { s.files.erase(255); }, "can't open main.x", {}, false},
        {"a main.x one byte short",
         {0xD000, 0xD100},
         [](memory_source& s) { s.files[255].pop_back(); },
         "main.x is 38911 bytes, not 38912",
         {},
         false},
        {"a region's file that cannot be read stops the reads",
         {0xD000, 0xD100, 0xD200},
         [](memory_source& s) { s.unreadable.insert(0); },
         "can't read 00.bin",
         {"read 00.bin"},
         false},
        {"a missing region's file",
         {0xD000, 0xD100, 0xD200},
         [](memory_source& s) { s.files.erase(1); },
         "can't open 01.bin",
         {"read 00.bin", "read 01.bin"},
         false},
        {"a file of an empty region that holds a byte is stray, before any length is judged",
         {0xD000, 0xD100, 0xD100, 0xD200},
         [](memory_source& s) {
             s.files[0].resize(0x200000);
             s.files[1] = {1};
             s.files[7] = {1};
         },
         "01.bin is not a region of the image",
         {"read 00.bin", "read 02.bin"},
         true},
        {"regions that outgrow the room",
         {0xD000, 0xD100},
         [](memory_source& s) { s.files[0].resize(0x140000); },
         "regions don't fit: 53248 bytes too many",
         {"read 00.bin"},
         true},
        {"a region over the main region",
         {0x3000, 0x3100},
         none,
         "region 00 overlaps the region table or main.x",
         {"read 00.bin"},
         true},
    };
    for (const row& r : rows) {
        place_table(r.entries);
        memory_source source;
        add_split_files(source);
        r.change(source);
        const pack_result packed =
            pack_image(placed(), source, "the image", image_format::main_end, image_format::main_end);
        EXPECT_EQ(packed.refusal, r.refusal) << r.what;
        std::vector<std::string> reads;
        std::copy_if(source.asked.begin(), source.asked.end(), std::back_inserter(reads),
                     [](const std::string& call) { return call.rfind("read", 0) == 0 && call != "read main.x"; });
        EXPECT_EQ(reads, r.reads) << r.what;
        const bool looked = std::any_of(source.asked.begin(), source.asked.end(),
                                        [](const std::string& call) { return call.rfind("look", 0) == 0; });
        EXPECT_EQ(looked, r.strays_looked_for) << r.what;
        // main.x is read first, once the table has passed.
        EXPECT_EQ(!source.asked.empty() && source.asked.front() == "read main.x", r.entries[1] != 0x140001) << r.what;
    }
}

TEST(PackImage, AnEmptyStrayFileDropsNothing)
{
    place_table({0xD000, 0xD100, 0xD100, 0xD200});
    memory_source source;
    add_split_files(source);
    source.files[1] = {};
    source.files[200] = {};
    EXPECT_EQ(pack_image(placed(), source, "image", image_format::main_end, image_format::main_end).refusal, "");
}

// The new image: the buffer's bytes up to packed_length's end, or the whole buffer and the
// file's tail for an image that ran past it.
TEST(PackImage, GivesTheNewLayoutAndLength)
{
    place_table({0xD000, 0xD100, 0xD200});
    memory_source source;
    add_split_files(source);
    source.files[0] = std::vector<unsigned char>(0x80, 0xAB);
    const pack_result packed = pack_image(placed(), source, "image", 0xD200, 0xD200);
    ASSERT_EQ(packed.refusal, "");
    EXPECT_EQ(packed.head_length, 0xD200U);
    EXPECT_EQ(packed.tail_length, 0U);
    EXPECT_EQ(placed_bytes[0xD000], 0xAB);
    EXPECT_EQ(placed_bytes[0xD07F], 0xAB);
    EXPECT_EQ(placed_bytes[0xD080], 0); // padded to the alignment, 256
    EXPECT_EQ(read_be32(placed_bytes + image_format::table_offset + 4), 0xD100);

    place_table({0xD000, 0xD100});
    memory_source longer;
    add_split_files(longer);
    const pack_result whole = pack_image(placed(), longer, "image", image_format::buffer_size, 0x200000000);
    ASSERT_EQ(whole.refusal, "");
    EXPECT_EQ(whole.head_length, image_format::buffer_size);
    EXPECT_EQ(whole.tail_length, 0x200000000U - image_format::buffer_size);
}

} // namespace

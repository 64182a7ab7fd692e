// Unit tests of the image layout: field reads, region classes, the walk, the range check, the
// names of the split files and the rules by which packing lays out a changed span.

#include "disk_image.h"
#include "image_builder.h"
#include "image_format.h"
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

TEST(ReadBe32, ReadsFirstByteMostSignificantAsSigned)
{
    struct row {
        unsigned char bytes[4];
        std::int32_t value;
    };
    const row rows[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0},
        {{0x00, 0x00, 0x00, 0x01}, 1},          // last byte is least significant
        {{0x01, 0x00, 0x00, 0x00}, 0x01000000}, // first byte is most significant
        {{0x12, 0x34, 0x56, 0x78}, 0x12345678}, // every byte in its own place
        {{0x00, 0x00, 0x00, 0xFF}, 0xFF},       // a high byte is unsigned, not -1
        {{0x00, 0x80, 0x00, 0x80}, 0x00800080}, // 0x80 in the middle does not spread
        {{0x00, 0x14, 0x00, 0x00}, 0x140000},   // the buffer's size
        {{0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX},  // largest positive
        {{0x80, 0x00, 0x00, 0x00}, INT32_MIN},  // sign bit alone
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0xFF, 0xFF, 0xFF, 0x00}, -256},
        {{0x80, 0x00, 0x00, 0x01}, INT32_MIN + 1},
        {{0xFE, 0xDC, 0xBA, 0x98}, -0x01234568},
    };
    for (const row& r : rows) {
        EXPECT_EQ(read_be32(r.bytes), r.value) << std::hex << r.value;
    }
}

TEST(WriteBe32, StoresFirstByteMostSignificant)
{
    struct row {
        std::int32_t value;
        unsigned char bytes[4];
    };
    const row rows[] = {
        {0, {0x00, 0x00, 0x00, 0x00}},         {0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {0x140000, {0x00, 0x14, 0x00, 0x00}},  {0xC8FF, {0x00, 0x00, 0xC8, 0xFF}},
        {INT32_MAX, {0x7F, 0xFF, 0xFF, 0xFF}}, {INT32_MIN, {0x80, 0x00, 0x00, 0x00}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},        {-0x01234568, {0xFE, 0xDC, 0xBA, 0x98}},
    };
    for (const row& r : rows) {
        unsigned char bytes[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        write_be32(bytes + 1, r.value);
        EXPECT_EQ(std::memcmp(bytes + 1, r.bytes, 4), 0) << std::hex << r.value;
        EXPECT_EQ(bytes[0], 0xAA) << "a byte before the field changed";
        EXPECT_EQ(bytes[5], 0xAA) << "a byte after the field changed";
        EXPECT_EQ(read_be32(bytes + 1), r.value);
    }
}

TEST(ReadBe32, ReadsOnlyItsFourBytesAtAnyAlignment)
{
    const unsigned char bytes[] = {0xAA, 0x01, 0x02, 0x03, 0x04, 0xBB};
    EXPECT_EQ(read_be32(bytes + 1), 0x01020304);
}

TEST(ClassifyRegion, ComparesSignedEqualityFirst)
{
    struct row {
        std::int32_t start;
        std::int32_t end;
        region_state state;
    };
    const row rows[] = {
        {0, 0, region_state::empty},
        {0x100, 0x100, region_state::empty},
        {-5, -5, region_state::empty},
        {0x100, 0x200, region_state::valid},
        {0x100, 0x101, region_state::valid},         // one byte
        {-0x100, 0x10, region_state::valid},         // negative start still orders below
        {INT32_MIN, INT32_MAX, region_state::valid}, // the widest region
        {0x200, 0x100, region_state::end_of_table},
        {0x100, INT32_MIN, region_state::end_of_table}, // an end with the top bit set is negative
        {0x101, 0x100, region_state::end_of_table},
        {INT32_MAX, INT32_MIN, region_state::end_of_table},
    };
    for (const row& r : rows) {
        EXPECT_EQ(classify_region(r.start, r.end), r.state) << r.start << " to " << r.end;
    }
}

TEST(RegionBounds, ReadsNeighbouringEntries)
{
    std::vector<unsigned char> file(image_format::main_offset);
    image_builder::set_table(file, {0x10, 0x20, 0x30});
    image_builder::set_entry(file, 254, 0x11223344);
    image_builder::set_entry(file, 255, 0x80000001);
    place_image(file);

    const region first = region_bounds(placed(), 0);
    EXPECT_EQ(first.number, 0U);
    EXPECT_EQ(first.start, 0x10);
    EXPECT_EQ(first.end, 0x20);
    const region second = region_bounds(placed(), 1);
    EXPECT_EQ(second.start, 0x20);
    EXPECT_EQ(second.end, 0x30);
    const region last = region_bounds(placed(), 254); // ends at entry 255, the table's last four bytes
    EXPECT_EQ(last.number, 254U);
    EXPECT_EQ(last.start, 0x11223344);
    EXPECT_EQ(last.end, INT32_MIN + 1);
}

std::vector<region> walk()
{
    std::vector<region> found;
    region r{};
    for (std::size_t k = 0; next_valid_region(placed(), k, &r); k = r.number + 1) {
        found.push_back(r);
    }
    return found;
}

TEST(RegionWalk, HandsOutValidRegionsUpToTheTablesEnd)
{
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        std::vector<region> regions;
    };
    const std::vector<row> rows = {
        {"an all-zero table: every region empty", {}, {}},
        {"entry 1 below entry 0 ends the walk at once", {0x200, 0x100, 0x300}, {}},
        {"an empty region uses up its number", {0x100, 0x100, 0x200}, {{1, 0x100, 0x200}}},
        {"empty regions between valid ones leave gaps",
         {0x100, 0x200, 0x200, 0x300},
         {{0, 0x100, 0x200}, {2, 0x200, 0x300}}},
        {"bounds in order after the table's end are never reached", {0x100, 0x200, 0x180, 0x300}, {{0, 0x100, 0x200}}},
        {"an end with the top bit set ends the table", {0x100, 0x80000000, 0x90000000}, {}},
        {"a negative start below a positive end is valid", {0xFFFFFF00, 0x10}, {{0, -0x100, 0x10}}},
        {"the widest region is valid", {0x80000000, 0x7FFFFFFF}, {{0, INT32_MIN, INT32_MAX}}},
    };
    for (const row& r : rows) {
        place_table(r.entries);
        const std::vector<region> found = walk();
        ASSERT_EQ(found.size(), r.regions.size()) << r.what;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].number, r.regions[i].number) << r.what;
            EXPECT_EQ(found[i].start, r.regions[i].start) << r.what;
            EXPECT_EQ(found[i].end, r.regions[i].end) << r.what;
        }
    }
}

TEST(RegionWalk, StrictlyRisingTableGivesAll255Regions)
{
    std::vector<std::uint32_t> entries;
    for (std::uint32_t k = 0; k < image_format::table_entries; ++k) {
        entries.push_back(k * 3 + 1);
    }
    // The four bytes after the table, read as if they were an entry 256, lie above entry 255: a
    // walk that went on to a region 255 would find it valid and hand it out.
    entries.push_back(0x1000);
    place_table(entries);
    const std::vector<region> found = walk();
    ASSERT_EQ(found.size(), image_format::region_count);
    EXPECT_EQ(found.back().number, 254U);
    EXPECT_EQ(found.back().start, 254 * 3 + 1);
    EXPECT_EQ(found.back().end, 255 * 3 + 1);
}

TEST(RegionWalk, ResumesFromTheNumberGiven)
{
    place_table({0x100, 0x200, 0x200, 0x300});
    region r{};
    ASSERT_TRUE(next_valid_region(placed(), 1, &r));
    EXPECT_EQ(r.number, 2U);
    EXPECT_FALSE(next_valid_region(placed(), 3, &r));
    EXPECT_FALSE(next_valid_region(placed(), 255, &r));
}

TEST(FindRegionExtent, AcceptsExactlyTheRegionsInsideTheBuffer)
{
    constexpr std::size_t buffer = image_format::buffer_size;
    constexpr auto size = static_cast<std::int32_t>(buffer);
    struct row {
        std::int32_t start;
        std::int32_t end;
        bool inside;
        std::size_t offset;
        std::size_t length;
    };
    const row rows[] = {
        {0, 1, true, 0, 1},
        {0x100, 0x200, true, 0x100, 0x100},
        {0, size, true, 0, buffer},            // the whole buffer
        {size - 1, size, true, buffer - 1, 1}, // an end at exactly the buffer's size is inside
        {size - 1, size + 1, false, 0, 0},     // one byte past the buffer
        {size, size + 1, false, 0, 0},
        {-1, 0x10, false, 0, 0},             // one byte before the buffer
        {INT32_MIN, INT32_MAX, false, 0, 0}, // a length that 32 bits cannot hold
        {0, INT32_MAX, false, 0, 0},
        {0x100, 0x100, false, 0, 0}, // no bytes
        {0x200, 0x100, false, 0, 0},
    };
    for (const row& r : rows) {
        region_extent extent{7, 7};
        const bool inside = find_region_extent(region{3, r.start, r.end}, &extent);
        EXPECT_EQ(inside, r.inside) << r.start << " to " << r.end;
        EXPECT_EQ(extent.offset, r.inside ? r.offset : 7U) << r.start << " to " << r.end;
        EXPECT_EQ(extent.length, r.inside ? r.length : 7U) << r.start << " to " << r.end;
    }
}

TEST(RegionFileName, IsTheNumberInTwoLowerCaseHexDigits)
{
    struct row {
        std::size_t k;
        std::string number;
        std::string name;
    };
    const row rows[] = {
        {0, "00", "00.bin"}, {1, "01", "01.bin"}, {10, "0a", "0a.bin"}, {0x7F, "7f", "7f.bin"}, {0xFE, "fe", "fe.bin"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(std::string(region_number(r.k).data()), r.number);
        EXPECT_EQ(std::string(region_file_name(r.k).data()), r.name);
    }
    EXPECT_EQ(std::string(main_file_name), "main.x");
}

TEST(FileName, IsMainXPastTheRegions)
{
    EXPECT_EQ(std::string(file_name(0).data()), "00.bin");
    EXPECT_EQ(std::string(file_name(254).data()), "fe.bin");
    EXPECT_EQ(std::string(file_name(255).data()), "main.x");
}

// What a split writes: main.x, then each valid region inside the buffer, up to the first that
// is not, where it stops.
TEST(SplitPlan, WritesMainThenEachValidRegionUpToTheFirstOutOfRange)
{
    struct file {
        std::size_t number;
        std::size_t offset;
        std::size_t length;
    };
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        std::vector<file> regions; // after main.x
        std::size_t stopped_at;    // 255: the walk was complete
    };
    const std::vector<row> rows = {
        {"an all-zero table: main.x alone", {}, {}, 255},
        {"an empty region gives no file", {0x100, 0x100, 0x200}, {{1, 0x100, 0x100}}, 255},
        {"the table's end ends it quietly", {0x100, 0x200, 0x180, 0x300}, {{0, 0x100, 0x100}}, 255},
        {"a negative start stops it there", {0xFFFFFF00, 0x10, 0x20}, {}, 0},
        {"a region past the buffer stops it after those before",
         {0x100, 0x200, 0x200, 0x140001, 0x140002},
         {{0, 0x100, 0x100}},
         2},
        {"a region up to the buffer's end is written", {0x13FF00, 0x140000}, {{0, 0x13FF00, 0x100}}, 255},
    };
    for (const row& r : rows) {
        place_table(r.entries);
        const split_plan plan = plan_split(placed());
        ASSERT_EQ(plan.file_count, r.regions.size() + 1) << r.what;
        EXPECT_EQ(plan.files[0].number, 255U) << r.what;
        EXPECT_EQ(plan.files[0].extent.offset, image_format::main_offset) << r.what;
        EXPECT_EQ(plan.files[0].extent.length, image_format::main_size) << r.what;
        for (std::size_t i = 0; i < r.regions.size(); ++i) {
            EXPECT_EQ(plan.files[i + 1].number, r.regions[i].number) << r.what;
            EXPECT_EQ(plan.files[i + 1].extent.offset, r.regions[i].offset) << r.what;
            EXPECT_EQ(plan.files[i + 1].extent.length, r.regions[i].length) << r.what;
            EXPECT_EQ(find_split_file(plan, r.regions[i].number), &plan.files[i + 1]) << r.what;
        }
        EXPECT_EQ(plan.stopped_at, r.stopped_at) << r.what;
        EXPECT_EQ(find_split_file(plan, 255), &plan.files[0]) << r.what;
        // A region past where the split stops, valid or not, has no file.
        EXPECT_EQ(find_split_file(plan, 3), nullptr) << r.what;
    }
}

TEST(RegionOfFileName, IsTheNumberOfExactlyARegionFilesName)
{
    struct row {
        const char* name;
        std::size_t region; // 255: none
    };
    const row rows[] = {
        {"00.bin", 0},   {"0a.bin", 10},  {"7f.bin", 127}, {"fe.bin", 254},  {"ff.bin", 255},
        {"0A.bin", 255}, {"00.BIN", 255}, {"1.bin", 255},  {"001.bin", 255}, {"00.bin.old", 255},
        {"00.bi", 255},  {"0g.bin", 255}, {"main.x", 255}, {"", 255},        {"00_bin", 255},
    };
    for (const row& r : rows) {
        EXPECT_EQ(region_of_file_name(r.name), r.region) << r.name;
    }
}

// A name as messages show it: every control character escaped, one \xhh per byte, and every
// other byte as it is.
TEST(ShownName, EscapesControlCharactersAndNothingElse)
{
    const std::pair<std::string, std::string> rows[] = {
        {"disk.img", "disk.img"},
        {"", ""},
        {"a\nb", "a\\nb"},
        {"\t\r", "\\t\\r"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[31m", "\\x1b[31m"},
        {"\x01\x1f", "\\x01\\x1f"},
        {" ~", " ~"},
        {"\x7f", "\\x7f"},
        {"C:\\images\\no\\n.img", "C:\\images\\no\\n.img"}, // a backslash is itself
        // C1 controls in UTF-8, at both ends; the first character past them stays.
        {"\xc2\x80", "\\xc2\\x80"},
        {"x\xc2\x9bz", "x\\xc2\\x9bz"},
        {"\xc2\x9f", "\\xc2\\x9f"},
        {"\xc2\xa0", "\xc2\xa0"},
        {"é-ディスク-\xf0\x9f\x98\x80", "é-ディスク-\xf0\x9f\x98\x80"},
        {"\xe2\x80\x8b", "\xe2\x80\x8b"}, // continuation bytes of 0x80 to 0x9f inside a character
        // The bidirectional controls, which would turn the words around them; their neighbours stay.
        {"fdp-\xe2\x80\xaegmi.img", "fdp-\\xe2\\x80\\xaegmi.img"},
        {"\xe2\x80\xaa\xe2\x80\xad", "\\xe2\\x80\\xaa\\xe2\\x80\\xad"},
        {"\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
        {"\xe2\x80\x8e\xe2\x80\x8f", "\\xe2\\x80\\x8e\\xe2\\x80\\x8f"},
        {"\xe2\x80\x8d\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\x8d\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        // Bytes that are no UTF-8: 0x80 to 0x9f escaped, the rest as they are.
        {"\x80", "\\x80"},
        {"\x9b[31m", "\\x9b[31m"},
        {"\x9f\xa0\xe9\xff", "\\x9f\xa0\xe9\xff"},
        {"\xc2", "\xc2"},
        {"\xc2\x1b", "\xc2\\x1b"},
        {"\xe2\x80", "\xe2\\x80"},                             // cut short
        {"\xe0\x80\x80", "\xe0\\x80\\x80"},                    // overlong
        {"\xc0\x9b", "\xc0\\x9b"},                             // ESC, overlong
        {"\xed\xa0\x80", "\xed\xa0\\x80"},                     // a surrogate
        {"\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},           // past U+10FFFF
        {"a\xc1\x9b\x80\x80.img", "a\xc1\\x9b\\x80\\x80.img"}, // 0xc1 leads nothing
        {"b\xf0\x8f\x9b\x9b.img", "b\xf0\\x8f\\x9b\\x9b.img"}, // four bytes, overlong
        {"\xf1\x80\x9b\x9b", "\xf1\x80\x9b\x9b"},              // U+406DB: inside a character, as it is
    };
    for (const auto& [name, shown] : rows) {
        EXPECT_EQ(shown_name(name), shown) << testing::PrintToString(name);
    }
}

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
        const pack_result packed = pack_image(placed(), source, "the image", image_format::main_end, image_format::main_end);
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

// A temporary file holding the given bytes, opened for binary reading.
class temp_image {
public:
    explicit temp_image(const std::vector<unsigned char>& bytes) : stream_(std::tmpfile())
    {
        if (stream_ != nullptr && !bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream_), bytes.size());
        }
        if (stream_ != nullptr) {
            std::rewind(stream_);
        }
    }
    temp_image(const temp_image&) = delete;
    temp_image& operator=(const temp_image&) = delete;
    ~temp_image()
    {
        if (stream_ != nullptr) {
            static_cast<void>(std::fclose(stream_)); // a read-only stream loses nothing
        }
    }
    std::FILE* get() const { return stream_; }

private:
    std::FILE* stream_;
};

// Both ways in: load_image into disk_image, and load_image_into another buffer, which disk_image
// must not see.
struct loader {
    const char* name;
    bool (*load)(std::FILE* stream, std::size_t* loaded);
    const unsigned char* buffer;
};
const loader loaders[] = {
    {"load_image", [](std::FILE* stream, std::size_t* loaded) { return load_image(stream, loaded); }, disk_image},
    {"load_image_into",
     [](std::FILE* stream, std::size_t* loaded) { return load_image_into(placed(), stream, loaded); }, placed_bytes},
};

TEST(LoadImage, FillsFromTheStartAndZeroesWhatAShortFileLacks)
{
    constexpr std::size_t buffer = image_format::buffer_size;
    for (const loader& way : loaders) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, image_format::main_offset + 10, buffer - 1}) {
            const std::vector<unsigned char> file = image_builder::patterned(size);
            temp_image image(file);
            ASSERT_NE(image.get(), nullptr);
            std::memset(disk_image, 0, sizeof disk_image);
            std::memset(placed_bytes, 0, sizeof placed_bytes);
            std::size_t loaded = 7;
            EXPECT_TRUE(way.load(image.get(), &loaded)) << way.name << " " << size;
            EXPECT_EQ(loaded, size) << way.name;
            EXPECT_TRUE(std::equal(file.begin(), file.end(), way.buffer)) << way.name << " " << size;
            const std::vector<unsigned char> zeros(buffer - size);
            EXPECT_EQ(std::memcmp(way.buffer + size, zeros.data(), zeros.size()), 0) << way.name << " " << size;
            // The other buffer stays as it was.
            const unsigned char* other = way.buffer == disk_image ? placed_bytes : disk_image;
            EXPECT_EQ(std::memcmp(other, std::vector<unsigned char>(buffer).data(), buffer), 0) << way.name;
        }
    }
}

TEST(LoadImage, ReadsNoFurtherThanTheBuffer)
{
    constexpr std::size_t buffer = image_format::buffer_size;
    const std::vector<unsigned char> file = image_builder::patterned(buffer + 100);
    for (const loader& way : loaders) {
        temp_image image(file);
        ASSERT_NE(image.get(), nullptr);
        std::size_t loaded = 0;
        EXPECT_TRUE(way.load(image.get(), &loaded)) << way.name;
        EXPECT_EQ(loaded, 0x140000U) << way.name;
        EXPECT_EQ(std::memcmp(way.buffer, file.data(), buffer), 0) << way.name;
        EXPECT_EQ(std::fgetc(image.get()), file[buffer]) << way.name; // the stream stands just past the buffer's worth
    }
}

TEST(LoadImage, ReportsAReadError)
{
    std::FILE* directory = std::fopen(".", "rb"); // opens on Linux, then fails to read
    ASSERT_NE(directory, nullptr);
    EXPECT_FALSE(load_image(directory));
    static_cast<void>(std::fclose(directory));
}

} // namespace

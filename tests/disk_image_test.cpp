// Unit tests of the image layout: field reads, region classes, the walk and the range check.

#include "disk_image.h"
#include "image_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts file into disk_image as load_image would: its first bytes, the rest zero.
void place_image(const std::vector<unsigned char>& file)
{
    std::memset(disk_image, 0, image_size);
    std::memcpy(disk_image, file.data(), std::min(file.size(), image_size));
}

void place_table(const std::vector<std::uint32_t>& entries)
{
    std::vector<unsigned char> file(main_region_offset);
    image_builder::set_table(file, entries);
    place_image(file);
}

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
        {{0x00, 0x14, 0x00, 0x00}, 0x140000},   // image_size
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

// The field starts at an odd offset between two bytes that don't belong to it. If either leaked
// in, 0xAA or 0xBB would show up in the result.
TEST(ReadBe32, ReadsOnlyItsFourBytesAtAnyAlignment)
{
    const unsigned char bytes[] = {0xAA, 0x01, 0x02, 0x03, 0x04, 0xBB};
    EXPECT_EQ(read_be32(bytes + 1), 0x01020304);
}

// The three states follow from comparing two signed numbers: equal is empty, end above start is
// valid, end below start ends the table. Subtracting instead would overflow for INT32_MIN to
// INT32_MAX, and comparing as unsigned would turn -0x100 to 0x10 into the table's end.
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
    std::vector<unsigned char> file(main_region_offset);
    image_builder::set_table(file, {0x10, 0x20, 0x30});
    image_builder::set_entry(file, 254, 0x11223344);
    image_builder::set_entry(file, 255, 0x80000001);
    place_image(file);

    const region first = region_bounds(0);
    EXPECT_EQ(first.number, 0U);
    EXPECT_EQ(first.start, 0x10);
    EXPECT_EQ(first.end, 0x20);
    const region second = region_bounds(1);
    EXPECT_EQ(second.start, 0x20);
    EXPECT_EQ(second.end, 0x30);
    const region last = region_bounds(254); // ends at entry 255, the table's last four bytes
    EXPECT_EQ(last.number, 254U);
    EXPECT_EQ(last.start, 0x11223344);
    EXPECT_EQ(last.end, INT32_MIN + 1);
}

// Collects what the walk hands out by calling next_valid_region until it returns false. Each call
// resumes one past the number last returned, not one past the last k, because the function may
// have skipped empty regions to get there; resuming at k + 1 could hand out the same region twice.
std::vector<region> walk()
{
    std::vector<region> found;
    region r{};
    for (std::size_t k = 0; next_valid_region(k, &r); k = r.number + 1) {
        found.push_back(r);
    }
    return found;
}

// Region k runs from entry k to entry k + 1, and entries that a row leaves out are zero. So
// {0x100, 0x100, 0x200} gives an empty region 0, a valid region 1, and then region 2 from 0x200 to
// 0, whose end below its start closes the table.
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
        // This has to stop the test on a mismatch, since the loop below indexes both lists by the
        // length of the found one.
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
    for (std::uint32_t k = 0; k < region_table_entries; ++k) {
        entries.push_back(k * 3 + 1);
    }
    // The four bytes after the table, read as if they were an entry 256, lie above entry 255: a
    // walk that went on to a region 255 would find it valid and hand it out.
    entries.push_back(0x1000);
    place_table(entries);
    const std::vector<region> found = walk();
    ASSERT_EQ(found.size(), region_count);
    EXPECT_EQ(found.back().number, 254U);
    EXPECT_EQ(found.back().start, 254 * 3 + 1);
    EXPECT_EQ(found.back().end, 255 * 3 + 1);
}

TEST(RegionWalk, ResumesFromTheNumberGiven)
{
    place_table({0x100, 0x200, 0x200, 0x300});
    region r{};
    ASSERT_TRUE(next_valid_region(1, &r));
    EXPECT_EQ(r.number, 2U);
    EXPECT_FALSE(next_valid_region(3, &r));
    EXPECT_FALSE(next_valid_region(region_count, &r));
}

TEST(FindRegionExtent, AcceptsExactlyTheRegionsInsideTheBuffer)
{
    constexpr auto size = static_cast<std::int32_t>(image_size);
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
        {0, size, true, 0, image_size},            // the whole buffer
        {size - 1, size, true, image_size - 1, 1}, // an end of exactly image_size is inside
        {size - 1, size + 1, false, 0, 0},         // one byte past the buffer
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

// A temporary file holding the given bytes, opened for binary reading.
class temp_image {
public:
    // A failed tmpfile leaves the stream null, and nothing is written; users check get() before
    // going on. A short write is noted with EXPECT, as the ASSERT macros return and can't be used
    // in a constructor.
    explicit temp_image(const std::vector<unsigned char>& bytes) : stream_(std::tmpfile())
    {
        if (stream_ != nullptr && !bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream_), bytes.size());
        }
        if (stream_ != nullptr) {
            // The write leaves the position at the end, where a read would find nothing. C also
            // requires a repositioning between writing to a stream and reading from it.
            std::rewind(stream_);
        }
    }
    // The object owns its stream and closes it once. A copy would hold the same pointer and close
    // it a second time.
    temp_image(const temp_image&) = delete;
    temp_image& operator=(const temp_image&) = delete;
    ~temp_image()
    {
        if (stream_ != nullptr) {
            static_cast<void>(std::fclose(stream_)); // a read-only stream loses nothing
        }
    }
    // Lends the stream without giving it away: it is good as long as the object lives, and callers
    // must not close it.
    std::FILE* get() const { return stream_; }

private:
    std::FILE* stream_;
};

TEST(LoadImage, FillsFromTheStartAndZeroesWhatAShortFileLacks)
{
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, main_region_offset + 10, image_size - 1}) {
        const std::vector<unsigned char> file = image_builder::patterned(size);
        temp_image image(file);
        ASSERT_NE(image.get(), nullptr);
        std::memset(disk_image, 0, image_size);
        EXPECT_TRUE(load_image(image.get())) << size;
        EXPECT_TRUE(std::equal(file.begin(), file.end(), disk_image)) << size;
        const std::vector<unsigned char> zeros(image_size - size);
        EXPECT_EQ(std::memcmp(disk_image + size, zeros.data(), zeros.size()), 0) << size;
    }
}

TEST(LoadImage, ReadsNoFurtherThanTheBuffer)
{
    const std::vector<unsigned char> file = image_builder::patterned(image_size + 100);
    temp_image image(file);
    ASSERT_NE(image.get(), nullptr);
    EXPECT_TRUE(load_image(image.get()));
    EXPECT_EQ(std::memcmp(disk_image, file.data(), image_size), 0);
    EXPECT_EQ(std::fgetc(image.get()), file[image_size]); // the stream stands just past the buffer's worth
}

TEST(LoadImage, ReportsAReadError)
{
    std::FILE* directory = std::fopen(".", "rb"); // opens on Linux, then fails to read
    ASSERT_NE(directory, nullptr);
    // False means a real read error, which is told apart from a file that merely ends early; an
    // empty file gives true. The count can be left out, as here, by a caller that doesn't need it.
    EXPECT_FALSE(load_image(directory));
    static_cast<void>(std::fclose(directory));
}

} // namespace

// Unit tests of the image layout: field reads, region classes, the walk, the range check, the
// names of the split files and of messages, and loading an image.

#include "disk_image.h"
#include "image_builder.h"
#include "image_format.h"
#include "placed_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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
        {"\xd8\x9b\xd8\x9c\xd8\x9d", "\xd8\x9b\\xd8\\x9c\xd8\x9d"}, // the Arabic letter mark, U+061C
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

// Unit tests of the listing: hex text, the signed offsets, the rows and counts of a walk that
// goes on past regions out of range, the pack line's verdict and bounds, and the text.

#include "disk_image.h"
#include "hex_text.h"
#include "image_builder.h"
#include "image_format.h"
#include "json_writer.h"
#include "listing.h"
#include "placed_image.h"
#include "reference_crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(HexText, PadsLowerCaseDigitsToTheLeastCountButNeverCuts)
{
    struct row {
        std::uint64_t value;
        std::size_t digits;
        const char* text;
    };
    const row rows[] = {
        {0, 0, "0"},
        {0, 8, "00000000"},
        {0x1a, 0, "1a"},
        {0xc800, 8, "0000c800"},
        {0xABCDEF, 2, "abcdef"},
        {0x123456789, 8, "123456789"},
        {UINT64_MAX, 4, "ffffffffffffffff"},
        {0x8000000000000000, 20, "00008000000000000000"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(hex_text(r.value, r.digits), r.text) << r.value << " in " << r.digits;
    }
}

TEST(SignedHex, ShowsTheSignBeforeTheMagnitude)
{
    struct row {
        std::int32_t value;
        const char* text;
    };
    const row rows[] = {
        {0, "0x00000000"},        {0x100, "0x00000100"},   {0x140000, "0x00140000"},   {INT32_MAX, "0x7fffffff"},
        {-1, "-0x00000001"},      {-0x100, "-0x00000100"}, {INT32_MIN, "-0x80000000"}, {INT32_MIN + 1, "-0x7fffffff"},
        {0xABCDEF, "0x00abcdef"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(signed_hex(r.value), r.text) << r.value;
    }
}

// A row as the tests write it: the kind, the number and the bounds.
struct expected_row {
    row_kind kind;
    std::size_t number;
    std::int32_t start;
    std::int32_t end;
};

bool operator==(const listing_row& a, const expected_row& b)
{
    return a.kind == b.kind && a.number == b.number && a.start == b.start && a.end == b.end;
}

TEST(ListImage, RowsAndCountsFollowTheWalkPastRegionsOutOfRange)
{
    using k = row_kind;
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        std::vector<expected_row> rows; // after the main region's
        std::size_t valid;
        std::size_t empty;
        std::size_t table_end;
    };
    const std::vector<row> rows = {
        {"gaps, then the end",
         {0x100, 0x200, 0x200, 0x300, 0x180},
         {{k::valid, 0, 0x100, 0x200},
          {k::empty, 1, 0x200, 0x200},
          {k::valid, 2, 0x200, 0x300},
          {k::end_of_table, 3, 0x300, 0x180}},
         2,
         1,
         3},
        {"the end at once", {0x200, 0x100, 0x300}, {{k::end_of_table, 0, 0x200, 0x100}}, 0, 0, 0},
        {"out of range below and above, and the walk goes on",
         {0xFFFFFF00, 0x100, 0x13FFFF, 0x140001, 0x140001, 0x10},
         {{k::out_of_range, 0, -0x100, 0x100},
          {k::valid, 1, 0x100, 0x13FFFF},
          {k::out_of_range, 2, 0x13FFFF, 0x140001},
          {k::empty, 3, 0x140001, 0x140001},
          {k::end_of_table, 4, 0x140001, 0x10}},
         3,
         1,
         4},
        {"a negative end ends the table", {0x100, 0x80000000}, {{k::end_of_table, 0, 0x100, INT32_MIN}}, 0, 0, 0},
    };
    for (const row& r : rows) {
        place_table(r.entries);
        const image_listing listing = list_image(placed());
        ASSERT_EQ(listing.row_count, r.rows.size() + 1) << r.what;
        EXPECT_TRUE(listing.rows[0] == (expected_row{k::main_region, 255, 0x3000, 0xC800})) << r.what;
        for (std::size_t i = 0; i < r.rows.size(); ++i) {
            EXPECT_TRUE(listing.rows[i + 1] == r.rows[i]) << r.what << ", row " << i + 1;
        }
        EXPECT_EQ(listing.valid, r.valid) << r.what;
        EXPECT_EQ(listing.empty, r.empty) << r.what;
        EXPECT_EQ(listing.table_end, r.table_end) << r.what;
    }

    // A table that rises throughout gives all 255 regions, and no row for entry 256.
    std::vector<std::uint32_t> rising;
    for (std::uint32_t i = 0; i < 256; ++i) {
        rising.push_back(0xC800 + i * 0x100);
    }
    place_table(rising);
    const image_listing all = list_image(placed());
    EXPECT_EQ(all.row_count, 256U);
    EXPECT_EQ(all.valid, 255U);
    EXPECT_EQ(all.table_end, 255U);
    EXPECT_TRUE(all.rows[255] == (expected_row{k::valid, 254, 0xC800 + 254 * 0x100, 0xC800 + 255 * 0x100}));
}

TEST(ListImage, CrcsAreOfEachRegionsBytes)
{
    std::vector<unsigned char> file = image_builder::patterned(0xE000);
    image_builder::set_table(file, {0xC800, 0xC803, 0xD000, 0x0});
    place_image(file);
    const image_listing listing = list_image(placed());
    EXPECT_EQ(listing.rows[0].crc, reference_crc32::of(file.data() + 0x3000, 0x9800));
    EXPECT_EQ(listing.rows[1].crc, reference_crc32::of(file.data() + 0xC800, 3));
    EXPECT_EQ(listing.rows[2].crc, reference_crc32::of(file.data() + 0xC803, 0x7FD));
    EXPECT_EQ(listing.rows[3].crc, 0U) << "the end of the table has no bytes";

    // The layout alone: the same rows and counts, and no CRC-32.
    const image_listing layout = list_image(placed(), listing_detail::layout_only);
    ASSERT_EQ(layout.row_count, listing.row_count);
    for (std::size_t i = 0; i < layout.row_count; ++i) {
        EXPECT_EQ(layout.rows[i].kind, listing.rows[i].kind) << i;
        EXPECT_EQ(layout.rows[i].start, listing.rows[i].start) << i;
        EXPECT_EQ(layout.rows[i].end, listing.rows[i].end) << i;
        EXPECT_EQ(layout.rows[i].crc, 0U) << i;
    }
    EXPECT_EQ(layout.verdict, listing.verdict);
    EXPECT_EQ(layout.bounds.max, listing.bounds.max);
}

TEST(ListImage, PackLineNamesTheFirstRefusalOrTheBounds)
{
    struct row {
        const char* what;
        std::vector<std::uint32_t> entries;
        pack_verdict verdict;
        std::size_t region;
        std::size_t alignment;
        std::uint64_t span_length;
        std::uint64_t min;
        std::uint64_t max;
    };
    const std::vector<row> rows = {
        {"packable above the main region",
         {0xC800, 0xD000, 0xD800, 0x100},
         pack_verdict::packable,
         0,
         1024,
         0x1000,
         0,
         0x140000 - 0xC800},
        {"an end that a shorter span would lose",
         {0xC801, 0xC901, 0xC880},
         pack_verdict::packable,
         0,
         1,
         0x100,
         0x80,
         0x140000 - 0xC801},
        // The alignment comes from the span's start, entry 0, even where entry 1 ends the table.
        {"a table that ends at region 00", {0xC840, 0x100}, pack_verdict::packable, 0, 64, 0, 0, 0x140000 - 0xC840},
        {"out of range comes before an overlap below it",
         {0x2C00, 0x3000, 0x140001},
         pack_verdict::out_of_range,
         1,
         0,
         0,
         0,
         0},
        {"the lowest overlap", {0x2000, 0x2400, 0x2C04, 0x3004}, pack_verdict::overlaps, 1, 0, 0, 0, 0},
        {"region fe over the table and the main region",
         [] {
             std::vector<std::uint32_t> entries;
             for (std::uint32_t k = 0; k < 255; ++k) {
                 entries.push_back(k * 0x10);
             }
             entries.push_back(0x3001);
             return entries;
         }(),
         pack_verdict::overlaps, 254, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        place_table(r.entries);
        const image_listing listing = list_image(placed());
        EXPECT_EQ(listing.verdict, r.verdict) << r.what;
        if (r.verdict != pack_verdict::packable) {
            EXPECT_EQ(listing.refused_region, r.region) << r.what;
            continue;
        }
        EXPECT_EQ(listing.alignment, r.alignment) << r.what;
        EXPECT_EQ(listing.span_length, r.span_length) << r.what;
        EXPECT_EQ(listing.bounds.min, r.min) << r.what;
        EXPECT_EQ(listing.bounds.max, r.max) << r.what;
    }
}

TEST(ListingExtents, TheTableTheMainRegionThenEachValidRegionInsideTheBuffer)
{
    // 00 valid, 01 empty, 02 valid over the table and the main region, 03 and 04 valid but out
    // of range, 05 the table's end.
    place_table({0x100, 0x200, 0x200, 0xD000, 0x150000, 0x160000, 0});
    const std::vector<held_extent> held = listing_extents(list_image(placed()));
    struct expected {
        holder_kind holder;
        std::size_t number;
        std::size_t offset;
        std::size_t length;
    };
    const expected rows[] = {{holder_kind::region_table, 255, 0x2C00, 0x400},
                             {holder_kind::main_region, 255, 0x3000, 0x9800},
                             {holder_kind::region, 0, 0x100, 0x100},
                             {holder_kind::region, 2, 0x200, 0xCE00}};
    ASSERT_EQ(held.size(), std::size(rows));
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i].holder, rows[i].holder) << i;
        EXPECT_EQ(held[i].number, rows[i].number) << i;
        EXPECT_EQ(held[i].extent.offset, rows[i].offset) << i;
        EXPECT_EQ(held[i].extent.length, rows[i].length) << i;
    }
    const std::vector<byte_run> gaps = find_gaps(held);
    ASSERT_EQ(gaps.size(), 2U);
    EXPECT_EQ(gaps[0].start, 0U);
    EXPECT_EQ(gaps[0].end, 0x100U);
    EXPECT_EQ(gaps[1].start, 0xD000U);
    EXPECT_EQ(gaps[1].end, image_format::buffer_size);
}

TEST(FindGaps, BetweenExtentsInAnyOrderThatOverlapOrTouch)
{
    const auto region = [](std::size_t offset, std::size_t length) {
        return held_extent{holder_kind::region, 0, {offset, length}};
    };
    struct row {
        const char* what;
        std::vector<held_extent> held;
        std::vector<std::pair<std::size_t, std::size_t>> gaps;
    };
    const row rows[] = {
        {"nothing held", {}, {{0, 0x140000}}},
        {"overlapping, out of order",
         {region(40, 2), region(12, 10), region(10, 5)},
         {{0, 10}, {22, 40}, {42, 0x140000}}},
        {"touching, from the start to the end", {region(0, 0x100), region(0x100, 0x140000 - 0x100)}, {}},
        {"one inside another", {region(0x10, 0x100), region(0x20, 0x10)}, {{0, 0x10}, {0x110, 0x140000}}},
    };
    for (const row& r : rows) {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (const byte_run& gap : find_gaps(r.held)) {
            found.emplace_back(gap.start, gap.end);
        }
        EXPECT_EQ(found, r.gaps) << r.what;
    }
}

TEST(FindLooseData, RunsOfNonZeroBytesThatNoPartOfTheLayoutHolds)
{
    // Region 0 from 0x100 to 0x200; region 1 ends the table.
    place_table({0x100, 0x200, 0x0});
    for (const std::size_t at : {0x10U, 0x11U, 0x13U, 0xFFU, 0x150U, 0x200U, 0x2BFFU, 0x4000U, 0xC7FFU, 0xC800U,
                                 0xD000U, 0xD005U, 0x13FFFFU}) {
        placed_bytes[at] = 0x5A;
    }
    const image_listing listing = list_image(placed());
    struct row {
        std::size_t gap;
        std::vector<std::pair<std::size_t, std::size_t>> runs;
    };
    const std::vector<row> rows = {
        // Region 0's bytes, the table's and the main region's are not loose.
        {1,
         {{0x10, 0x12},
          {0x13, 0x14},
          {0xFF, 0x100},
          {0x200, 0x201},
          {0x2BFF, 0x2C00},
          {0xC800, 0xC801},
          {0xD000, 0xD001},
          {0xD005, 0xD006},
          {0x13FFFF, 0x140000}}},
        // Runs fewer than gap zero bytes apart are one, but never over a part's bytes: region 0
        // parts 0xFF from 0x200, and the table and the main region part 0x2BFF from 0xC800.
        {2,
         {{0x10, 0x14},
          {0xFF, 0x100},
          {0x200, 0x201},
          {0x2BFF, 0x2C00},
          {0xC800, 0xC801},
          {0xD000, 0xD001},
          {0xD005, 0xD006},
          {0x13FFFF, 0x140000}}},
        {0x1000, {{0x10, 0x100}, {0x200, 0x201}, {0x2BFF, 0x2C00}, {0xC800, 0xD006}, {0x13FFFF, 0x140000}}},
        {0x140000, {{0x10, 0x100}, {0x200, 0x2C00}, {0xC800, 0x140000}}},
    };
    for (const row& r : rows) {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const byte_run& run : find_loose_data(placed(), listing, r.gap)) {
            got.emplace_back(run.start, run.end);
        }
        EXPECT_EQ(got, r.runs) << "gap " << r.gap;
    }
}

TEST(FindLooseData, AnExtentInsideAnotherLeavesNoGap)
{
    // Region 0 lies inside the main region; whatever the main region holds stays accounted for.
    place_table({0x4000, 0x4100, 0x0});
    std::memset(placed_bytes + 0x3000, 0x5A, 0x9800);
    placed_bytes[0xD000] = 0x5A;
    const std::vector<byte_run> runs = find_loose_data(placed(), list_image(placed()), 1);
    ASSERT_EQ(runs.size(), 1U);
    EXPECT_EQ(runs[0].start, 0xD000U);
    EXPECT_EQ(runs[0].end, 0xD001U);
}

TEST(ListingText, SummaryThenTheTable)
{
    place_table({0xFFFFFF00, 0x100, 0x100, 0x80});
    const std::string text = listing_text(list_image(placed()), "some image.img", 1310720, true);
    const std::string main_crc = [] {
        char hex[9];
        static_cast<void>(std::snprintf(hex, sizeof hex, "%08x",
                                        static_cast<unsigned>(reference_crc32::of(placed_bytes + 0x3000, 0x9800))));
        return std::string(hex);
    }();
    EXPECT_EQ(text, "image: some image.img, more than 1310720 bytes\n"
                    "regions: 1 valid, 1 empty; the table ends at region 02\n"
                    "pack: region 00 out of range\n"
                    "\n"
                    "region        start          end       bytes  crc32     file\n"
                    "main     0x00003000   0x0000c800       38912  " +
                        main_crc +
                        "  main.x\n"
                        "00      -0x00000100   0x00000100         512  -         out of range\n"
                        "01       0x00000100   0x00000100           0  -         empty\n"
                        "02       0x00000100   0x00000080           -  -         end of table\n");
    EXPECT_EQ(listing_text(list_image(placed()), "x", 12, false).substr(0, 18), "image: x, 12 bytes");
    // One byte is one byte: the file's, and the regions' in the pack line.
    place_table({0xC800, 0xC801, 0x0});
    const std::string one = listing_text(list_image(placed()), "x", 1, false);
    EXPECT_EQ(one.substr(0, one.find("\nregions")), "image: x, 1 byte");
    EXPECT_NE(one.find("; the regions take 1 byte and may take "), std::string::npos) << one;
}

TEST(AppendJsonString, EscapesWhatJsonMustAndReplacesWhatIsNoUtf8)
{
    struct row {
        std::string text;
        std::string json;
    };
    const row rows[] = {
        {"", R"("")"},
        {"sample.img", R"("sample.img")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\n\t\r", R"("\n\t\r")"},
        {std::string("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
        // DEL, C1 and the bidirectional controls, which a terminal or a page would act on.
        {"\x7f \x20", R"("\u007f  ")"},
        {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f\xc2\xa0", "\"\\u0080\\u0085\\u009b\\u009f\xc2\xa0\""},
        {"esc\xc2\x9b"
         "2Jdel\x7f.img",
         R"("esc\u009b2Jdel\u007f.img")"},
        {"\xe2\x80\xae\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f",
         R"("\u202e\u202a\u2066\u2069\u200e\u200f")"},
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5", "\"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\""},
        // The Arabic letter mark, U+061C, is one too; its neighbours are letters' punctuation.
        {"\xd8\x9b\xd8\x9c\xd8\x9d", "\"\xd8\x9b\\u061c\xd8\x9d\""},
        // Valid UTF-8, of two, three and four bytes, stays as it is.
        {"é ディスク 😀", "\"é ディスク 😀\""},
        // One U+FFFD for each maximal subpart of an ill-formed sequence.
        {"\xff", "\"\xef\xbf\xbd\""},
        {"a\xe2\x82z", "\"a\xef\xbf\xbdz\""},
        {"\xf0\x9f\x98", "\"\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                                 // an overlong form
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},                 // a surrogate
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // past U+10FFFF
        {"\x80\xbf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xe2\x82\xac\xe2", "\"\xe2\x82\xac\xef\xbf\xbd\""},
        // An overlong three-byte form, and a 0x7f after a four-byte lead, which continues nothing.
        {"img-\xe0\x9f\x80.img", "\"img-\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.img\""},
        {"img-\xf1\x7f\x80\x80.img", "\"img-\xef\xbf\xbd\\u007f\xef\xbf\xbd\xef\xbf\xbd.img\""},
    };
    for (const row& r : rows) {
        std::string json = "[";
        append_json_string(json, r.text);
        EXPECT_EQ(json, "[" + r.json) << r.text;
    }
}

// The CRC-32 of the length bytes of placed_bytes at offset, as the document writes it.
std::string crc_of(std::size_t offset, std::size_t length)
{
    char hex[9];
    static_cast<void>(std::snprintf(hex, sizeof hex, "%08x",
                                    static_cast<unsigned>(reference_crc32::of(placed_bytes + offset, length))));
    return hex;
}

// Whole documents, each field where it belongs, in its order.
TEST(ListingJson, AnImageThatEarnsARefusal)
{
    place_table({0xFFFFFF00, 0x100, 0x100, 0x80});
    EXPECT_EQ(listing_json(list_image(placed()), "some\nimage.img", 1310720, true),
              "{\n"
              "  \"tovrak_list\": 1,\n"
              "  \"image\": { \"path\": \"some\\nimage.img\", \"bytes\": null, \"longer_than_buffer\": true },\n"
              "  \"regions\": { \"valid\": 1, \"empty\": 1, \"table_end\": \"02\" },\n"
              "  \"pack\": { \"refusal\": \"region 00 out of range\", \"alignment\": null, \"bytes\": null, "
              "\"min_bytes\": null, \"max_bytes\": null },\n"
              "  \"rows\": [\n"
              "    { \"region\": \"main\", \"kind\": \"main\", \"start\": 12288, \"end\": 51200, \"bytes\": 38912, "
              "\"crc32\": \"" +
                  crc_of(0x3000, 0x9800) +
                  "\", \"file\": \"main.x\" },\n"
                  "    { \"region\": \"00\", \"kind\": \"out_of_range\", \"start\": -256, \"end\": 256, "
                  "\"bytes\": 512, \"crc32\": null, \"file\": null },\n"
                  "    { \"region\": \"01\", \"kind\": \"empty\", \"start\": 256, \"end\": 256, "
                  "\"bytes\": 0, \"crc32\": null, \"file\": null },\n"
                  "    { \"region\": \"02\", \"kind\": \"end_of_table\", \"start\": 256, \"end\": 128, "
                  "\"bytes\": null, \"crc32\": null, \"file\": null }\n"
                  "  ]\n"
                  "}\n");
}

TEST(ListingJson, APackableImage)
{
    std::vector<unsigned char> file = image_builder::patterned(0xD200);
    image_builder::set_table(file, {0xD000, 0xD100, 0xD100, 0xC000});
    place_image(file);
    EXPECT_EQ(listing_json(list_image(placed()), "disk.img", 0xD200, false),
              "{\n"
              "  \"tovrak_list\": 1,\n"
              "  \"image\": { \"path\": \"disk.img\", \"bytes\": 53760, \"longer_than_buffer\": false },\n"
              "  \"regions\": { \"valid\": 1, \"empty\": 1, \"table_end\": \"02\" },\n"
              "  \"pack\": { \"refusal\": null, \"alignment\": 256, \"bytes\": 256, \"min_bytes\": 0, "
              "\"max_bytes\": 256 },\n"
              "  \"rows\": [\n"
              "    { \"region\": \"main\", \"kind\": \"main\", \"start\": 12288, \"end\": 51200, \"bytes\": 38912, "
              "\"crc32\": \"" +
                  crc_of(0x3000, 0x9800) +
                  "\", \"file\": \"main.x\" },\n"
                  "    { \"region\": \"00\", \"kind\": \"valid\", \"start\": 53248, \"end\": 53504, "
                  "\"bytes\": 256, \"crc32\": \"" +
                  crc_of(0xD000, 0x100) +
                  "\", \"file\": \"00.bin\" },\n"
                  "    { \"region\": \"01\", \"kind\": \"empty\", \"start\": 53504, \"end\": 53504, "
                  "\"bytes\": 0, \"crc32\": null, \"file\": null },\n"
                  "    { \"region\": \"02\", \"kind\": \"end_of_table\", \"start\": 53504, \"end\": 49152, "
                  "\"bytes\": null, \"crc32\": null, \"file\": null }\n"
                  "  ]\n"
                  "}\n");
}

// A table that never ends: no table_end, and a row for each of the 255 regions.
TEST(ListingJson, ATableThatRunsThroughEveryRegion)
{
    place_table({});
    std::string rows;
    for (unsigned k = 0; k < 255; ++k) {
        char row[160];
        static_cast<void>(std::snprintf(row, sizeof row,
                                        "    { \"region\": \"%02x\", \"kind\": \"empty\", \"start\": 0, \"end\": 0, "
                                        "\"bytes\": 0, \"crc32\": null, \"file\": null }%s\n",
                                        k, k < 254 ? "," : ""));
        rows += row;
    }
    EXPECT_EQ(listing_json(list_image(placed()), "x", 0, false),
              "{\n"
              "  \"tovrak_list\": 1,\n"
              "  \"image\": { \"path\": \"x\", \"bytes\": 0, \"longer_than_buffer\": false },\n"
              "  \"regions\": { \"valid\": 0, \"empty\": 255, \"table_end\": null },\n"
              "  \"pack\": { \"refusal\": null, \"alignment\": 1024, \"bytes\": 0, \"min_bytes\": 0, "
              "\"max_bytes\": 11264 },\n"
              "  \"rows\": [\n"
              "    { \"region\": \"main\", \"kind\": \"main\", \"start\": 12288, \"end\": 51200, \"bytes\": 38912, "
              "\"crc32\": \"" +
                  crc_of(0x3000, 0x9800) + "\", \"file\": \"main.x\" },\n" + rows +
                  "  ]\n"
                  "}\n");
}

} // namespace

// Unit tests of what the page's byte view takes from the library: the dump's lines, matched
// against the system's own hexdump -C -v on the same buffer; what a search looks for and where it
// finds it; and what holds a byte.

#include "byte_view.h"
#include "disk_image.h"
#include "image_builder.h"
#include "image_format.h"
#include "listing.h"
#include "placed_image.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes of(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

// What `hexdump -C -v -s START -n LENGTH FILE` prints, run without a shell.
std::string hexdump(const std::string& file, std::size_t start, std::size_t length)
{
    std::string start_text = std::to_string(start);
    std::string length_text = std::to_string(length);
    std::string path = file;
    std::array<std::string, 4> flags = {"hexdump", "-C", "-v", "-s"};
    std::string n = "-n";
    std::vector<char*> argv = {flags[0].data(), flags[1].data(),    flags[2].data(), flags[3].data(), start_text.data(),
                               n.data(),        length_text.data(), path.data(),     nullptr};
    std::array<int, 2> pipe_ends{};
    EXPECT_EQ(pipe(pipe_ends.data()), 0);
    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t child = 0;
    EXPECT_EQ(posix_spawnp(&child, "hexdump", &actions, nullptr, argv.data(), environ), 0) << "hexdump";
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string out;
    std::array<char, 65536> chunk{};
    for (ssize_t got; (got = read(pipe_ends[0], chunk.data(), chunk.size())) > 0;) {
        out.append(chunk.data(), static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "hexdump " << start << " " << length;
    return out;
}

// Puts text's bytes into placed_bytes at offset.
void poke(std::size_t offset, const std::string& text)
{
    std::copy(text.begin(), text.end(), placed_bytes + offset);
}

TEST(DumpLines, ALineOfTextAndAShortLastLine)
{
    place_image({});
    poke(0xC800, "This is region 0\n");
    EXPECT_EQ(dump_line_count(0xC800, 0xC811), 3U);
    EXPECT_EQ(dump_lines(placed(), 0xC800, 0xC811, 0, 10),
              "0000c800  54 68 69 73 20 69 73 20  72 65 67 69 6f 6e 20 30  |This is region 0|\n"
              "0000c810  0a                                                |.|\n"
              "0000c811\n");
    // Any stretch of the lines, and none past the closing one.
    EXPECT_EQ(dump_lines(placed(), 0xC800, 0xC811, 1, 1),
              "0000c810  0a                                                |.|\n");
    EXPECT_EQ(dump_lines(placed(), 0xC800, 0xC811, 2, 5), "0000c811\n");
    EXPECT_EQ(dump_lines(placed(), 0xC800, 0xC811, 3, 5), "");
}

TEST(DumpLines, MatchHexdumpOnTheSameBuffer)
{
    // Every byte value, in an order that no short stretch repeats.
    bytes buffer = image_builder::patterned(image_format::buffer_size);
    for (std::size_t i = 0; i < 256; ++i) {
        buffer[0x100 + i] = static_cast<unsigned char>(i);
    }
    place_image(buffer);
    char path[] = "/tmp/tovrak-dump-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, buffer.data(), buffer.size()), static_cast<ssize_t>(buffer.size()));
    close(fd);
    struct row {
        std::size_t start;
        std::size_t length;
    };
    const row rows[] = {
        {0x100, 256},     // every byte value: what shows as itself and what as '.'
        {0x2C00, 1024},   // the region table
        {0x3000, 0x9800}, // the main region
        {0xC800, 17},      {0xC801, 15},      {7, 8}, {7, 9}, {0x13FFFF, 1}, {0x13FFF0, 16},
        {0x13FF00, 0x100}, {0x500, 0x13FB00}, // as long as a region can be
    };
    for (const row& r : rows) {
        const std::string expected = hexdump(path, r.start, r.length);
        EXPECT_EQ(dump_lines(placed(), r.start, r.start + r.length, 0, dump_line_count(r.start, r.start + r.length)),
                  expected)
            << r.start << " + " << r.length;
        // Read a screenful at a time, the lines join up to the whole.
        std::string pieces;
        for (std::size_t first = 0; first < dump_line_count(r.start, r.start + r.length); first += 37) {
            pieces += dump_lines(placed(), r.start, r.start + r.length, first, 37);
        }
        EXPECT_EQ(pieces, expected) << r.start << " + " << r.length;
    }
    unlink(path);
}

TEST(SearchBytes, HexPairsSpellBytesAndAnythingElseIsText)
{
    const std::vector<std::pair<std::string, bytes>> rows = {
        {"de ad be ef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"deadbeef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"DEAD Beef", {0xDE, 0xAD, 0xBE, 0xEF}},
        {"  00 ", {0x00}},
        {"cafe", {0xCA, 0xFE}},
        // Not pairs alone: looked for as typed.
        {"d e", of("d e")},
        {"abc", of("abc")},
        {"0xde", of("0xde")},
        {"de\tad", of("de\tad")},
        {"region 0", of("region 0")},
        {"  ", of("  ")},
        {"\xC3\xA9t\xC3\xA9", of("\xC3\xA9t\xC3\xA9")},
        {"<img src=x>", of("<img src=x>")},
        {"", {}},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(search_bytes(text), expected) << '"' << text << '"';
        EXPECT_EQ(spells_hex_pairs(text), expected != of(text)) << '"' << text << '"';
    }
}

TEST(DumpLines, OfAnyBytesAtTheirOwnOffsets)
{
    const bytes text = of("0123456789abcdefXY");
    EXPECT_EQ(dump_lines_of(0xC800, text.data(), text.size(), 0, 9),
              "0000c800  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
              "0000c810  58 59                                             |XY|\n"
              "0000c812\n");
    EXPECT_EQ(dump_lines_of(0x123456789, text.data(), 2, 1, 1), "12345678b\n");
    EXPECT_EQ(dump_lines_of(0x10, text.data(), 0, 0, 5), "00000010\n") << "no bytes: the closing line alone";
    EXPECT_EQ(dump_lines_of(0x10, text.data(), text.size(), 1, 1),
              "00000020  58 59                                             |XY|\n");
}

TEST(ReadNumbers, EveryWidthSignAndByteOrder)
{
    struct reading_row {
        bytes at;
        std::vector<std::pair<std::string, long long>> readings; // the present ones, in order
    };
    const std::vector<reading_row> rows = {
        {{0x80, 0x01, 0xFF, 0x7F},
         {{"u8", 128},
          {"s8", -128},
          {"u16 LE", 0x0180},
          {"u16 BE", 0x8001},
          {"s16 LE", 384},
          {"s16 BE", -32767},
          {"u32 LE", 0x7FFF0180},
          {"u32 BE", 0x8001FF7F},
          {"s32 LE", 0x7FFF0180},
          {"s32 BE", -2147352705}}},
        {{0xFF, 0xFF, 0xFF, 0xFF},
         {{"u8", 255},
          {"s8", -1},
          {"u16 LE", 65535},
          {"u16 BE", 65535},
          {"s16 LE", -1},
          {"s16 BE", -1},
          {"u32 LE", 4294967295},
          {"u32 BE", 4294967295},
          {"s32 LE", -1},
          {"s32 BE", -1}}},
        // Near a file's end, only what the bytes there can fill.
        {{0x01, 0x02, 0x03},
         {{"u8", 1}, {"s8", 1}, {"u16 LE", 0x0201}, {"u16 BE", 0x0102}, {"s16 LE", 0x0201}, {"s16 BE", 0x0102}}},
        {{0x7F}, {{"u8", 127}, {"s8", 127}}},
        {{}, {}},
    };
    for (const reading_row& row : rows) {
        std::vector<std::pair<std::string, long long>> present;
        for (const number_reading& reading : read_numbers(row.at.data(), row.at.size())) {
            if (reading.present) {
                present.emplace_back(reading_name(reading), reading.value);
            } else {
                EXPECT_EQ(reading.value, 0);
            }
        }
        EXPECT_EQ(present, row.readings) << row.at.size() << " bytes";
    }
}

TEST(TableEntryAt, FourBytesAnEntryInsideTheTableOnly)
{
    const std::vector<std::pair<std::size_t, std::size_t>> rows = {
        {0x2BFF, 256}, {0x2C00, 0},   {0x2C03, 0},   {0x2C04, 1}, {0x2C14, 5},
        {0x2FFC, 255}, {0x2FFF, 255}, {0x3000, 256}, {0, 256},
    };
    for (const auto& [offset, entry] : rows) {
        EXPECT_EQ(table_entry_at(offset), entry) << std::hex << offset;
    }
}

TEST(FindInImage, FromAnOffsetOnThenFromTheStart)
{
    place_image({});
    poke(0x10, "abc");
    poke(0x5000, "abc");
    poke(image_size - 3, "xyz");
    struct row {
        const char* pattern;
        std::size_t from;
        std::size_t found;
    };
    const row rows[] = {
        {"abc", 0, 0x10},
        {"abc", 0x10, 0x10},
        {"abc", 0x11, 0x5000},
        {"abc", 0x5001, 0x10}, // past the last match: round to the first
        {"xyz", 0, image_size - 3},
        {"xyz", image_size - 2, image_size - 3}, // begins before from, found on the way round
        {"xyz", image_size, image_size - 3},
        {"bc", 0x12, 0x5001},
        {"abd", 0, image_size}, // nowhere
        {"", 0, image_size},
    };
    for (const row& r : rows) {
        EXPECT_EQ(find_in_image(placed(), of(r.pattern), r.from), r.found) << r.pattern << " from " << r.from;
    }
    // A run of zeros, longer than any stretch of non-zero bytes splits.
    EXPECT_EQ(find_in_image(placed(), bytes(8, 0), 0x10), 0x13U);
}

TEST(HolderOf, TheTableAndMainFirstThenRegionsThenLooseBytes)
{
    // Region 0 runs from 0 into the table, region 1 on over the rest of the table and the main
    // region to 0xD000, region 2 from there to 0xE000, and region 3 ends the table.
    place_table({0x0, 0x2C10, 0xD000, 0xE000, 0x0});
    placed_bytes[0x10000] = 0x5A;
    placed_bytes[0x10005] = 0x5A;
    const image_listing listing = list_image(placed());
    const std::vector<byte_run> loose = find_loose_data(placed(), listing, 640);
    struct row {
        std::size_t offset;
        holder_kind kind;
        std::size_t number;
        std::size_t start;
        std::size_t end;
        const char* name;
    };
    const std::size_t none = image_format::region_count;
    const row rows[] = {
        {0x0, holder_kind::region, 0, 0x0, 0x2C10, "00.bin"},
        {0x2BFF, holder_kind::region, 0, 0x0, 0x2C10, "00.bin"},
        // The table and the main region come before the regions over them.
        {0x2C00, holder_kind::region_table, none, 0x2C00, 0x3000, "the region table"},
        {0x2FFF, holder_kind::region_table, none, 0x2C00, 0x3000, "the region table"},
        {0x3000, holder_kind::main_region, none, 0x3000, 0xC800, "main.x"},
        {0xC7FF, holder_kind::main_region, none, 0x3000, 0xC800, "main.x"},
        {0xC800, holder_kind::region, 1, 0x2C10, 0xD000, "01.bin"},
        {0xD000, holder_kind::region, 2, 0xD000, 0xE000, "02.bin"},
        // Between the parts of the layout: up to the next part, loose bytes among them.
        {0xE000, holder_kind::unheld, none, 0xE000, 0x10000, "bytes no region holds"},
        {0xFFFF, holder_kind::unheld, none, 0xE000, 0x10000, "bytes no region holds"},
        {0x10003, holder_kind::loose_bytes, none, 0x10000, 0x10006, "loose bytes"},
        {0x10006, holder_kind::unheld, none, 0x10006, image_size, "bytes no region holds"},
        {image_size - 1, holder_kind::unheld, none, 0x10006, image_size, "bytes no region holds"},
    };
    for (const row& r : rows) {
        const byte_holder holder = holder_of(listing, loose, r.offset);
        EXPECT_EQ(holder.kind, r.kind) << r.offset;
        EXPECT_EQ(holder.number, r.number) << r.offset;
        EXPECT_EQ(holder.start, r.start) << r.offset;
        EXPECT_EQ(holder.end, r.end) << r.offset;
        EXPECT_EQ(holder_name(holder), r.name) << r.offset;
    }
}

} // namespace

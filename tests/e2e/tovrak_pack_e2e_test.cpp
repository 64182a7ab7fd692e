// End-to-end tests of tovrak-pack: each case lays out an image, the split files beside it (as
// tovrak would write them, then changed) and perhaps an old NEW, runs the built program in a
// fresh directory, and checks the exit status, both streams, the exact bytes of NEW (or that
// it is untouched) and the exact set of files left in every folder of the run.
//
//   tovrak_pack_e2e_test --tool PATH [--emulator PROGRAM] [--windows] [--env NAME=VALUE]...
//
// (see read_tool_flags in test_support.h).

#include "image_builder.h"
#include "image_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using test_support::bytes;
using test_support::list_dir;
using test_support::read_file;
using test_support::replace_all;
using test_support::to_bytes;
using test_support::write_file;

test_support::tool_command command;

using image_format::main_offset;
using image_format::main_size;
using image_format::table_offset;
constexpr std::size_t buffer = image_format::buffer_size;
const std::string usage = "tovrak-pack [--] <disk image> <new disk image>\n";

// A region's file as the split wrote it: the length bytes of the loaded image from offset.
struct split_file {
    std::string name;
    std::size_t offset;
    std::size_t length;
};

// Where a work file's bytes land in NEW.
struct placed_file {
    std::string name;
    std::size_t offset;
};

struct byte_range {
    std::size_t offset;
    std::size_t length;
};

// Something other than a file of bytes that a case puts in a folder of the run.
enum class special_kind { fifo, socket, zero_device, null_device, link_to_dev_zero, sparse_file };

struct special_file {
    std::string path; // from the work directory, as the case's paths are
    special_kind kind;
    std::uint64_t size = 0; // of a sparse file, which holds no data
};

struct pack_case {
    std::string name{};
    // IMAGE: image_bytes bytes of pattern, then the table entries from entry 0 (the rest of the
    // table zero as far as the file holds it), then the pokes, each bytes stored at an offset.
    std::size_t image_bytes = 0x20000;
    std::vector<std::uint32_t> entries{};
    std::vector<std::pair<std::size_t, std::string>> pokes{};
    // IMAGE lies at in/NAME, or in the work directory itself.
    std::string image_name = "disk.img";
    bool image_in_work = false;
    // The work directory: main.x and the split files from the image, then these files set or
    // added, the removed ones taken away, and these directories made.
    std::vector<split_file> split{};
    std::map<std::string, std::string> files{};
    std::vector<std::string> removed{};
    std::vector<std::string> dirs{};
    // The arguments: "@image" and "@new" stand for IMAGE's and NEW's paths.
    std::vector<std::string> args = {"@image", "@new"};
    std::string new_path = "../out/new.img";
    std::optional<std::string> old_new{};     // NEW before the run, when it exists
    unsigned old_new_mode = 0644;             // its permission bits
    bool old_new_owned_by_others = false;     // owned by user 1234 and group 5678 (when run as root)
    bool new_is_link = false;                 // NEW is a symbolic link to ../out/target
    std::map<std::string, std::string> out{}; // other files in out/, which must stay as they are
    std::vector<special_file> specials{};     // which must stay as they are too
    // When set, no file the run writes may grow past this many bytes. Not under wine, whose
    // server the run may start, and which must go on writing the prefix's files.
    std::size_t file_size_limit = 0;

    int status = 0;
    std::string err{};                   // "@image" and "@new" stand for the paths
    std::string windows_err{};           // when set, what a Windows build writes instead
    std::optional<int> windows_status{}; // when set, the status a Windows build exits with
    bool unix_only = false;              // needs what a Windows build cannot meet
    // NEW after a run that succeeds: IMAGE's bytes cut or zero-extended to new_length, with
    // main.x at 0x3000, entries 1 on set to new_entries, each placed file's bytes at its offset
    // and the zeroed ranges zero. Nothing else differs from IMAGE.
    std::optional<std::size_t> new_length{};
    std::vector<std::int32_t> new_entries{};
    std::vector<placed_file> placed{};
    std::vector<byte_range> zeroed{};
};

// Bytes of a changed file: length bytes of a pattern of its own, from seed on, none of them zero.
std::string content(std::size_t length, std::size_t seed)
{
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>(image_builder::pattern_byte(seed * 7919 + i) | 1U);
    }
    return text;
}

std::string zeros(std::size_t length)
{
    return std::string(length, '\0');
}

// The blocks image: regions 0, 2 and 3 valid and 1,024-byte aligned above the main region,
// region 1 empty, region 4 the table's end; zero bytes from the span's end to 0x11000, then data.
const std::vector<std::uint32_t> blocks = {0xC800, 0xD000, 0xD000, 0xE000, 0x10000, 0x100};
const std::vector<std::pair<std::size_t, std::string>> blocks_pokes = {{0x10000, zeros(0x1000)}};
const std::vector<split_file> blocks_split = {
    {"00.bin", 0xC800, 0x800}, {"02.bin", 0xD000, 0x1000}, {"03.bin", 0xE000, 0x2000}};

// Byte-packed regions below the table: odd sizes, so the alignment is 1.
const std::vector<std::uint32_t> bytes_table = {0x101, 0x180, 0x200, 0x2F3, 0x0};
const std::vector<split_file> bytes_split = {{"00.bin", 0x101, 0x7F}, {"01.bin", 0x180, 0x80}, {"02.bin", 0x200, 0xF3}};

std::vector<std::uint32_t> all_255_entries()
{
    std::vector<std::uint32_t> entries;
    for (std::uint32_t k = 0; k < 256; ++k) {
        entries.push_back(0xC800 + k * 0x1000);
    }
    return entries;
}

// The name of region k's file: two lower-case hex digits and ".bin".
std::string region_name(std::size_t k)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string name = "00.bin";
    name[0] = digits[k / 16];
    name[1] = digits[k % 16];
    return name;
}

// 255 regions of 0x10 bytes each from offset 0, but for region fe, which runs from 0xFE0 across
// the table to the first byte of the main region.
std::vector<std::uint32_t> fe_over_main_entries()
{
    std::vector<std::uint32_t> entries;
    for (std::uint32_t k = 0; k < 255; ++k) {
        entries.push_back(k * 0x10);
    }
    entries.push_back(main_offset + 1);
    return entries;
}

std::vector<split_file> fe_over_main_split()
{
    std::vector<split_file> split;
    for (std::size_t k = 0; k < 254; ++k) {
        split.push_back({region_name(k), k * 0x10, 0x10});
    }
    split.push_back({"fe.bin", 0xFE0, main_offset + 1 - 0xFE0});
    return split;
}

// Region 0 valid, regions 1 to fd empty, region fe the table's end: entry 255 lies below entry
// 254, though not below where entry 254 lands once region 0 shrinks to 0x80 bytes.
std::vector<std::uint32_t> ends_at_fe_entries()
{
    std::vector<std::uint32_t> entries(255, 0xD000);
    entries[0] = 0xC800;
    entries.push_back(0xCC00);
    return entries;
}

std::vector<split_file> all_255_split()
{
    std::vector<split_file> split;
    for (std::size_t k = 0; k < 255; ++k) {
        split.push_back({region_name(k), 0xC800 + k * 0x1000, 0x1000});
    }
    return split;
}

constexpr std::uint64_t five_thousand_gib = 5000ULL << 30U;

// What runs before others may have left in NEW's folder: more names than a counted choice of
// names would ever try.
std::map<std::string, std::string> old_temporaries()
{
    std::map<std::string, std::string> files;
    for (int n = 0; n < 1000; ++n) {
        files[".tovrak-pack-" + std::to_string(n) + ".tmp"] = "left by another run";
    }
    return files;
}

std::vector<pack_case> cases()
{
    return {
        // Identity: files that come back unchanged give IMAGE again, byte for byte.
        {.name = "IdentityAligned", .entries = blocks, .pokes = blocks_pokes, .split = blocks_split},
        {.name = "DoubleDashBeforeThePaths",
         .entries = blocks,
         .pokes = blocks_pokes,
         .split = blocks_split,
         .args = {"--", "@image", "@new"}},
        {.name = "IdentityUnaligned",
         .entries = {0xC801, 0xC8FF, 0xC8FF, 0xD123, 0x0},
         .split = {{"00.bin", 0xC801, 0xFE}, {"02.bin", 0xC8FF, 0x824}}},
        {.name = "IdentityShortImage",
         .image_bytes = 0xD800,
         .entries = {0xC800, 0xD000, 0xE000, 0x0},
         .split = {{"00.bin", 0xC800, 0x800}, {"01.bin", 0xD000, 0x1000}}},
        {.name = "IdentityEmptyImage", .image_bytes = 0},
        {.name = "IdentityLongImageKeepsItsTail",
         .image_bytes = buffer + 0x12345,
         .entries = blocks,
         .split = blocks_split},
        {.name = "Identity255Regions",
         .image_bytes = buffer,
         .entries = all_255_entries(),
         // Entry 256 would be the main region's first four bytes; a pack that walked on would use it.
         .pokes = {{main_offset, std::string("\x7f\xff\xff\xff", 4)}},
         .split = all_255_split()},
        {.name = "IdentityNoRegions", .entries = {}},
        {.name = "IdentityBelowTheTable", .entries = bytes_table, .split = bytes_split},
        {.name = "IdentityTailLongerThanTwiceTheBuffer",
         .image_bytes = 2 * buffer + 0x1235,
         .entries = blocks,
         .split = blocks_split},
        {.name = "IdentityTableEndsAtRegionFe", .entries = ends_at_fe_entries(), .split = {{"00.bin", 0xC800, 0x800}}},
        {.name = "IdentityOneByteOfRoomAtTheBufferEnd",
         .image_bytes = buffer,
         .entries = {0x13F000, 0x13FFFF, 0x0},
         .split = {{"00.bin", 0x13F000, 0xFFF}}},
        // The whole buffer, its last 4 KiB zero: NEW is all of it, not cut at those zeros.
        {.name = "IdentityFullImageEndingInZeros",
         .image_bytes = buffer,
         .entries = blocks,
         .pokes = {{0x10000, zeros(0x1000)}, {buffer - 0x1000, zeros(0x1000)}},
         .split = blocks_split},
        // A tail of one byte less than a whole buffer, copied in one piece.
        {.name = "IdentityTailOneByteShortOfAWholeBuffer",
         .image_bytes = 2 * buffer - 1,
         .entries = blocks,
         .split = blocks_split},
        {.name = "IdentityWithTheEmptyFileOfAnEmptyRegion",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"01.bin", ""}}},

        // Changed regions.
        {.name = "TableEndsJustBelowTheNewEnd",
         .entries = {0xC800, 0xC8FF, 0xC880},
         .split = {{"00.bin", 0xC800, 0xFF}},
         .files = {{"00.bin", content(0x81, 1)}},
         .new_entries = {0xC881},
         .placed = {{"00.bin", 0xC800}},
         .zeroed = {{0xC881, 0x7E}}},
        {.name = "AlignmentFollowsEntry0",
         .entries = {0xC900, 0xD100, 0x0},
         .pokes = {{0xD100, zeros(0x100)}},
         .split = {{"00.bin", 0xC900, 0x800}},
         .files = {{"00.bin", content(0x801, 1)}},
         .new_entries = {0xD200},
         .placed = {{"00.bin", 0xC900}},
         .zeroed = {{0xD101, 0xFF}}},
        {.name = "GrowsByOneByteIntoAWholeBlock",
         .entries = blocks,
         .pokes = blocks_pokes,
         .split = blocks_split,
         .files = {{"00.bin", content(0x801, 1)}},
         .new_entries = {0xD400, 0xD400, 0xE400, 0x10400},
         .placed = {{"00.bin", 0xC800}, {"02.bin", 0xD400}, {"03.bin", 0xE400}},
         .zeroed = {{0xD001, 0x3FF}}},
        {.name = "GrowsUpToTheData",
         .entries = blocks,
         .pokes = blocks_pokes,
         .split = blocks_split,
         .files = {{"03.bin", content(0x3000, 3)}},
         .new_entries = {0xD000, 0xD000, 0xE000, 0x11000},
         .placed = {{"03.bin", 0xE000}}},
        {.name = "ShrinksAndFreesBytes",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"03.bin", content(0x10, 3)}},
         .new_entries = {0xD000, 0xD000, 0xE000, 0xE400},
         .placed = {{"03.bin", 0xE000}},
         .zeroed = {{0xE010, 0x3F0}, {0xE400, 0x1C00}}},
        {.name = "ShrinksByOneByte",
         .entries = bytes_table,
         .split = bytes_split,
         .files = {{"02.bin", content(0xF2, 2)}},
         .new_entries = {0x180, 0x200, 0x2F2},
         .placed = {{"02.bin", 0x200}},
         .zeroed = {{0x2F2, 1}}},
        {.name = "EmptiedRegion",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"02.bin", ""}},
         .new_entries = {0xD000, 0xD000, 0xD000, 0xF000},
         .placed = {{"03.bin", 0xD000}},
         .zeroed = {{0xF000, 0x1000}}},
        {.name = "ByteSizedGrowthBelowTheTable",
         .entries = bytes_table,
         .pokes = {{0x2F3, zeros(3)}},
         .split = bytes_split,
         .files = {{"01.bin", content(0x83, 4)}, {"main.x", content(main_size, 9)}},
         .new_entries = {0x180, 0x203, 0x2F6},
         .placed = {{"01.bin", 0x180}, {"02.bin", 0x203}}},
        {.name = "ShortImageGrowsToItsLastNonZeroByte",
         .image_bytes = 0xD800,
         .entries = {0xC800, 0xD000, 0xE000, 0x0},
         .split = {{"00.bin", 0xC800, 0x800}, {"01.bin", 0xD000, 0x1000}},
         .files = {{"01.bin", content(0xC00, 5) + zeros(0x10)}},
         .new_length = 0xDC00,
         .new_entries = {0xD000, 0xE000},
         .placed = {{"01.bin", 0xD000}}},
        {.name = "ShortImageKeepsItsLengthWhenOnlyZerosLieBeyond",
         .image_bytes = 0xD800,
         .entries = {0xC800, 0xD000, 0xE000, 0x0},
         .split = {{"00.bin", 0xC800, 0x800}, {"01.bin", 0xD000, 0x1000}},
         .files = {{"01.bin", content(0x400, 5) + zeros(0xC00)}},
         .new_entries = {0xD000, 0xE000},
         .placed = {{"01.bin", 0xD000}}},
        {.name = "TableOnlyImageGrowsWithMainX",
         .image_bytes = 0x3000,
         .files = {{"main.x", zeros(0x100) + content(main_size - 0x100, 6)}},
         .new_length = 0xC800},
        {.name = "LongImageKeepsItsTailAfterAChange",
         .image_bytes = buffer + 0x12345,
         .entries = blocks,
         .pokes = blocks_pokes,
         .split = blocks_split,
         .files = {{"02.bin", content(0x1C01, 2)}},
         .new_entries = {0xD000, 0xD000, 0xF000, 0x11000},
         .placed = {{"02.bin", 0xD000}, {"03.bin", 0xF000}},
         .zeroed = {{0xEC01, 0x3FF}}},
        {.name = "GrowsIntoTheLastByteOfRoom",
         .image_bytes = buffer,
         .entries = {0x13F000, 0x13FFFF, 0x0},
         .pokes = {{0x13FFFF, zeros(1)}},
         .split = {{"00.bin", 0x13F000, 0xFFF}},
         .files = {{"00.bin", content(0x1000, 7)}},
         .new_entries = {0x140000},
         .placed = {{"00.bin", 0x13F000}}},
        {.name = "LongTailAfterAChange",
         .image_bytes = 2 * buffer + 0x1235,
         .entries = blocks,
         .pokes = blocks_pokes,
         .split = blocks_split,
         .files = {{"00.bin", content(0x10, 2)}},
         .new_entries = {0xCC00, 0xCC00, 0xDC00, 0xFC00},
         .placed = {{"00.bin", 0xC800}, {"02.bin", 0xCC00}, {"03.bin", 0xDC00}},
         .zeroed = {{0xC810, 0x3F0}, {0xFC00, 0x400}}},
        {.name = "RegionUpToTheBufferEnd",
         .image_bytes = buffer,
         .entries = {0x13F001, 0x140000, 0x0},
         .split = {{"00.bin", 0x13F001, 0xFFF}},
         .files = {{"00.bin", content(0x10, 7)}},
         .new_entries = {0x13F011},
         .placed = {{"00.bin", 0x13F001}},
         .zeroed = {{0x13F011, 0xFEF}}},

        // Where NEW lies and what it was.
        {.name = "NewIsTheImage",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"00.bin", content(0x10, 1)}},
         .args = {"@image", "@image"},
         .new_entries = {0xCC00, 0xCC00, 0xDC00, 0xFC00},
         .placed = {{"00.bin", 0xC800}, {"02.bin", 0xCC00}, {"03.bin", 0xDC00}},
         .zeroed = {{0xC810, 0x3F0}, {0xFC00, 0x400}}},
        {.name = "ExistingNewReplaced",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"main.x", content(main_size, 8)}},
         .old_new = "an older image, longer or shorter"},
        {.name = "LinkNamedNewIsReplacedNotFollowed", .entries = blocks, .split = blocks_split, .new_is_link = true},
        {.name = "PrivateNewKeepsItsModeOwnerAndGroup",
         .entries = blocks,
         .split = blocks_split,
         .old_new = "a private image",
         .old_new_mode = 0600,
         .old_new_owned_by_others = true},
        {.name = "ReplacedNewLosesSetIdBitsButKeepsTheStickyBit",
         .entries = blocks,
         .split = blocks_split,
         .old_new = "an image with odd bits",
         .old_new_mode = 07751},
        {.name = "OldTemporaryFilesDoNotBlockARun", .entries = blocks, .split = blocks_split, .out = old_temporaries()},
        {.name = "NewInTheWorkDirectory", .entries = blocks, .split = blocks_split, .new_path = "new.img"},
        {.name = "DashesArePaths",
         .entries = blocks,
         .image_name = "-v",
         .image_in_work = true,
         .split = blocks_split,
         .new_path = "--"},
        {.name = "UnicodePaths",
         .entries = blocks,
         .image_name = "ディスク.img",
         .split = blocks_split,
         .new_path = "../out/新しい-é.img"},
        {.name = "IgnoresWhatIsNotARegularRegionFile",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"ff.bin", "not a region number"},
                   {"1.bin", "x"},
                   {"001.bin", "x"},
                   {"0a.bin.old", "x"},
                   {std::string(250, 'a'), "a long name"},
                   // Two letters, the first beyond Latin-1: cut to a char, it would read as "01.bin".
                   {"\u01301.bin", "x"},
                   {"01.bin" + std::string(244, 'x'), "a long name that begins as a region's"}},
         .dirs = {"01.bin"},
         .specials = {{"04.bin", special_kind::fifo}}},
        {.name = "NamesInOtherLettersAreNoRegionFilesButOnWindows",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"01.BIN", "x"}, {"01.txt", "x"}, {"04.Bin", "x"}},
         .windows_err = "01.bin is not a region of @image\n",
         .windows_status = 1},

        // Refusals, in the order the checks run.
        {.name = "NoArguments", .args = {}, .old_new = "old", .status = 1, .err = usage},
        {.name = "OneArgument", .args = {"@image"}, .status = 1, .err = usage},
        {.name = "ThreeArguments", .args = {"@image", "@new", "@new"}, .old_new = "old", .status = 1, .err = usage},
        {.name = "DoubleDashAndOnePath", .args = {"--", "@image"}, .old_new = "old", .status = 1, .err = usage},
        {.name = "TwoDoubleDashes",
         .args = {"--", "--", "@image", "@new"},
         .old_new = "old",
         .status = 1,
         .err = usage},
        {.name = "MissingImage",
         .args = {"../in/missing.img", "@new"},
         .old_new = "old",
         .status = 1,
         .err = "can't open ../in/missing.img\n"},
        {.name = "ImageIsADirectory",
         .args = {"../in", "@new"},
         .status = 1,
         .err = "can't read ../in (not a regular file)\n"},
        // Names that hold control characters show them escaped, in every message.
        {.name = "MissingImageWithControlCharacters",
         .args = {"../in/no\tsuch\x1b[2J.img", "@new"},
         .status = 1,
         .err = "can't open ../in/no\\tsuch\\x1b[2J.img\n"},
        {.name = "StrayFileOfAnImageWithControlCharacters",
         .entries = blocks,
         .image_name = "disk\x1b[0m\n.img",
         .split = blocks_split,
         .files = {{"01.bin", "from another image"}},
         .status = 1,
         .err = "01.bin is not a region of ../in/disk\\x1b[0m\\n.img\n",
         .unix_only = true},
        {.name = "NewWithControlCharactersInAMissingFolder",
         .entries = blocks,
         .split = blocks_split,
         .new_path = "../missing/\rnew\x1b[2K.img",
         .status = 1,
         .err = "can't create ../missing/\\rnew\\x1b[2K.img\n"},
        {.name = "ImageIsDevZero",
         .args = {"/dev/zero", "@new"},
         .old_new = "old",
         .status = 1,
         .err = "can't read /dev/zero (not a regular file)\n"},
        {.name = "ImageIsAFifo",
         .args = {"../in/fifo.img", "@new"},
         .specials = {{"../in/fifo.img", special_kind::fifo}},
         .status = 1,
         .err = "can't read ../in/fifo.img (not a regular file)\n"},
        {.name = "ImageIsAWindowsDevice",
         .args = {"NUL", "@new"},
         .status = 1,
         .err = "can't open NUL\n",
         .windows_err = "can't read NUL (not a regular file)\n"},
        {.name = "RegionOutOfRange",
         .entries = {0xC800, 0xD000, 0x140001},
         .split = {{"00.bin", 0xC800, 0x800}},
         .old_new = "old",
         .status = 1,
         .err = "region 01 out of range\n"},
        {.name = "MissingMainX",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"main.x"},
         .status = 1,
         .err = "can't open main.x\n"},
        {.name = "MainXIsADirectory",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"main.x"},
         .dirs = {"main.x"},
         .status = 1,
         .err = "can't read main.x\n"},
        {.name = "MainXIsAFifo",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"main.x"},
         .specials = {{"main.x", special_kind::fifo}},
         .status = 1,
         .err = "can't read main.x\n"},
        {.name = "MainXFarTooLong",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"main.x"},
         .specials = {{"main.x", special_kind::sparse_file, five_thousand_gib}},
         .status = 1,
         .err = "main.x is 5368709120000 bytes, not 38912\n"},
        {.name = "MainXShort",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"main.x", content(38911, 1)}},
         .old_new = "old",
         .status = 1,
         .err = "main.x is 38911 bytes, not 38912\n"},
        {.name = "MainXLong",
         .entries = blocks,
         .files = {{"main.x", content(0x20000, 1)}},
         .status = 1,
         .err = "main.x is 131072 bytes, not 38912\n"},
        {.name = "MissingRegionFilesNameTheLowest",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"01.bin", "a stray file is checked later"}},
         .removed = {"02.bin", "03.bin"},
         .old_new = "old",
         .status = 1,
         .err = "can't open 02.bin\n"},
        {.name = "RegionFileIsADirectory",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"03.bin"},
         .dirs = {"03.bin"},
         .status = 1,
         .err = "can't read 03.bin\n"},
        {.name = "RegionFileIsAFifo",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"02.bin"},
         .old_new = "old",
         .specials = {{"02.bin", special_kind::fifo}},
         .status = 1,
         .err = "can't read 02.bin\n"},
        {.name = "RegionFileIsALinkToDevZero",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"03.bin"},
         .specials = {{"03.bin", special_kind::link_to_dev_zero}},
         .status = 1,
         .err = "can't read 03.bin\n"},
        {.name = "RegionFileIsADevice",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"00.bin"},
         .specials = {{"00.bin", special_kind::zero_device}},
         .status = 1,
         .err = "can't read 00.bin\n"},
        {.name = "RegionFileIsASocket",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"00.bin"},
         .specials = {{"00.bin", special_kind::socket}},
         .status = 1,
         .err = "can't read 00.bin\n",
         .unix_only = true},
        {.name = "StrayFileOfAnEmptyRegion",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"01.bin", "from another image"}, {"7f.bin", "from another image"}},
         .old_new = "old",
         .status = 1,
         .err = "01.bin is not a region of @image\n"},
        {.name = "StrayFileAfterTheTablesEnd",
         .entries = blocks,
         .split = blocks_split,
         .files = {{"fe.bin", "from another image"}},
         .status = 1,
         .err = "fe.bin is not a region of @image\n"},
        {.name = "StrayFileBeforeAnOverlap",
         .entries = {0x2000, 0x2C01},
         .split = {{"00.bin", 0x2000, 0xC01}},
         .files = {{"04.bin", "x"}},
         .status = 1,
         .err = "04.bin is not a region of @image\n"},
        {.name = "RegionsOverTheTableNameTheLowest",
         .entries = {0x2000, 0x2400, 0x2C01, 0x3001},
         .split = {{"00.bin", 0x2000, 0x400}, {"01.bin", 0x2400, 0x801}, {"02.bin", 0x2C01, 0x400}},
         .old_new = "old",
         .status = 1,
         .err = "region 01 overlaps the region table or main.x\n"},
        {.name = "RegionFeOverTheMainRegion",
         .entries = fe_over_main_entries(),
         .split = fe_over_main_split(),
         .status = 1,
         .err = "region fe overlaps the region table or main.x\n"},
        {.name = "RegionOverTheMainRegion",
         .entries = {0xC7FF, 0xD000},
         .split = {{"00.bin", 0xC7FF, 0x801}},
         .status = 1,
         .err = "region 00 overlaps the region table or main.x\n"},
        {.name = "DoesNotFitBelowTheTable",
         .entries = bytes_table,
         .split = bytes_split,
         .files = {{"02.bin", content(0x2A07, 2)}},
         .old_new = "old",
         .status = 1,
         .err = "regions don't fit: 7 bytes too many\n"},
        {.name = "RegionFileFarTooLong",
         .entries = blocks,
         .split = blocks_split,
         .removed = {"00.bin"},
         .old_new = "old",
         .specials = {{"00.bin", special_kind::sparse_file, five_thousand_gib}},
         .status = 1,
         .err = "regions don't fit: 5368707872768 bytes too many\n"},
        {.name = "OneByteMoreThanTheRoomAtTheBufferEnd",
         .image_bytes = buffer,
         .entries = {0x13F000, 0x13FFFF, 0x0},
         .pokes = {{0x13FFFF, zeros(1)}},
         .split = {{"00.bin", 0x13F000, 0xFFF}},
         .files = {{"00.bin", content(0x1001, 7)}},
         .status = 1,
         .err = "regions don't fit: 1 bytes too many\n"},
        {.name = "DoesNotFitInTheBuffer",
         .image_bytes = buffer,
         .entries = {0x13F001, 0x140000, 0x0},
         .split = {{"00.bin", 0x13F001, 0xFFF}},
         .files = {{"00.bin", content(0x1005, 7)}},
         .status = 1,
         .err = "regions don't fit: 6 bytes too many\n"},
        {.name = "WouldOverwriteData",
         .entries = blocks,
         .pokes = {{0x10000, zeros(0x12)}, {0x10012, "\x01"}},
         .split = blocks_split,
         .files = {{"03.bin", content(0x2001, 3)}},
         .old_new = "old",
         .status = 1,
         .err = "regions would overwrite data at 0x10012\n"},
        {.name = "WouldOverwriteDataRightAtTheSpansEnd",
         .entries = blocks,
         .pokes = {{0x10000, "\x01"}},
         .split = blocks_split,
         .files = {{"03.bin", content(0x2001, 3)}},
         .status = 1,
         .err = "regions would overwrite data at 0x10000\n"},
        {.name = "TableWouldNotEndAtRegionFe",
         .entries = ends_at_fe_entries(),
         .split = {{"00.bin", 0xC800, 0x800}},
         .files = {{"00.bin", content(0x80, 1)}},
         .status = 1,
         .err = "the region table would not end at region fe\n"},
        {.name = "TableWouldNotEnd",
         .entries = {0xC800, 0xC8FF, 0xC880},
         .split = {{"00.bin", 0xC800, 0xFF}},
         .files = {{"00.bin", content(0x80, 1)}},
         .status = 1,
         .err = "the region table would not end at region 01\n"},
        {.name = "NewInAMissingFolder",
         .entries = blocks,
         .split = blocks_split,
         .new_path = "../missing/new.img",
         .status = 1,
         .err = "can't create @new\n"},
        {.name = "CannotWriteNew",
         .entries = blocks,
         .split = blocks_split,
         .old_new = "old",
         .file_size_limit = 0x10000,
         .status = 1,
         .err = "can't write @new\n"},
        {.name = "NewIsADirectory",
         .entries = blocks,
         .split = blocks_split,
         .new_path = "../out",
         .status = 1,
         .err = "can't create @new\n"},
        {.name = "NewIsAFifo",
         .entries = blocks,
         .split = blocks_split,
         .specials = {{"../out/new.img", special_kind::fifo}},
         .status = 1,
         .err = "can't create @new\n"},
        {.name = "NewIsADeviceNode",
         .entries = blocks,
         .split = blocks_split,
         .specials = {{"../out/new.img", special_kind::null_device}},
         .status = 1,
         .err = "can't create @new\n"},
        {.name = "NewIsASocket",
         .entries = blocks,
         .split = blocks_split,
         .specials = {{"../out/new.img", special_kind::socket}},
         .status = 1,
         .err = "can't create @new\n"},
    };
}

// Puts the special file f at path.
void make_special(const std::string& path, const special_file& f)
{
    switch (f.kind) {
    case special_kind::fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
        break;
    case special_kind::socket: {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path) << path;
        std::copy(path.begin(), path.end(), address.sun_path);
        ASSERT_GE(fd, 0);
        // The socket's name stays once its descriptor is closed, and nobody listens on it.
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        close(fd);
        break;
    }
    case special_kind::zero_device:
    case special_kind::null_device:
        if (geteuid() != 0) {
            GTEST_SKIP() << "only root can make a device node";
        }
        ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, f.kind == special_kind::zero_device ? 5 : 3)), 0)
            << path;
        break;
    case special_kind::link_to_dev_zero:
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
        break;
    case special_kind::sparse_file: {
        if (const std::string forbidden = test_support::file_size_limit_forbids(f.size); !forbidden.empty()) {
            GTEST_SKIP() << forbidden;
        }
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path;
        const int truncated = ftruncate(fd, static_cast<off_t>(f.size));
        close(fd);
        ASSERT_EQ(truncated, 0) << path;
        break;
    }
    }
}

// True when path is still the special file f that the case made.
bool is_still_special(const std::string& path, const special_file& f)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return false;
    }
    switch (f.kind) {
    case special_kind::fifo:
        return S_ISFIFO(info.st_mode);
    case special_kind::socket:
        return S_ISSOCK(info.st_mode);
    case special_kind::zero_device:
    case special_kind::null_device:
        return S_ISCHR(info.st_mode);
    case special_kind::link_to_dev_zero:
        return S_ISLNK(info.st_mode);
    case special_kind::sparse_file:
        return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == f.size;
    }
    return false;
}

// Names a case in test output instead of dumping its bytes.
void PrintTo(const pack_case& c, std::ostream* os)
{
    *os << c.name;
}

// out/ is NEW's folder.
class TovrakPack : public test_support::scratch_case<pack_case> {
protected:
    TovrakPack() : scratch_case({"out"}) {}

    // Packs disk.img of work, sparse, into ../out/new.img: NEW is the image again and, where the
    // system tells holes from data, takes no more blocks than the image, which holds fewer than
    // sparse_below bytes of blocks when it is sparse here at all.
    void expect_packed_sparse(const std::string& work, std::uint64_t sparse_below)
    {
        const std::string image_path = work + "disk.img";
        const int status =
            test_support::run_tool(command, work, {"disk.img", "../out/new.img"}, root_ + "/stdout", root_ + "/stderr");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(test_support::read_text(root_ + "/stderr"), "");
        EXPECT_TRUE(read_file(root_ + "/out/new.img") == read_file(image_path)) << "NEW is not the image again";
        struct stat image_info {};
        struct stat new_info {};
        ASSERT_EQ(stat(image_path.c_str(), &image_info), 0);
        ASSERT_EQ(stat((root_ + "/out/new.img").c_str(), &new_info), 0);
        const bool image_sparse = static_cast<std::uint64_t>(image_info.st_blocks) * 512 < sparse_below;
        if (image_sparse && !command.windows && !test_support::runs_under_node(command)) {
            EXPECT_LE(new_info.st_blocks, image_info.st_blocks) << "NEW has holes filled";
        }
    }
};

// The length bytes of image from offset.
bytes slice_of(const bytes& image, std::size_t offset, std::size_t length)
{
    return bytes(image.begin() + static_cast<std::ptrdiff_t>(offset),
                 image.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

// Writes an image of the blocks table into the work folder as disk.img, with the main.x that a
// split leaves, and its region files too when split is set.
void write_blocks_work(const std::string& work, const bytes& image, bool split)
{
    ASSERT_NO_FATAL_FAILURE(write_file(work + "disk.img", image));
    ASSERT_NO_FATAL_FAILURE(write_file(work + "main.x", slice_of(image, main_offset, main_size)));
    for (const split_file& f : split ? blocks_split : std::vector<split_file>{}) {
        ASSERT_NO_FATAL_FAILURE(write_file(work + f.name, slice_of(image, f.offset, f.length)));
    }
}

std::string substitute(const std::string& text, const std::string& image_path, const std::string& new_path)
{
    return replace_all(replace_all(text, "@image", image_path), "@new", new_path);
}

TEST_P(TovrakPack, Run)
{
    const pack_case& c = GetParam();
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (c.file_size_limit != 0 && command.windows) {
        GTEST_SKIP() << "a limit on file sizes would hold for wine's own server too";
    }
    if (c.unix_only && command.windows) {
        GTEST_SKIP() << "what this case puts in place has no Windows counterpart";
    }
    const std::string work = root_ + "/work/";

    const bytes image = image_builder::image_file(c.image_bytes, c.entries, c.pokes);
    const std::string image_path = c.image_in_work ? c.image_name : "../in/" + c.image_name;
    ASSERT_NO_FATAL_FAILURE(write_file(work + image_path, image));

    // The work files: what a split of the image wrote, then the case's changes.
    bytes loaded = image;
    loaded.resize(buffer);
    const auto slice = [&loaded](std::size_t offset, std::size_t length) {
        return bytes(loaded.begin() + static_cast<std::ptrdiff_t>(offset),
                     loaded.begin() + static_cast<std::ptrdiff_t>(offset + length));
    };
    std::map<std::string, bytes> work_files = {{"main.x", slice(main_offset, main_size)}};
    for (const split_file& f : c.split) {
        work_files[f.name] = slice(f.offset, f.length);
    }
    for (const auto& [name, text] : c.files) {
        work_files[name] = to_bytes(text);
    }
    for (const std::string& name : c.removed) {
        work_files.erase(name);
    }
    for (const auto& [name, data] : work_files) {
        ASSERT_NO_FATAL_FAILURE(write_file(work + name, data));
    }
    for (const std::string& name : c.dirs) {
        ASSERT_EQ(mkdir((work + name).c_str(), 0755), 0);
    }
    const bytes old_new = to_bytes(c.old_new.value_or(""));
    const bytes target = to_bytes("the file the link points to");
    const bool as_root = geteuid() == 0;
    if (c.new_is_link) {
        ASSERT_NO_FATAL_FAILURE(write_file(root_ + "/out/target", target));
        ASSERT_EQ(symlink("target", (work + c.new_path).c_str()), 0);
    } else if (c.old_new) {
        ASSERT_NO_FATAL_FAILURE(write_file(work + c.new_path, old_new));
        if (c.old_new_owned_by_others && as_root) {
            ASSERT_EQ(chown((work + c.new_path).c_str(), 1234, 5678), 0);
        }
        ASSERT_EQ(chmod((work + c.new_path).c_str(), c.old_new_mode), 0);
    }
    for (const special_file& f : c.specials) {
        ASSERT_NO_FATAL_FAILURE(make_special(work + f.path, f));
        if (IsSkipped()) {
            return;
        }
    }
    for (const auto& [name, text] : c.out) {
        ASSERT_NO_FATAL_FAILURE(write_file(root_ + "/out/" + name, to_bytes(text)));
    }

    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(substitute(arg, image_path, c.new_path));
    }
    const int status =
        test_support::run_tool(command, root_ + "/work", args, root_ + "/stdout", root_ + "/stderr", c.file_size_limit);

    EXPECT_EQ(status, command.windows ? c.windows_status.value_or(c.status) : c.status);
    EXPECT_EQ(read_file(root_ + "/stdout"), bytes()) << "standard output";
    const std::string err = command.windows && !c.windows_err.empty() ? c.windows_err : c.err;
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), substitute(err, image_path, c.new_path));

    // NEW: built from IMAGE as the case says, or untouched.
    const bool succeeds = (command.windows ? c.windows_status.value_or(c.status) : c.status) == 0;
    const bool packed = succeeds && c.args.size() >= 2 && c.args.back() == "@new";
    const bool new_is_image = succeeds && c.args.size() == 2 && c.args[1] == "@image";
    bytes expected = image;
    if (packed || new_is_image) {
        expected.resize(c.new_length.value_or(image.size()));
        // Bytes past NEW's end can only be zeros that a shorter NEW leaves out.
        const auto put = [&expected](std::size_t offset, const bytes& data) {
            for (std::size_t i = 0; i < data.size(); ++i) {
                if (offset + i < expected.size()) {
                    expected[offset + i] = data[i];
                } else {
                    ASSERT_EQ(data[i], 0) << "the case places a non-zero byte past NEW's end at " << offset + i;
                }
            }
        };
        if (expected.size() > main_offset) {
            put(main_offset, work_files["main.x"]);
        }
        for (std::size_t k = 0; k < c.new_entries.size(); ++k) {
            const auto value = static_cast<std::uint32_t>(c.new_entries[k]);
            put(table_offset + 4 * (k + 1),
                {static_cast<unsigned char>(value >> 24U), static_cast<unsigned char>(value >> 16U),
                 static_cast<unsigned char>(value >> 8U), static_cast<unsigned char>(value)});
        }
        for (const placed_file& f : c.placed) {
            put(f.offset, work_files[f.name]);
        }
        for (const byte_range& r : c.zeroed) {
            put(r.offset, bytes(r.length));
        }
    }
    const std::string new_file = new_is_image ? work + image_path : work + c.new_path;
    if (packed || new_is_image) {
        const bytes actual = read_file(new_file);
        EXPECT_EQ(actual.size(), expected.size()) << "NEW's length";
        EXPECT_TRUE(actual == expected) << "NEW differs from the expected bytes";
        struct stat info {};
        ASSERT_EQ(lstat(new_file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "NEW is a regular file";
        if (!command.windows) {
            // A new file's permissions under umask 022, or those of the file it replaced, but
            // for set-user-ID and set-group-ID.
            const unsigned mode = c.old_new ? c.old_new_mode & 01777U : 0644U;
            EXPECT_EQ(info.st_mode & 07777U, mode) << "NEW's permission bits";
            const bool given_away = c.old_new_owned_by_others && as_root;
            EXPECT_EQ(info.st_uid, given_away ? 1234U : geteuid()) << "NEW's owner";
            EXPECT_EQ(info.st_gid, given_away ? 5678U : getegid()) << "NEW's group";
        }
    } else if (c.new_is_link || c.old_new) {
        EXPECT_TRUE(read_file(work + c.new_path) == (c.new_is_link ? target : old_new)) << "NEW was changed";
    }
    if (c.new_is_link) {
        EXPECT_TRUE(read_file(root_ + "/out/target") == target) << "the link's target was written through";
    }
    for (const special_file& f : c.specials) {
        EXPECT_TRUE(is_still_special(work + f.path, f)) << f.path << " is no longer what it was";
    }
    if (!new_is_image) {
        EXPECT_TRUE(read_file(work + image_path) == image) << "IMAGE changed";
    }

    // Every folder of the run holds exactly what it should.
    std::map<std::string, std::vector<std::string>> folders = {
        {"", {"in", "out", "stderr", "stdout", "work"}}, {"in", {}}, {"out", {}}, {"work", {}}};
    const auto add = [&folders](const std::string& path) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            folders["work"].push_back(path);
        } else if (path.rfind("../", 0) == 0 && slash > 3) {
            folders[path.substr(3, slash - 3)].push_back(path.substr(slash + 1));
        }
    };
    add(image_path);
    for (const auto& entry : work_files) {
        add(entry.first);
    }
    for (const std::string& name : c.dirs) {
        add(name);
    }
    if (c.new_is_link) {
        add("../out/target");
    }
    for (const special_file& f : c.specials) {
        add(f.path);
    }
    for (const auto& entry : c.out) {
        add("../out/" + entry.first);
        EXPECT_TRUE(read_file(root_ + "/out/" + entry.first) == to_bytes(entry.second))
            << entry.first << " was changed";
    }
    const bool new_is_special =
        std::any_of(c.specials.begin(), c.specials.end(), [&c](const special_file& f) { return f.path == c.new_path; });
    if ((packed || c.old_new || c.new_is_link) && !new_is_special) {
        add(c.new_path);
    }
    for (auto& [folder, names] : folders) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        EXPECT_EQ(list_dir(root_ + "/" + folder), names) << "the files in " << (folder.empty() ? "the root" : folder);
    }
    for (const auto& [name, data] : work_files) {
        EXPECT_TRUE(read_file(work + name) == data) << name << " was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TovrakPack, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<pack_case>& param) { return param.param.name; });

// The way a user empties a region: split, truncate its file, pack in place; then change another
// region and pack in place again, with the empty file still there. Both packs succeed; a file
// that holds bytes again is then a stray, as its region is gone from the image.
TEST_F(TovrakPack, EmptiedRegionRepackedInPlace)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    const std::string work = root_ + "/work/";
    const bytes image = image_builder::image_file(0x20000, blocks, {});
    ASSERT_NO_FATAL_FAILURE(write_blocks_work(work, image, true));
    const auto pack = [this]() {
        return test_support::run_tool(command, root_ + "/work", {"disk.img", "disk.img"}, root_ + "/stdout",
                                      root_ + "/stderr");
    };

    ASSERT_NO_FATAL_FAILURE(write_file(work + "02.bin", {}));
    EXPECT_EQ(pack(), 0) << test_support::read_text(root_ + "/stderr");
    const bytes changed = to_bytes(content(0x10, 4));
    ASSERT_NO_FATAL_FAILURE(write_file(work + "00.bin", changed));
    EXPECT_EQ(pack(), 0) << test_support::read_text(root_ + "/stderr");

    // Region 0 holds 0x10 bytes padded to 0x400, regions 1 and 2 are empty, region 3 follows.
    bytes expected = image;
    const std::uint32_t entries[] = {0xCC00, 0xCC00, 0xCC00, 0xEC00};
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < 4; ++i) {
            expected[table_offset + 4 * (k + 1) + i] = static_cast<unsigned char>(entries[k] >> (24 - 8 * i));
        }
    }
    std::fill(expected.begin() + 0xC800, expected.begin() + 0x10000, 0);
    std::copy(changed.begin(), changed.end(), expected.begin() + 0xC800);
    const bytes region_3 = slice_of(image, 0xE000, 0x2000);
    std::copy(region_3.begin(), region_3.end(), expected.begin() + 0xCC00);
    EXPECT_TRUE(read_file(work + "disk.img") == expected) << "the image after both packs";

    ASSERT_NO_FATAL_FAILURE(write_file(work + "02.bin", to_bytes("back again")));
    EXPECT_EQ(pack(), 1);
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), "02.bin is not a region of disk.img\n");
    EXPECT_TRUE(read_file(work + "disk.img") == expected) << "a refused pack changed the image";
}

// The names in the folder open at fd, sorted; /proc reaches it whatever the length of its path.
std::vector<std::string> names_in(int fd)
{
    return list_dir("/proc/self/fd/" + std::to_string(fd));
}

// NEW in a folder whose path, 4,075 bytes long, leaves no room within PATH_MAX for the
// temporary file's path beside it: the run makes, renames and flushes it relative to the folder,
// and replaces NEW as a plain open of NEW could. The folders are made and removed relative to
// each other, as their paths are too long for the calls that take a whole path.
TEST_F(TovrakPack, NewInAFolderNearPathMax)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (command.windows || test_support::runs_under_node(command)) {
        GTEST_SKIP() << "Windows and Node take whole paths, within their own limits";
    }
    const std::string work = root_ + "/work/";
    const bytes image = image_builder::image_file(0x20000, blocks, {});
    ASSERT_NO_FATAL_FAILURE(write_blocks_work(work, image, true));
    // "../out", then folders of 200 letters and one that brings the path to 4,075 bytes.
    std::string folder = "../out";
    std::vector<std::string> names;
    while (folder.size() < 4075) {
        names.push_back(std::string(std::min<std::size_t>(200, 4075 - folder.size() - 1), 'd'));
        folder += "/" + names.back();
    }
    ASSERT_EQ(folder.size(), 4075U);
    std::vector<int> fds = {open((root_ + "/out").c_str(), O_RDONLY | O_DIRECTORY)};
    for (const std::string& name : names) {
        ASSERT_EQ(mkdirat(fds.back(), name.c_str(), 0755), 0);
        fds.push_back(openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(fds.back(), 0);
    }
    const int old_new = openat(fds.back(), "n.img", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(old_new, 0);
    close(old_new);

    const std::string new_path = folder + "/n.img";
    const int status =
        test_support::run_tool(command, root_ + "/work", {"disk.img", new_path}, root_ + "/stdout", root_ + "/stderr");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), "");
    EXPECT_EQ(names_in(fds.back()), std::vector<std::string>{"n.img"}) << "the files beside NEW";
    const int packed = openat(fds.back(), "n.img", O_RDONLY);
    bytes actual(image.size() + 1);
    const ssize_t got = packed < 0 ? -1 : read(packed, actual.data(), actual.size());
    if (packed >= 0) {
        close(packed);
    }
    EXPECT_EQ(got, static_cast<ssize_t>(image.size()));
    actual.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    EXPECT_TRUE(actual == image) << "NEW is not the image again";

    unlinkat(fds.back(), "n.img", 0);
    for (std::size_t i = names.size(); i > 0; --i) {
        close(fds[i]);
        EXPECT_EQ(unlinkat(fds[i - 1], names[i - 1].c_str(), AT_REMOVEDIR), 0);
    }
    close(fds[0]);
}

// --version and --help, each alone, answer on standard output and touch no file; "--" lets a
// path of that name through, and with another argument each is a path.
TEST_F(TovrakPack, VersionAndHelp)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    test_support::expect_answers(
        command, root_,
        {
            {{"--version"}, 0, "tovrak-pack 1.4.0\n", ""},
            {{"--help"},
             0,
             "tovrak-pack [--] <disk image> <new disk image>\n"
             "tovrak-pack --version | --help\n\n"
             "Rebuilds a disk image from the files that tovrak split it into.\n\n"
             "  --  the two paths follow, whatever they begin with\n\n"
             "tovrak, which splits an image, takes no option: tovrak <disk image>.\n"
             "The manual: man tovrak-pack, or the README's section \"Changing an image\".\n"
             "Report a fault to the issue tracker of the project's repository, where tovrak came from, as the "
             "README's section \"Reporting a fault, and where releases are\" tells.\n",
             ""},
            {{"--", "--help", "../out/new.img"}, 1, "", "can't open --help\n"},
            {{"--version", "../out/new.img"}, 1, "", "can't open --version\n"},
            {{"--", "--version"}, 1, "", usage},
            {{"--help", "--version", "x"}, 1, "", usage},
        });
}

// NEW in a folder that may be written and searched but not read, mode 0333, as cp writes there:
// the pack makes, renames and removes its file by name in it, and only the flush of the folder
// is left out. Root reads any folder, so as root the run is made as nobody.
TEST_F(TovrakPack, NewInAFolderThatCannotBeRead)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (command.windows || test_support::runs_under_node(command)) {
        GTEST_SKIP() << "a folder's mode is POSIX's";
    }
    const std::string work = root_ + "/work/";
    const bytes image = image_builder::image_file(0x20000, blocks, {});
    ASSERT_NO_FATAL_FAILURE(write_blocks_work(work, image, true));
    const std::string out = root_ + "/out";
    ASSERT_NO_FATAL_FAILURE(write_file(out + "/new.img", to_bytes("the old NEW")));
    test_support::tool_command as_run = command;
    if (geteuid() == 0) {
        // The program itself may lie where nobody cannot reach it (an unpacked release): nobody
        // runs a copy of it here.
        as_run.emulator = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command.emulator;
        as_run.tool = root_ + "/tovrak-pack-for-nobody";
        std::error_code error;
        std::filesystem::copy_file(command.tool, as_run.tool, error);
        ASSERT_FALSE(error) << "cannot copy " << command.tool << ": " << error.message();
        ASSERT_EQ(chmod(as_run.tool.c_str(), 0755), 0);
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        ASSERT_EQ(chmod((out + "/new.img").c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(out.c_str(), 0333), 0);
    std::vector<std::string> words;
    std::istringstream emulator(as_run.emulator);
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.insert(words.end(), {as_run.tool, "disk.img", "../out/new.img"});
    const int status = test_support::run_command(words, work, root_ + "/stdout", root_ + "/stderr");
    ASSERT_EQ(chmod(out.c_str(), 0755), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), "");
    EXPECT_EQ(list_dir(out), std::vector<std::string>{"new.img"}) << "the files beside NEW";
    EXPECT_TRUE(read_file(out + "/new.img") == image) << "NEW is not the image again";
}

// An image of 64 MiB past the buffer that holds two stretches of data in holes: NEW gets the
// same bytes and, where the system tells holes from data, no more blocks than the image.
TEST_F(TovrakPack, ASparseImageStaysSparse)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    const std::string work = root_ + "/work/";
    const std::uint64_t tail = std::uint64_t{64} << 20U;
    const bytes head = image_builder::image_file(image_format::buffer_size, blocks, {});
    ASSERT_NO_FATAL_FAILURE(write_blocks_work(work, head, true));
    const std::string image_path = work + "disk.img";
    const bytes data(0x3000, 0xA5);
    const std::uint64_t data_at[] = {image_format::buffer_size + (std::uint64_t{16} << 20U),
                                     image_format::buffer_size + tail - data.size()};
    {
        // Written past the end, each stretch leaves a hole before it.
        std::fstream image(image_path, std::ios::in | std::ios::out | std::ios::binary);
        for (const std::uint64_t at : data_at) {
            image.seekp(static_cast<std::streamoff>(at));
            image.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        ASSERT_TRUE(image.flush().good()) << "cannot write the sparse image";
    }
    expect_packed_sparse(work, (image_format::buffer_size + tail) / 2);
}

// An image whose buffer is 64 KiB of data, then holes but for 5 loose bytes, to 4 MiB: NEW keeps the head's holes
// too, and takes no more blocks than the image, as a sparse copy of it would.
TEST_F(TovrakPack, ASparseHeadStaysSparse)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    const std::string work = root_ + "/work/";
    const bytes head = image_builder::image_file(0x10000, blocks, {});
    ASSERT_NO_FATAL_FAILURE(write_blocks_work(work, head, true));
    const std::string image_path = work + "disk.img";
    ASSERT_EQ(truncate(image_path.c_str(), off_t{4} << 20U), 0);
    {
        // Loose bytes of data among the head's holes: NEW's data goes on after a hole, too.
        std::fstream image(image_path, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(0x100003);
        image.write("LOOSE", 5);
        ASSERT_TRUE(image.flush().good()) << "cannot write the loose bytes";
    }
    expect_packed_sparse(work, image_format::buffer_size);
}

// Region files that the file system calls almost 8 EiB long each, 2^63 - 1 bytes, as a
// memory-backed one can: their padded lengths add up past 2^64, and the refusal names the excess
// exactly. The files are sparse, in /dev/shm, and linked to from the work directory.
TEST_F(TovrakPack, ExcessPast64BitsIsExact)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (test_support::runs_under_node(command)) {
        GTEST_SKIP() << "Node gives a file's size as a double, which cannot hold 2^63 - 1";
    }
    if (const std::string forbidden = test_support::file_size_limit_forbids(INT64_MAX); !forbidden.empty()) {
        GTEST_SKIP() << forbidden;
    }
    std::string shm = "/dev/shm/tovrak-test-XXXXXX";
    if (mkdtemp(shm.data()) == nullptr) {
        GTEST_SKIP() << "no /dev/shm to hold files this long";
    }
    const std::string huge = shm + "/huge";
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool made = fd >= 0 && ftruncate(fd, INT64_MAX) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!made) {
        unlink(huge.c_str());
        rmdir(shm.c_str());
        GTEST_SKIP() << "/dev/shm holds no file of 2^63 - 1 bytes";
    }
    const std::string work = root_ + "/work/";
    ASSERT_NO_FATAL_FAILURE(write_blocks_work(work, image_builder::image_file(0x20000, blocks, {}), false));
    ASSERT_NO_FATAL_FAILURE(write_file(work + "03.bin", bytes(0x2000, 1)));
    EXPECT_EQ(symlink(huge.c_str(), (work + "00.bin").c_str()), 0);
    EXPECT_EQ(symlink(huge.c_str(), (work + "02.bin").c_str()), 0);

    const int status = test_support::run_tool(command, root_ + "/work", {"disk.img", "../out/new.img"},
                                              root_ + "/stdout", root_ + "/stderr");
    unlink(huge.c_str());
    rmdir(shm.c_str());
    EXPECT_EQ(status, 1);
    // 2^63 + 2^63 + 0x2000 bytes where 0x140000 - 0xC800 fit: 2^64 + 8192 - 1259520 too many.
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), "regions don't fit: 18446744073708300288 bytes too many\n");
    EXPECT_EQ(list_dir(root_ + "/out"), std::vector<std::string>{});
}

} // namespace

int main(int argc, char** argv)
{
    // New files get 0644, whatever umask the runner was started with.
    umask(022);
    return test_support::end_to_end_main(argc, argv, &command);
}

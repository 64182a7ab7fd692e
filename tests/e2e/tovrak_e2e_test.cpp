// End-to-end tests: each case runs the built tool in a fresh directory on an image made here, and
// checks standard output, standard error, the exit status and the exact files left behind.
//
//   tovrak_e2e_test --tool PATH [--emulator PROGRAM] [--windows] [--env NAME=VALUE]...
//
// (see read_tool_flags in test_support.h).

#include "image_builder.h"
#include "image_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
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

// A file the tool is expected to write: the length bytes of the loaded image from offset.
struct region_file {
    std::string name;
    std::size_t offset;
    std::size_t length;
};

struct e2e_case {
    std::string name{};
    // The image file: size bytes of pattern, then the table entries (the rest of the table zero,
    // as far as the file holds it), then the pokes, each bytes stored at an offset.
    std::size_t image_size_bytes = 0x10000;
    std::vector<std::uint32_t> entries{};
    std::vector<std::pair<std::size_t, std::string>> pokes{};
    // Where the image lies: "in/NAME" beside the work directory, or the work directory itself.
    std::string image_name = "disk.img";
    bool image_in_work_dir = false;
    // The arguments; "@" stands for the image's path as the tool is given it.
    std::vector<std::string> args = {"@"};
    // What the work directory holds before the run.
    std::map<std::string, std::string> old_files{};
    std::vector<std::string> old_dirs{};
    std::map<std::string, std::string> links{}; // symbolic links: name and target, as /dev/full is
    bool stdout_to_full = false;
    bool one_log = false; // standard output and error go to one file, as after ">log 2>&1"
    // When set, no file the run writes may grow past this many bytes: a longer write is cut
    // short there. Not under wine, whose server the run may start.
    std::size_t file_size_limit = 0;

    int status = 0;
    std::string out{};
    std::string err{};         // "@" stands for the image's path
    std::string windows_err{}; // when set, what a Windows build writes instead
    std::vector<region_file> written{};
    std::map<std::string, std::string> kept{}; // files of old_files expected unchanged
    bool unix_only = false;                    // needs what a Windows build cannot meet
    bool raw_bytes = false;                    // an argument that is no UTF-8
};

const std::size_t m = image_format::main_offset;
const std::size_t msize = image_format::main_size;
const region_file main_x{"main.x", m, msize};
const std::string usage = "tovrak <disk image>\n";

// The 255 regions of a table whose entries rise from 0 to the end of the buffer in equal steps.
std::vector<std::uint32_t> rising_entries()
{
    std::vector<std::uint32_t> entries;
    for (std::size_t k = 0; k < image_format::table_entries; ++k) {
        entries.push_back(static_cast<std::uint32_t>(k * image_format::buffer_size / image_format::region_count));
    }
    return entries;
}

// The file name of region k: two lower-case hex digits and ".bin".
std::string region_name(std::size_t k)
{
    static const std::string digits = "0123456789abcdef";
    std::string name = ".bin";
    name.insert(name.begin(), {digits[k / 16], digits[k % 16]});
    return name;
}

std::vector<region_file> rising_files()
{
    const std::vector<std::uint32_t> entries = rising_entries();
    std::vector<region_file> files = {main_x};
    for (std::size_t k = 0; k < image_format::region_count; ++k) {
        files.push_back({region_name(k), entries[k], entries[k + 1] - entries[k]});
    }
    return files;
}

std::string rising_listing()
{
    std::string listing;
    for (std::size_t k = 0; k < image_format::region_count; ++k) {
        listing += region_name(k) + "\n";
    }
    return listing;
}

// Bytes that text-mode I/O would change: CR LF, a lone LF, a lone CR, Ctrl-Z and NUL.
const std::string text_traps = std::string("\r\n\n\x1a\0\r", 6);

std::vector<e2e_case> cases()
{
    const std::size_t full = image_format::buffer_size;
    // Regions 0 to a9 and ab to fd empty; aa and fe valid.
    std::vector<std::uint32_t> high_entries(0xAB, 0x10);
    high_entries.resize(0xFF, 0x18);
    high_entries.push_back(0x30);
    // Regions 0 to 0a empty (from -1 to -1), then 0b from -1 to 0x20.
    std::vector<std::uint32_t> gap_then_negative_start(0xC, 0xFFFFFFFF);
    gap_then_negative_start.push_back(0x20);
    return {
        // Command line.
        {.name = "NoArgument", .args = {}, .status = 1, .err = usage},
        {.name = "TwoArguments", .args = {"@", "@"}, .status = 1, .err = usage},
        {.name = "ThreeArguments", .args = {"a", "b", "c"}, .status = 1, .err = usage},
        {.name = "MissingImage", .args = {"../in/missing.img"}, .status = 1, .err = "can't open ../in/missing.img\n"},
        {.name = "EmptyArgument", .args = {""}, .status = 1, .err = "can't open \n"},
        {.name = "DirectoryAsImage",
         .args = {"../in"},
         .status = 1,
         .err = "can't read ../in\n",
         .windows_err = "can't open ../in\n"},
        {.name = "DashIsAPath",
         .entries = {0x100, 0x180},
         .image_name = "-v",
         .image_in_work_dir = true,
         .out = "00.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x80}}},
        {.name = "UnicodeImageName",
         .entries = {0x100, 0x180},
         .image_name = "ディスク.img",
         .out = "00.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x80}}},
        {.name = "AccentedImageName", .image_name = "é.img", .written = {main_x}},
        // Names that hold control characters show them escaped: no message breaks its line or
        // sends a terminal a control sequence. Backslashes and letters beyond ASCII stay.
        {.name = "ControlCharactersInANameShowEscaped",
         .args = {"../in/no\nsuch\tfile\r\x1b[31m\x7f\xc2\x9b\\é\x01.img"},
         .status = 1,
         .err = "can't open ../in/no\\nsuch\\tfile\\r\\x1b[31m\\x7f\\xc2\\x9b\\é\\x01.img\n"},
        // A bidirectional control would turn the message's own words around on its line.
        {.name = "BidirectionalControlsInANameShowEscaped",
         .args = {"../in/fdp-\u202egmi.img\u2066"},
         .status = 1,
         .err = "can't open ../in/fdp-\\xe2\\x80\\xaegmi.img\\xe2\\x81\\xa6\n"},
        // Bytes that are no UTF-8: those that a Latin-1 terminal would take for C1 controls show
        // escaped, the others as they are.
        {.name = "BytesThatAreNoUtf8InAName",
         .args = {"../in/\x9b\xe9\x80.img"},
         .status = 1,
         .err = "can't open ../in/\\x9b\xe9\\x80.img\n",
         .unix_only = true,
         .raw_bytes = true},
        {.name = "MissingUnicodeImage",
         .args = {"../in/ディスク-é.img"},
         .status = 1,
         .err = "can't open ../in/ディスク-é.img\n"},

        // Short, empty and long image files.
        {.name = "EmptyImage", .image_size_bytes = 0, .written = {main_x}},
        {.name = "ImageEndsBeforeTable", .image_size_bytes = 5000, .written = {main_x}},
        {.name = "ImageEndsInMainRegion", .image_size_bytes = m + 100, .written = {main_x}},
        {.name = "RegionPastShortFileEnd",
         .image_size_bytes = 0x4000,
         .entries = {0x3F00, 0x5000},
         .out = "00.bin\n",
         .written = {main_x, {"00.bin", 0x3F00, 0x1100}}},
        {.name = "ImageLongerThanBuffer",
         .image_size_bytes = full + 4096,
         .entries = {full - 0x100, full},
         .out = "00.bin\n",
         .written = {main_x, {"00.bin", full - 0x100, 0x100}}},
        {.name = "TextTrapsKeptExactly",
         .image_size_bytes = full + 333,
         .entries = {0x200, 0x240, 0x300},
         .pokes = {{m, text_traps},
                   {m + 0x4000, text_traps},
                   {m + msize - 6, text_traps},
                   {0x200, text_traps},
                   {0x220, text_traps},
                   {0x23A, text_traps},
                   {0x240, text_traps},
                   {0x2FA, text_traps}},
         .out = "00.bin\n01.bin\n",
         .written = {main_x, {"00.bin", 0x200, 0x40}, {"01.bin", 0x240, 0xC0}}},

        // The region table.
        {.name = "EndBelowStartAtOnce", .entries = {0x200, 0x100}, .written = {main_x}},
        {.name = "EmptyRegionLeavesAGap",
         .entries = {0x100, 0x200, 0x200, 0x300},
         .out = "00.bin\n02.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}, {"02.bin", 0x200, 0x100}}},
        {.name = "EmptyThenValidThenEnd",
         .entries = {0x100, 0x100, 0x200},
         .out = "01.bin\n",
         .written = {main_x, {"01.bin", 0x100, 0x100}}},
        {.name = "OrderedBoundsAfterTheEndUnused",
         .entries = {0x100, 0x200, 0x180, 0x300},
         .out = "00.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}}},
        {.name = "NegativeEndEndsTheTable", .entries = {0x100, 0x80000000}, .written = {main_x}},
        {.name = "RegionsOverTableAndMainRegion",
         .entries = {0x2C00, 0x3000, 0xC800},
         .out = "00.bin\n01.bin\n",
         .written = {main_x, {"00.bin", 0x2C00, 0x400}, {"01.bin", 0x3000, 0x9800}}},
        {.name = "All255Regions",
         .image_size_bytes = full,
         .entries = rising_entries(),
         // The four bytes after the table, read as if they were an entry 256, lie far above entry
         // 255: a walk that went on to a region 255 would find it valid and report it.
         .pokes = {{m, std::string("\x7f\xff\xff\xff", 4)}},
         .out = rising_listing(),
         .written = rising_files()},
        {.name = "HighNumbersInLowerCaseHex",
         .entries = high_entries,
         .out = "aa.bin\nfe.bin\n",
         .written = {main_x, {"aa.bin", 0x10, 0x8}, {"fe.bin", 0x18, 0x18}}},

        // Regions reaching outside the buffer.
        {.name = "EndPastBuffer",
         .entries = {0x100, 0x200, full + 1, full + 2},
         .status = 1,
         .out = "00.bin\n",
         .err = "region 01 out of range\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}}},
        {.name = "NegativeStart",
         .entries = {0xFFFFFF00, 0x10},
         .status = 1,
         .err = "region 00 out of range\n",
         .written = {main_x}},
        {.name = "WidestRegion",
         .entries = {0x80000000, 0x7FFFFFFF},
         .status = 1,
         .err = "region 00 out of range\n",
         .written = {main_x}},
        {.name = "OutOfRangeAfterGapNamesItsNumber",
         .entries = gap_then_negative_start,
         .status = 1,
         .err = "region 0b out of range\n",
         .written = {main_x}},

        // Files already in the work directory.
        {.name = "OverwritesAndKeeps",
         .entries = {0x100, 0x110},
         .old_files = {{"main.x", "old main"},
                       {"00.bin", "old region 0, longer than the new one"},
                       {"7f.bin", "from an earlier run"}},
         .out = "00.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x10}},
         .kept = {{"7f.bin", "from an earlier run"}}},
        {.name = "ImageNamedMainX",
         .image_size_bytes = m + 0x100,
         .entries = {0x3000, 0x3010},
         .image_name = "main.x",
         .image_in_work_dir = true,
         .out = "00.bin\n",
         .written = {main_x, {"00.bin", 0x3000, 0x10}}},

        // Output that cannot be made.
        {.name = "CannotCreateMainX",
         .entries = {0x100, 0x200},
         .old_dirs = {"main.x"},
         .status = 1,
         .err = "can't create main.x\n"},
        {.name = "CannotCreateRegionFile",
         .entries = {0x100, 0x200, 0x300, 0x400},
         .old_dirs = {"01.bin"},
         .status = 1,
         .out = "00.bin\n01.bin\n",
         .err = "can't create 01.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}}},
        {.name = "MessageFollowsTheListingInOneLog",
         .entries = {0x100, 0x200, 0x300, 0x400},
         .old_dirs = {"01.bin"},
         .one_log = true,
         .status = 1,
         .out = "00.bin\n01.bin\n",
         .err = "can't create 01.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}}},
        {.name = "CannotWriteMainX",
         .entries = {0x100, 0x200},
         .links = {{"main.x", "/dev/full"}},
         .status = 1,
         .err = "can't write main.x\n"},
        {.name = "CannotWriteRegionFile",
         .entries = {0x100, 0x200, 0x300, 0x400},
         .links = {{"01.bin", "/dev/full"}},
         .status = 1,
         .out = "00.bin\n01.bin\n",
         .err = "can't write 01.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}}},
        {.name = "WriteCutShort",
         .image_size_bytes = 0x40000,
         .entries = {0xC800, 0x2C800, 0x2C900},
         .file_size_limit = 0x10000,
         .status = 1,
         .out = "00.bin\n",
         .err = "can't write 00.bin\n",
         .written = {main_x, {"00.bin", 0xC800, 0x10000}}},
        // A link to a file is written through, as cp does; one whose target does not exist
        // is not, lest the run create a file outside the set it writes.
        {.name = "LinkToAFileIsWrittenThrough",
         .entries = {0x100, 0x200, 0x300},
         .old_files = {{"kept.txt", "the link's target"}},
         .links = {{"01.bin", "kept.txt"}},
         .out = "00.bin\n01.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}, {"01.bin", 0x200, 0x100}, {"kept.txt", 0x200, 0x100}}},
        {.name = "DanglingLinkIsNotWrittenThrough",
         .entries = {0x100, 0x200, 0x300, 0x400},
         .links = {{"01.bin", "target"}},
         .status = 1,
         .out = "00.bin\n01.bin\n",
         .err = "can't create 01.bin\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}}},
        {.name = "DanglingLinkNamedMainX",
         .entries = {0x100, 0x200},
         .links = {{"main.x", "../in/main.x"}},
         .status = 1,
         .err = "can't create main.x\n"},
        {.name = "CannotWriteStandardOutput",
         .entries = {0x100, 0x200, 0x300},
         .stdout_to_full = true,
         .status = 1,
         .err = "can't write standard output\n",
         .written = {main_x, {"00.bin", 0x100, 0x100}, {"01.bin", 0x200, 0x100}}},
    };
}

// Names a case in test output instead of dumping its bytes.
void PrintTo(const e2e_case& c, std::ostream* os)
{
    *os << c.name;
}

class Tovrak : public test_support::scratch_case<e2e_case> {};

TEST_P(Tovrak, Run)
{
    const e2e_case& c = GetParam();
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    const std::string work = root_ + "/work";

    // The table holds the case's entries and zeros after them, as far as the file reaches.
    const bytes image = image_builder::image_file(c.image_size_bytes, c.entries, c.pokes);
    const std::string image_arg = c.image_in_work_dir ? c.image_name : "../in/" + c.image_name;
    ASSERT_NO_FATAL_FAILURE(write_file(work + "/" + image_arg, image));

    for (const auto& [name, content] : c.old_files) {
        ASSERT_NO_FATAL_FAILURE(write_file(work + "/" + name, to_bytes(content)));
    }
    for (const std::string& name : c.old_dirs) {
        ASSERT_EQ(mkdir((work + "/" + name).c_str(), 0755), 0);
    }
    for (const auto& [name, target] : c.links) {
        ASSERT_EQ(symlink(target.c_str(), (work + "/" + name).c_str()), 0);
    }

    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "@" ? image_arg : arg);
    }
    const std::string out_path = c.stdout_to_full ? "/dev/full" : root_ + "/stdout";
    const std::string err_path = c.one_log ? out_path : root_ + "/stderr";
    if (c.file_size_limit != 0 && command.windows) {
        GTEST_SKIP() << "a limit on file sizes would hold for wine's own server too";
    }
    if (c.unix_only && command.windows) {
        GTEST_SKIP() << "what this case puts in place has no Windows counterpart";
    }
    if (c.raw_bytes && test_support::runs_under_node(command)) {
        GTEST_SKIP() << "Node turns arguments that are no UTF-8 into U+FFFD";
    }
    const int status = test_support::run_tool(command, work, args, out_path, err_path, c.file_size_limit);

    EXPECT_EQ(status, c.status);
    const std::string line_end = command.windows ? "\r\n" : "\n";
    const std::string out = replace_all(c.out, "\n", line_end);
    const std::string err =
        replace_all(command.windows && !c.windows_err.empty() ? c.windows_err : c.err, "@", image_arg);
    if (c.one_log) {
        EXPECT_EQ(read_file(out_path), to_bytes(out + err)) << "the message comes after the names listed before it";
    } else {
        if (!c.stdout_to_full) {
            EXPECT_EQ(read_file(out_path), to_bytes(out));
        }
        EXPECT_EQ(read_file(err_path), to_bytes(err));
    }

    // The loaded image: the file's first bytes up to the buffer's size, zero beyond its end.
    bytes loaded = image;
    loaded.resize(image_format::buffer_size);
    std::map<std::string, bytes> expected;
    for (const region_file& f : c.written) {
        expected[f.name] = bytes(loaded.begin() + static_cast<std::ptrdiff_t>(f.offset),
                                 loaded.begin() + static_cast<std::ptrdiff_t>(f.offset + f.length));
    }
    for (const auto& [name, content] : c.kept) {
        expected[name] = to_bytes(content);
    }
    std::vector<std::string> expected_names;
    expected_names.reserve(expected.size());
    for (const auto& entry : expected) {
        expected_names.push_back(entry.first);
    }
    for (const std::string& name : c.old_dirs) {
        expected_names.push_back(name);
    }
    for (const auto& link : c.links) {
        if (expected.count(link.first) == 0) {
            expected_names.push_back(link.first);
        }
    }
    if (c.image_in_work_dir && expected.count(c.image_name) == 0) {
        expected_names.push_back(c.image_name);
        expected[c.image_name] = image;
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(list_dir(work), expected_names);
    for (const auto& [name, content] : expected) {
        const bytes actual = read_file(work + "/" + name);
        EXPECT_EQ(actual.size(), content.size()) << name;
        EXPECT_TRUE(actual == content) << name << " differs from the expected bytes";
    }
    if (!c.image_in_work_dir) {
        EXPECT_EQ(list_dir(root_ + "/in"), std::vector<std::string>{c.image_name}) << "the image's directory changed";
        EXPECT_TRUE(read_file(work + "/" + image_arg) == image) << "the image itself changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Tovrak, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<e2e_case>& param) { return param.param.name; });

} // namespace

int main(int argc, char** argv)
{
    return test_support::end_to_end_main(argc, argv, &command);
}

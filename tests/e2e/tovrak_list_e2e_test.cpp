// End-to-end tests of tovrak-list: each case runs the built program in a fresh directory on an
// image made here, and checks the exact standard output, standard error and exit status, and
// that no file was written. Each runs again with --json: the same status and standard error,
// and a document that tests/listing_json_check.py holds against the text listing, value for
// value.
//
//   tovrak_list_e2e_test --tool PATH [--emulator PROGRAM] [--windows] [--env NAME=VALUE]...
//
// (see read_tool_flags in test_support.h). The CRC-32s that a case expects come from the
// bitwise definition below, not from the program's tables; the sample's are literals.

#include "image_builder.h"
#include "image_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::bytes;
using test_support::read_file;
using test_support::replace_all;
using test_support::to_bytes;
using test_support::write_file;

test_support::tool_command command;

constexpr std::size_t buffer = image_format::buffer_size;
using pokes = std::vector<std::pair<std::size_t, std::string>>;

struct list_case {
    std::string name{};
    bytes image{};
    std::string image_name = "disk.img"; // in in/, beside the work directory
    // The arguments; "@" stands for the image's path as the program is given it.
    std::vector<std::string> args = {"@"};
    bool stdout_to_full = false;
    bool unix_only = false; // needs what a Windows build cannot meet
    bool raw_bytes = false; // gives the program a name that is no UTF-8, which Node would change

    int status = 0;
    std::string out{}; // "@" stands for the image's path
    std::string err{};
    std::string windows_err{}; // when set, what a Windows build writes instead
    std::string json_out{};    // when set, what --json prints ("@" again the image's path)
};

// The CRC-32 of zlib, a bit at a time, of the bytes of the loaded image from offset.
std::string crc_of(const bytes& file, std::size_t offset, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = offset; i < offset + length; ++i) {
        crc ^= i < file.size() ? file[i] : 0U;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xEDB88320U : crc >> 1U;
        }
    }
    std::array<char, 9> text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "%08x", static_cast<unsigned>(~crc)));
    return text.data();
}

// One row of the table, in the listing's columns.
std::string row(const std::string& region, const std::string& start, const std::string& end, const std::string& count,
                const std::string& crc, const std::string& file)
{
    std::array<char, 160> line{};
    static_cast<void>(std::snprintf(line.data(), line.size(), "%-6s  %11s  %11s  %10s  %-8s  %s\n", region.c_str(),
                                    start.c_str(), end.c_str(), count.c_str(), crc.c_str(), file.c_str()));
    return line.data();
}

const std::string header = "region        start          end       bytes  crc32     file\n";

std::string main_row(const bytes& file)
{
    return row("main", "0x00003000", "0x0000c800", "38912",
               crc_of(file, image_format::main_offset, image_format::main_size), "main.x");
}

std::string hex2(std::size_t k)
{
    std::array<char, 3> text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "%02x", static_cast<unsigned>(k)));
    return text.data();
}

std::string offset(std::uint32_t value)
{
    std::array<char, 16> text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "0x%08x", value));
    return text.data();
}

// The row of a valid region inside the buffer.
std::string valid_row(const bytes& file, std::size_t k, std::uint32_t start, std::uint32_t end)
{
    return row(hex2(k), offset(start), offset(end), std::to_string(end - start), crc_of(file, start, end - start),
               hex2(k) + ".bin");
}

std::string empty_row(std::size_t k, std::uint32_t at)
{
    return row(hex2(k), offset(at), offset(at), "0", "-", "empty");
}

const std::string greeting = "This is region 00 of the tovrak sample image.\n";

// An image of 0x3000 bytes whose table holds 0x100 twice: one empty region right before the
// pattern's bytes, so that its span may not grow at all; and its listing under a path shown so.
const bytes one_empty_region = image_builder::image_file(0x3000, {0x100, 0x100, 0x0}, {});

std::string one_empty_region_listing(const std::string& shown_path)
{
    return "image: " + shown_path +
           ", 12288 bytes\n"
           "regions: 0 valid, 1 empty; the table ends at region 01\n"
           "pack: alignment 256; the regions take 0 bytes and may take 0 to 0\n\n" +
           header + main_row(one_empty_region) + empty_row(0, 0x100) +
           row("01", "0x00000100", "0x00000000", "-", "-", "end of table");
}

std::vector<list_case> cases()
{
    std::vector<list_case> all;

    // The sample of make_image, listed as the README shows it, every CRC-32 a literal.
    all.push_back({.name = "Sample",
                   .image = image_builder::image_file(0x10000, {0xC800, 0xC82E, 0xD000, 0xD000, 0xE000, 0x10000, 0x0},
                                                      {{0xC800, greeting}}),
                   .image_name = "sample.img",
                   .out = "image: @, 65536 bytes\n"
                          "regions: 4 valid, 1 empty; the table ends at region 05\n"
                          "pack: alignment 2; the regions take 14336 bytes and may take 0 to 1259520\n"
                          "\n"
                          "region        start          end       bytes  crc32     file\n"
                          "main     0x00003000   0x0000c800       38912  9439f3f9  main.x\n"
                          "00       0x0000c800   0x0000c82e          46  cfbf2359  00.bin\n"
                          "01       0x0000c82e   0x0000d000        2002  93af2b6f  01.bin\n"
                          "02       0x0000d000   0x0000d000           0  -         empty\n"
                          "03       0x0000d000   0x0000e000        4096  01a6bbba  03.bin\n"
                          "04       0x0000e000   0x00010000        8192  02c36e42  04.bin\n"
                          "05       0x00010000   0x00000000           -  -         end of table\n",
                   .json_out = R"({
  "tovrak_list": 1,
  "image": { "path": "@", "bytes": 65536, "longer_than_buffer": false },
  "regions": { "valid": 4, "empty": 1, "table_end": "05" },
  "pack": { "refusal": null, "alignment": 2, "bytes": 14336, "min_bytes": 0, "max_bytes": 1259520 },
  "rows": [
    { "region": "main", "kind": "main", "start": 12288, "end": 51200, "bytes": 38912, "crc32": "9439f3f9", "file": "main.x" },
    { "region": "00", "kind": "valid", "start": 51200, "end": 51246, "bytes": 46, "crc32": "cfbf2359", "file": "00.bin" },
    { "region": "01", "kind": "valid", "start": 51246, "end": 53248, "bytes": 2002, "crc32": "93af2b6f", "file": "01.bin" },
    { "region": "02", "kind": "empty", "start": 53248, "end": 53248, "bytes": 0, "crc32": null, "file": null },
    { "region": "03", "kind": "valid", "start": 53248, "end": 57344, "bytes": 4096, "crc32": "01a6bbba", "file": "03.bin" },
    { "region": "04", "kind": "valid", "start": 57344, "end": 65536, "bytes": 8192, "crc32": "02c36e42", "file": "04.bin" },
    { "region": "05", "kind": "end_of_table", "start": 65536, "end": 0, "bytes": null, "crc32": null, "file": null }
  ]
}
)"});

    // An empty file: every region empty at offset 0, a span of nothing that may grow up to
    // the table. A short one whose first non-zero byte, at 0x10, bounds that growth.
    {
        std::string rows;
        for (std::size_t k = 0; k < 255; ++k) {
            rows += empty_row(k, 0);
        }
        const bytes empty;
        all.push_back({.name = "EmptyImage",
                       .image = empty,
                       .out = "image: @, 0 bytes\n"
                              "regions: 0 valid, 255 empty; the table runs through region fe\n"
                              "pack: alignment 1024; the regions take 0 bytes and may take 0 to 11264\n\n" +
                              header + main_row(empty) + rows});
        const bytes short_image = image_builder::image_file(0, {}, {{0, std::string(0x10, '\0') + "data"}});
        all.push_back({.name = "ShortImageWithDataBelowTheTable",
                       .image = short_image,
                       .out = "image: @, 20 bytes\n"
                              "regions: 0 valid, 255 empty; the table runs through region fe\n"
                              "pack: alignment 1024; the regions take 0 bytes and may take 0 to 16\n\n" +
                              header + main_row(short_image) + rows});
    }

    // Exactly the buffer, and one byte more: only the length line tells them apart.
    for (const std::size_t size : {buffer, buffer + 1, 3 * buffer}) {
        const bytes image =
            image_builder::image_file(size, {0xC800, 0xD000, 0x0}, {{0xD000, std::string(0x1000, '\0')}});
        all.push_back({.name = size == buffer       ? "ExactlyTheBuffer"
                               : size == buffer + 1 ? "OneByteMore"
                                                    : "ThreeBuffers",
                       .image = image,
                       .out = "image: @, " + std::string(size == buffer ? "1310720" : "more than 1310720") +
                              " bytes\n"
                              "regions: 1 valid, 0 empty; the table ends at region 01\n"
                              "pack: alignment 1024; the regions take 2048 bytes and may take 0 to 6144\n\n" +
                              header + main_row(image) + valid_row(image, 0, 0xC800, 0xD000) +
                              row("01", "0x0000d000", "0x00000000", "-", "-", "end of table")});
    }

    // 255 regions: the table runs through region fe, and entry 256 (main.x's first bytes) is
    // not an entry.
    {
        std::vector<std::uint32_t> entries;
        for (std::uint32_t k = 0; k < 256; ++k) {
            entries.push_back(0xC800 + k * 0x1000);
        }
        const bytes image = image_builder::image_file(buffer, entries, {{0x10C800, std::string(1, '\0')}});
        std::string rows;
        for (std::size_t k = 0; k < 255; ++k) {
            rows += valid_row(image, k, entries[k], entries[k + 1]);
        }
        all.push_back({.name = "All255Regions",
                       .image = image,
                       .out = "image: @, 1310720 bytes\n"
                              "regions: 255 valid, 0 empty; the table runs through region fe\n"
                              "pack: alignment 1024; the regions take 1044480 bytes and may take 0 to 1044480\n\n" +
                              header + main_row(image) + rows});
    }

    // An early end whose next entry stays above the start: the regions must keep more than
    // 0x100 bytes. Then data right after the span bounds its growth.
    {
        const bytes image = image_builder::image_file(0x20000, {0xC800, 0xC900, 0xD000, 0xC900},
                                                      {{0xD000, std::string(0x400, '\0')}, {0xD400, "x"}});
        all.push_back({.name = "EndThatASmallerSpanWouldLose",
                       .image = image,
                       .out = "image: @, 131072 bytes\n"
                              "regions: 2 valid, 0 empty; the table ends at region 02\n"
                              "pack: alignment 256; the regions take 2048 bytes and may take 257 to 3072\n\n" +
                              header + main_row(image) + valid_row(image, 0, 0xC800, 0xC900) +
                              valid_row(image, 1, 0xC900, 0xD000) +
                              row("02", "0x0000d000", "0x0000c900", "-", "-", "end of table")});
    }

    // Offsets outside the buffer: negative ones and past its end. An out-of-range region gets a
    // row and the walk goes on; tovrak-pack refuses the lowest.
    {
        const bytes image = image_builder::image_file(0x10000, {0xFFFFFF00, 0x100, 0x100, 0x140001, 0x80000000}, {});
        all.push_back({.name = "OffsetsOutsideTheBuffer",
                       .image = image,
                       .out = "image: @, 65536 bytes\n"
                              "regions: 2 valid, 1 empty; the table ends at region 03\n"
                              "pack: region 00 out of range\n\n" +
                              header + main_row(image) +
                              row("00", "-0x00000100", "0x00000100", "512", "-", "out of range") + empty_row(1, 0x100) +
                              row("02", "0x00000100", "0x00140001", "1310465", "-", "out of range") +
                              row("03", "0x00140001", "-0x80000000", "-", "-", "end of table")});
        const bytes widest = image_builder::image_file(0x3000, {0x80000000, 0x7FFFFFFF, 0x7FFFFFFF}, {});
        const std::string rows = row("00", "-0x80000000", "0x7fffffff", "4294967295", "-", "out of range") +
                                 empty_row(1, 0x7FFFFFFF) +
                                 row("02", "0x7fffffff", "0x00000000", "-", "-", "end of table");
        all.push_back({.name = "WidestRegion",
                       .image = widest,
                       .out = "image: @, 12288 bytes\n"
                              "regions: 1 valid, 1 empty; the table ends at region 02\n"
                              "pack: region 00 out of range\n\n" +
                              header + main_row(widest) + rows});
    }

    // A region over the table: listed and named, but not packable.
    {
        const bytes image = image_builder::image_file(0x10000, {0x2000, 0x2400, 0x2C01, 0x0}, {});
        all.push_back({.name = "RegionOverTheTable",
                       .image = image,
                       .out = "image: @, 65536 bytes\n"
                              "regions: 2 valid, 0 empty; the table ends at region 02\n"
                              "pack: region 01 overlaps the region table or main.x\n\n" +
                              header + main_row(image) + valid_row(image, 0, 0x2000, 0x2400) +
                              valid_row(image, 1, 0x2400, 0x2C01) +
                              row("02", "0x00002c01", "0x00000000", "-", "-", "end of table")});
    }

    // Paths: in scripts other than Latin, and one that begins with a dash.
    const std::pair<const char*, const char*> paths[] = {
        {"Japanese", "ディスク.img"}, {"Accents", "é-accentuée.img"}, {"DashIsAPath", "-v"}};
    for (const auto& [case_name, image_name] : paths) {
        all.push_back({.name = case_name,
                       .image = one_empty_region,
                       .image_name = image_name,
                       .out = one_empty_region_listing("@")});
    }

    // A name that holds control characters shows them escaped, on the image line as in a
    // message: neither breaks its line nor sends a terminal a control sequence.
    all.push_back({.name = "ControlCharactersInTheNameShowEscaped",
                   .image = one_empty_region,
                   .image_name = "disk\x1b[31m\nred\x7f.img",
                   .unix_only = true,
                   .out = one_empty_region_listing("../in/disk\\x1b[31m\\nred\\x7f.img")});

    // Bytes that are no UTF-8 go to the text as they are, and to the document as U+FFFD, one for
    // each maximal run that could have begun a character.
    all.push_back({.name = "NoUtf8InTheName",
                   .image = one_empty_region,
                   .image_name = "disk\xff\xe2\xa8-\xed\xa0\xa0.img",
                   .unix_only = true,
                   .raw_bytes = true,
                   .out = one_empty_region_listing("../in/disk\xff\xe2\xa8-\xed\xa0\xa0.img")});

    // A stream with no end, read as tovrak reads it: one buffer and one byte more.
    {
        std::string rows;
        for (std::size_t k = 0; k < 255; ++k) {
            rows += empty_row(k, 0);
        }
        all.push_back({.name = "DevZero",
                       .args = {"/dev/zero"},
                       .unix_only = true,
                       .out = "image: /dev/zero, more than 1310720 bytes\n"
                              "regions: 0 valid, 255 empty; the table runs through region fe\n"
                              "pack: alignment 1024; the regions take 0 bytes and may take 0 to 11264\n\n" +
                              header + main_row(bytes()) + rows});
    }

    // The options: "--" ends them, and what follows them is the path, whatever it begins with.
    all.push_back({.name = "DoubleDashEndsTheOptions",
                   .image = one_empty_region,
                   .args = {"--", "@"},
                   .out = one_empty_region_listing("@")});
    all.push_back({.name = "DashArgumentIsAPath", .args = {"-x"}, .status = 1, .err = "can't open -x\n"});
    all.push_back({.name = "DashPathAfterDoubleDash", .args = {"--", "-x"}, .status = 1, .err = "can't open -x\n"});
    all.push_back(
        {.name = "OptionAfterDoubleDashIsAPath", .args = {"--", "--json"}, .status = 1, .err = "can't open --json\n"});
    // "--" lets a path named like --help through; --help with a path is no answer.
    all.push_back(
        {.name = "HelpAfterDoubleDashIsAPath", .args = {"--", "--help"}, .status = 1, .err = "can't open --help\n"});
    all.push_back({.name = "HelpWithAPath",
                   .args = {"--help", "@"},
                   .status = 1,
                   .err = "tovrak-list [--json] [--] <disk image>\n"});

    // Failures.
    const std::string usage = "tovrak-list [--json] [--] <disk image>\n";
    all.push_back({.name = "NoArgument", .args = {}, .status = 1, .err = usage});
    all.push_back({.name = "TwoArguments", .args = {"@", "@"}, .status = 1, .err = usage});
    all.push_back({.name = "JsonTwice", .args = {"--json", "--json", "@"}, .status = 1, .err = usage});
    all.push_back({.name = "JsonWithNoPath", .args = {"--json"}, .status = 1, .err = usage});
    all.push_back({.name = "DoubleDashWithNoPath", .args = {"--"}, .status = 1, .err = usage});
    all.push_back({.name = "OptionAfterThePath", .args = {"@", "--json"}, .status = 1, .err = usage});
    all.push_back(
        {.name = "MissingImage", .args = {"../in/missing.img"}, .status = 1, .err = "can't open ../in/missing.img\n"});
    all.push_back({.name = "MissingImageWithControlCharacters",
                   .args = {"../in/no\nsuch\x1b]0;title\x07.img"},
                   .status = 1,
                   .err = "can't open ../in/no\\nsuch\\x1b]0;title\\x07.img\n"});
    all.push_back({.name = "MissingImageWithBidirectionalControls",
                   .args = {"../in/\u202ereversed\u200f.img"},
                   .status = 1,
                   .err = "can't open ../in/\\xe2\\x80\\xaereversed\\xe2\\x80\\x8f.img\n"});
    all.push_back({.name = "ImageIsADirectory",
                   .args = {"../in"},
                   .status = 1,
                   .err = "can't read ../in\n",
                   .windows_err = "can't open ../in\n"});
    all.push_back({.name = "FullStandardOutput",
                   .image = image_builder::image_file(0x3000, {}, {}),
                   .stdout_to_full = true,
                   .status = 1,
                   .err = "can't write standard output\n"});
    return all;
}

// Names a case in test output instead of dumping its bytes.
void PrintTo(const list_case& c, std::ostream* os)
{
    *os << c.name;
}

class TovrakList : public test_support::scratch_case<list_case> {};

TEST_P(TovrakList, Run)
{
    const list_case& c = GetParam();
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (c.unix_only && command.windows) {
        GTEST_SKIP() << "what this case reads has no Windows counterpart";
    }
    if (c.raw_bytes && test_support::runs_under_node(command)) {
        GTEST_SKIP() << "Node turns an argument that is no UTF-8 into U+FFFD";
    }
    const std::string image_path = "../in/" + c.image_name;
    ASSERT_NO_FATAL_FAILURE(write_file(root_ + "/work/" + image_path, c.image));

    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "@" ? image_path : arg);
    }
    const std::string out_path = c.stdout_to_full ? "/dev/full" : root_ + "/stdout";
    const int status = test_support::run_tool(command, root_ + "/work", args, out_path, root_ + "/stderr");

    EXPECT_EQ(status, c.status);
    if (!c.stdout_to_full) {
        const std::string out = replace_all(replace_all(c.out, "@", image_path), "\n", command.windows ? "\r\n" : "\n");
        EXPECT_EQ(test_support::read_text(out_path), out);
    }
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"),
              command.windows && !c.windows_err.empty() ? c.windows_err : c.err);

    // Again with --json first: the same status and message, and the document of the listing.
    std::vector<std::string> json_args = {"--json"};
    json_args.insert(json_args.end(), args.begin(), args.end());
    const std::string json_path = c.stdout_to_full ? "/dev/full" : root_ + "/json";
    EXPECT_EQ(test_support::run_tool(command, root_ + "/work", json_args, json_path, root_ + "/json-stderr"), c.status);
    EXPECT_EQ(test_support::read_text(root_ + "/json-stderr"),
              command.windows && !c.windows_err.empty() ? c.windows_err : c.err);
    if (!c.json_out.empty()) {
        // Line ends are LF on Windows too.
        EXPECT_EQ(test_support::read_text(json_path), replace_all(c.json_out, "@", image_path));
    }
    if (c.status == 0 && !c.stdout_to_full) {
        const std::string report = root_ + "/json-check";
        const std::string given = root_ + "/given-name";
        test_support::write_file(given, test_support::to_bytes(args.back())); // the image, the last argument
        EXPECT_EQ(test_support::run_command({TOVRAK_PYTHON, TOVRAK_JSON_CHECK, out_path, json_path, given}, root_,
                                            report, report),
                  0)
            << "the document and the listing differ:\n"
            << test_support::read_text(report);
    }

    EXPECT_EQ(test_support::list_dir(root_ + "/work"), std::vector<std::string>{}) << "a file was written";
    EXPECT_EQ(test_support::list_dir(root_ + "/in"), std::vector<std::string>{c.image_name});
    EXPECT_TRUE(read_file(root_ + "/work/" + image_path) == c.image) << "the image changed";
}

// --version and --help, each alone, answer on standard output; after another argument, each is
// a path.
TEST_F(TovrakList, VersionAndHelp)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    const std::string usage = "tovrak-list [--json] [--] <disk image>\n";
    test_support::expect_answers(
        command, root_,
        {
            {{"--version"}, 0, "tovrak-list 1.4.0\n", ""},
            {{"--help"},
             0,
             usage + "tovrak-list --version | --help\n\n"
                     "Lists a disk image's regions, without writing a file.\n\n"
                     "  --json  the listing as one JSON document\n"
                     "  --      the path follows, whatever it begins with\n\n"
                     "tovrak, which splits an image, takes no option: tovrak <disk image>.\n"
                     "The manual: man tovrak-list, or the README's section \"Looking inside an image\".\n"
                     "Report a fault to the issue tracker of the project's repository, where tovrak came from, as "
                     "the README's section \"Reporting a fault, and where releases are\" tells.\n",
             ""},
            {{"--json", "--version"}, 1, "", "can't open --version\n"},
        });
}

INSTANTIATE_TEST_SUITE_P(Cases, TovrakList, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<list_case>& param) { return param.param.name; });

} // namespace

int main(int argc, char** argv)
{
    return test_support::end_to_end_main(argc, argv, &command);
}

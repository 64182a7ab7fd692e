// End-to-end tests of tovrak-diff: each case runs the built program in a fresh directory on two
// images made here, and checks the exact standard output, standard error and exit status, and
// that no file was written. Each runs again with --bytes, the same status and standard error
// and, where the case gives it, the exact dump; and with --json, whose document
// tests/diff_json_check.py holds against the text, value for value.
//
//   tovrak_diff_e2e_test --tool PATH [--emulator PROGRAM] [--windows] [--env NAME=VALUE]...
//
// (see read_tool_flags in test_support.h).

#include "bps_reader.h"
#include "image_builder.h"
#include "image_format.h"
#include "test_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using test_support::bytes;
using test_support::read_file;
using test_support::replace_all;

// Each case in a table built by cases() is turned by the parameterised test Run into image files
// under in/, runs of the program from an empty work/, and comparisons of what those runs wrote.
// The later tests on the same fixture cover what one table row can't express: zip output, a
// terminal as standard output, the fixed answers and a memory limit. They all read command, which
// main passes by pointer to end_to_end_main and which the tests expect filled by the time they
// start. The table does not look at command itself; skips and Windows differences are decided in
// Run, from flags that the case carries.
test_support::tool_command command;

// File offsets from here on are the tail. The expected texts below spell the same limit out as
// 0x00140000, so the two must agree.
constexpr std::size_t buffer = image_format::buffer_size;

// Whether this runner, and so the program it runs, is built with AddressSanitizer, as GCC and
// clang each tell it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool built_with_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test needs an #if of its own: a preprocessor that lacks __has_feature can't parse
// the call, even behind a false defined().
constexpr bool built_with_address_sanitizer = true;
#else
constexpr bool built_with_address_sanitizer = false;
#endif
#else
constexpr bool built_with_address_sanitizer = false;
#endif

// An image file: its first bytes, then, for a sparse one, its length and the bytes far into it.
struct image_file {
    // Written in full from offset 0. When head is empty and length is 0, Run makes no file at all,
    // which is how a case leaves an image missing.
    bytes head{};
    std::uint64_t length = 0; // when longer than head, the rest is a hole but for the far bytes
    // Pairs of an offset and the text to write there. Set length along with them: the file is cut
    // or stretched to length first, so a length of 0 would lose the head.
    std::vector<std::pair<std::uint64_t, std::string>> far{};
};

// One row of the table. A case names just the fields in which it departs from the defaults, which
// describe two differing images given as the two arguments. Designated initialisers must follow
// the order of declaration, so moving a field breaks the cases that name it.
struct diff_case {
    // Becomes the last part of the test's name, so it has to be unique and made of ASCII letters,
    // digits and underscores, as GoogleTest demands.
    std::string name{};
    image_file old_image{};
    image_file new_image{};
    std::string old_name = "old.img"; // in in/, beside the work directory
    std::string new_name = "new.img";
    // The arguments; "@old" and "@new" stand for the images' paths as the program is given them.
    std::vector<std::string> args = {"@old", "@new"};
    // Sends standard output to /dev/full, where writing fails as on a full disk. Run then compares
    // no text and leaves out the --bps run.
    bool stdout_to_full = false;
    bool unix_only = false; // needs what a Windows build cannot meet
    bool large = false;     // gigabytes of holes, which only a build that can pass over them reads in time

    // 0 when the images are the same, 1 when they differ, 2 for wrong usage or a failure. With 2,
    // Run also leaves out the patch and the JSON check, as there is nothing to read.
    int status = 1;
    std::string out{}; // "@old" and "@new" stand for the paths
    // Compared as it stands, for the text, --bytes and --json runs alike: "@old" and "@new" are
    // not replaced here and line ends are not changed, so a case writes out the path it expects.
    std::string err{};
    std::string windows_err{}; // when set, what a Windows build writes instead
    std::string bytes_out{};   // when set, what --bytes prints
    std::string json_out{};    // when set, what --json prints
};

// Writes the head as plain data and makes the rest by setting the length, so that on a file system
// with holes even a 64 GiB image takes up little more than its head. It returns void because the
// ASSERT macros need that.
void write_image(const std::string& path, const image_file& image)
{
    // A fatal failure inside a helper ends the helper only; this wrapper makes it end write_image
    // too.
    ASSERT_NO_FATAL_FAILURE(test_support::write_file(path, image.head));
    // An ordinary image is finished here. A length no greater than the head counts as not given,
    // unless there are far bytes to place.
    if (image.length <= image.head.size() && image.far.empty()) {
        return;
    }
    // No O_TRUNC, which would throw away the head just written.
    const int fd = open(path.c_str(), O_WRONLY);
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        // The length comes first, so that the far bytes land inside the hole. With a length of
        // 2^32 + 16, an "o" at 2^32 + 15 is the file's last byte, and what lies between it and the
        // head reads as zeros.
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(image.length)), 0);
        for (const auto& [offset, text] : image.far) {
            // pwrite takes its own offset, so the pairs may come in any order. A short write
            // counts as a failure, and off_t has to be 64 bits wide for offsets past 4 GiB.
            EXPECT_EQ(pwrite(fd, text.data(), text.size(), static_cast<off_t>(offset)),
                      static_cast<ssize_t>(text.size()));
        }
        // A write error may be reported as late as at close, so its result is checked too.
        EXPECT_EQ(close(fd), 0);
    }
}

// 46 bytes, which is 0x2E: exactly region 00, from 0xC800 to 0xC82E. A longer or shorter text
// needs other entries below.
const std::string greeting = "This is region 00 of the tovrak sample image.\n";
// Each entry is the start of one region and the end of the one before. Region 00 has 46 bytes, 01
// has 2002, 02 is empty (0xD000 twice) and so never shows up in the output, 03 has 4096 and 04 has
// 8192. The 0 after 0x10000 lies below it and ends the table.
const std::vector<std::uint32_t> sample_entries = {0xC800, 0xC82E, 0xD000, 0xD000, 0xE000, 0x10000, 0x0};

// A new copy at each call, so a case may alter its own. The file has 64 KiB, far less than the
// buffer, and the program takes what is lacking as zeros.
bytes sample()
{
    return image_builder::image_file(0x10000, sample_entries, {{0xC800, greeting}});
}

// The sample as the README's change leaves it: region 00's text 26 bytes shorter, and the
// regions after it moved up, the bytes they left zero.
bytes changed_sample()
{
    // 20 bytes, or 0x14, which puts the end of region 00 at 0xC814.
    const std::string text = "Region 00, changed.\n";
    bytes old_file = sample();
    // Every bound after the first is 0x1A, or 26, lower: 0xC82E becomes 0xC814 and 0x10000 becomes
    // 0xFFE6. Region 02 stays empty, at 0xCFE6.
    bytes changed = image_builder::image_file(0x10000, {0xC800, 0xC814, 0xCFE6, 0xCFE6, 0xDFE6, 0xFFE6, 0x0}, {});
    // Main is taken over byte for byte, so that it can't be reported as changed.
    std::copy(old_file.begin() + 0x3000, old_file.begin() + 0xC800, changed.begin() + 0x3000);
    std::copy(text.begin(), text.end(), changed.begin() + 0xC800);
    // Moves all regions after 00 in one piece: 0x37D2 bytes from 0xC82E on, which end at 0xFFE6 in
    // the new file.
    std::copy(old_file.begin() + 0xC82E, old_file.end(), changed.begin() + 0xC814);
    // These 26 bytes belonged to region 04 and are loose now. As zeros, they bring no loose part
    // into the expected output.
    std::fill(changed.begin() + 0xFFE6, changed.end(), 0);
    return changed;
}

// The two lines and the blank one that open the text output. "@old" and "@new" stay in it until
// Run puts the paths in, so it fits only cases that give both images in that order.
std::string header(std::uint64_t old_length, std::uint64_t new_length)
{
    std::string text =
        "old: @old, " + std::to_string(old_length) + " bytes\nnew: @new, " + std::to_string(new_length) + " bytes";
    // The smaller length is taken from the larger in each branch, since the unsigned difference
    // would wrap the other way round. header(65536, 65552) ends its second line with "65552 bytes,
    // 16 more than old"; equal lengths add nothing.
    if (new_length > old_length) {
        text += ", " + std::to_string(new_length - old_length) + " more than old";
    } else if (new_length < old_length) {
        text += ", " + std::to_string(old_length - new_length) + " fewer than old";
    }
    return text + "\n\n";
}

// An image of ten regions of 0x400 bytes from 0xC800, each its own pattern, in a file of 0x20000.
std::vector<std::uint32_t> ten_entries(std::uint32_t grown_by)
{
    std::vector<std::uint32_t> entries;
    // Ten regions need eleven bounds. Entry 0 never moves, so grown_by lengthens region 00 and
    // shifts the others whole: with 0x100, region 00 ends at 0xCD00 instead of 0xCC00, and the
    // last bound is 0xF100 instead of 0xF000.
    for (std::uint32_t k = 0; k <= 10; ++k) {
        entries.push_back(0xC800 + k * 0x400 + (k > 0 ? grown_by : 0));
    }
    // Lies below the last bound and so ends the table after region 09.
    entries.push_back(0);
    return entries;
}

// The expected texts are written out or put together here from known numbers, so a change of the
// program's wording has to be made here too. The vector holds the heads of all images in memory at
// once, so a large image must be given by its length and far bytes.
std::vector<diff_case> cases()
{
    std::vector<diff_case> all;
    // What the program prints on standard error for arguments it can't use. VersionAndHelp has a
    // copy of this line, which must be kept the same.
    const std::string usage = "tovrak-diff [--json | --bytes | --bps | --bps-parts] [--] <old image> <new image>\n";

    // Two separate files with equal bytes: status 0, one sentence instead of a list of parts, and
    // an empty "parts" array in the document.
    all.push_back({.name = "TheSameFile",
                   .old_image = {sample()},
                   .new_image = {sample()},
                   .status = 0,
                   .out = header(65536, 65536) + "the images are the same\n",
                   .json_out = R"({
  "tovrak_diff": 1,
  "old": { "path": "@old", "bytes": 65536 },
  "new": { "path": "@new", "bytes": 65536 },
  "same": true,
  "parts": []
}
)"});
    // Both arguments are OLD's path, and no new.img is made. The first lines are written out
    // because header() would name "@new".
    all.push_back({.name = "OneImageGivenTwice",
                   .old_image = {sample()},
                   .args = {"@old", "@old"},
                   .status = 0,
                   .out = "old: @old, 65536 bytes\nnew: @old, 65536 bytes\n\nthe images are the same\n"});

    // A copy padded with zeros holds the same buffer; inside it, nothing else tells them apart.
    {
        // The file ends inside the buffer, where missing bytes read as zeros anyway, so 100 more
        // zeros change no part. The lengths still differ, and that alone makes the status 1.
        bytes padded = sample();
        padded.resize(0x10000 + 100, 0);
        all.push_back({.name = "ACopyPaddedWithZeros",
                       .old_image = {sample()},
                       .new_image = {padded},
                       .out = header(65536, 65636) + "no part differs, but the lengths do\n"});
        // This image fills the whole buffer, so bytes added to it are tail. There a zero against
        // no byte at all does count as a difference, unlike in the case before.
        bytes full = image_builder::image_file(buffer, sample_entries, {});
        bytes longer = full;
        longer.resize(buffer + 16, 0);
        all.push_back({.name = "ACopyPaddedPastTheBuffer",
                       .old_image = {longer},
                       .new_image = {full},
                       .out = header(buffer + 16, buffer) +
                              "tail changed: 0x00140000 -> -; 16 -> - bytes; 16 bytes differ in 1 run, the first at "
                              "0x00140000\n1 part differs\n",
                       .bytes_out = header(buffer + 16, buffer) +
                                    "tail changed: 0x00140000 -> -; 16 -> - bytes; 16 bytes differ in 1 run, the first "
                                    "at 0x00140000\n"
                                    "-00140000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
                                    "\n1 part differs\n"});
    }

    // The README's change: the table, region 00 shorter, and the regions after it moved.
    all.push_back(
        {.name = "TheReadmesChange",
         .old_image = {sample()},
         .new_image = {changed_sample()},
         .old_name = "sample.img",
         .new_name = "changed.img",
         .out = header(65536, 65536) +
                "table changed: 0x00002c00; 1024 bytes; 10 bytes differ in 5 runs, the first at +0x00000007; entries "
                "01-05 -0x001a\n"
                "00 changed: 0x0000c800; 46 -> 20 bytes; 46 bytes differ in 2 runs, the first at +0x00000000\n"
                "01 moved: 0x0000c82e -> 0x0000c814; 2002 bytes; no byte differs\n"
                "03 moved: 0x0000d000 -> 0x0000cfe6; 4096 bytes; no byte differs\n"
                "04 moved: 0x0000e000 -> 0x0000dfe6; 8192 bytes; no byte differs\n"
                "5 parts differ\n",
         .bytes_out = header(65536, 65536) +
                      "table changed: 0x00002c00; 1024 bytes; 10 bytes differ in 5 runs, the first at "
                      "+0x00000007; entries 01-05 -0x001a\n"
                      "-00002c00  00 00 c8 00 00 00 c8 2e  00 00 d0 00 00 00 d0 00  |................|\n"
                      "+00002c00  00 00 c8 00 00 00 c8 14  00 00 cf e6 00 00 cf e6  |................|\n"
                      "-00002c10  00 00 e0 00 00 01 00 00  00 00 00 00 00 00 00 00  |................|\n"
                      "+00002c10  00 00 df e6 00 00 ff e6  00 00 00 00 00 00 00 00  |................|\n"
                      "\n"
                      "00 changed: 0x0000c800; 46 -> 20 bytes; 46 bytes differ in 2 runs, the first at "
                      "+0x00000000\n"
                      "-0000c800  54 68 69 73 20 69 73 20  72 65 67 69 6f 6e 20 30  |This is region 0|\n"
                      "+0000c800  52 65 67 69 6f 6e 20 30  30 2c 20 63 68 61 6e 67  |Region 00, chang|\n"
                      "-0000c810  30 20 6f 66 20 74 68 65  20 74 6f 76 72 61 6b 20  |0 of the tovrak |\n"
                      "+0000c810  65 64 2e 0a                                       |ed..|\n"
                      "-0000c820  73 61 6d 70 6c 65 20 69  6d 61 67 65 2e 0a        |sample image..|\n"
                      "\n"
                      "01 moved: 0x0000c82e -> 0x0000c814; 2002 bytes; no byte differs\n\n"
                      "03 moved: 0x0000d000 -> 0x0000cfe6; 4096 bytes; no byte differs\n\n"
                      "04 moved: 0x0000e000 -> 0x0000dfe6; 8192 bytes; no byte differs\n\n"
                      "5 parts differ\n",
         .json_out = R"({
  "tovrak_diff": 1,
  "old": { "path": "@old", "bytes": 65536 },
  "new": { "path": "@new", "bytes": 65536 },
  "same": false,
  "parts": [
    { "part": "table", "change": "changed", "old_start": 11264, "new_start": 11264, "old_bytes": 1024, "new_bytes": 1024,
      "differing_bytes": 10, "run_count": 5, "entries": [ { "first": 1, "last": 5, "old": 51246, "new": 51220 } ], "runs": [ { "offset": 7, "bytes": 1 }, { "offset": 10, "bytes": 2 }, { "offset": 14, "bytes": 2 }, { "offset": 18, "bytes": 2 }, { "offset": 21, "bytes": 3 } ] },
    { "part": "00", "change": "changed", "old_start": 51200, "new_start": 51200, "old_bytes": 46, "new_bytes": 20,
      "differing_bytes": 46, "run_count": 2, "runs": [ { "offset": 0, "bytes": 20 }, { "offset": 20, "bytes": 26 } ] },
    { "part": "01", "change": "moved", "old_start": 51246, "new_start": 51220, "old_bytes": 2002, "new_bytes": 2002,
      "differing_bytes": 0, "run_count": 0, "runs": [] },
    { "part": "03", "change": "moved", "old_start": 53248, "new_start": 53222, "old_bytes": 4096, "new_bytes": 4096,
      "differing_bytes": 0, "run_count": 0, "runs": [] },
    { "part": "04", "change": "moved", "old_start": 57344, "new_start": 57318, "old_bytes": 8192, "new_bytes": 8192,
      "differing_bytes": 0, "run_count": 0, "runs": [] }
  ]
}
)"});

    // Main and a region changed in place; a region added past the table's old end, and removed.
    {
        // One byte is flipped at offset 0x123 of main and one in the last byte of region 04, which
        // catches a comparison that stops a byte early. The expected offsets are counted from the
        // start of the part, as their plus sign shows.
        bytes changed = sample();
        changed[0x3000 + 0x123] ^= 0x55U;
        changed[0xE000 + 0x1FFF] ^= 0x55U;
        all.push_back(
            {.name = "MainAndARegionChangedInPlace",
             .old_image = {sample()},
             .new_image = {changed},
             .out = header(65536, 65536) +
                    "main changed: 0x00003000; 38912 bytes; 1 byte differs in 1 run, the first at +0x00000123\n"
                    "04 changed: 0x0000e000; 8192 bytes; 1 byte differs in 1 run, the first at +0x00001fff\n"
                    "2 parts differ\n"});
        // Entry 6 was the 0 that ended the table. At 0x10010 it makes region 05 valid, 16 bytes
        // from 0x10000, and the 0 in entry 7 ends the table instead.
        bytes added = sample();
        image_builder::set_entry(added, 6, 0x10010);
        // Lengthens the file by just the new region, filled with 'A'.
        added.resize(0x10010, 'A');
        // Entry 6 begins at byte 24 of the table. Its bytes go from 00 00 00 00 to 00 01 00 10, so
        // the second and the fourth differ: two runs, the first at 0x19.
        const std::string table_line = "table changed: 0x00002c00; 1024 bytes; 2 bytes differ in 2 runs, the first at "
                                       "+0x00000019; entry 06 +0x10010\n";
        all.push_back({.name = "ARegionAdded",
                       .old_image = {sample()},
                       .new_image = {added},
                       .out = header(65536, 65552) + table_line +
                              "05 added: - -> 0x00010000; - -> 16 bytes; 16 bytes differ in 1 run, the first at "
                              "+0x00000000\n2 parts differ\n",
                       .bytes_out = header(65536, 65552) + table_line +
                                    "-00002c10  00 00 e0 00 00 01 00 00  00 00 00 00 00 00 00 00  |................|\n"
                                    "+00002c10  00 00 e0 00 00 01 00 00  00 01 00 10 00 00 00 00  |................|\n"
                                    "\n"
                                    "05 added: - -> 0x00010000; - -> 16 bytes; 16 bytes differ in 1 run, the first at "
                                    "+0x00000000\n"
                                    "+00010000  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"
                                    "\n2 parts differ\n"});
        // The same pair the other way round: the entry's difference changes its sign, and the
        // region's missing side moves from OLD to NEW.
        all.push_back({.name = "ARegionRemoved",
                       .old_image = {added},
                       .new_image = {sample()},
                       .out = header(65552, 65536) +
                              "table changed: 0x00002c00; 1024 bytes; 2 bytes differ in 2 runs, the first at "
                              "+0x00000019; entry 06 -0x10010\n"
                              "05 removed: 0x00010000 -> -; 16 -> - bytes; 16 bytes differ in 1 run, the first at "
                              "+0x00000000\n2 parts differ\n"});
    }

    // Region 00 grows by 0x100 bytes: the nine after it move, and only 00 and the table change.
    {
        bytes old_file = image_builder::image_file(0x20000, ten_entries(0), {});
        bytes grown = image_builder::image_file(0x20000, ten_entries(0x100), {});
        // Main and region 00 stay where they were, up to 0xCC00.
        std::copy(old_file.begin() + 0x3000, old_file.begin() + 0xCC00, grown.begin() + 0x3000);
        // The other nine regions move up by 0x100 unchanged. The gap they leave, from 0xCC00 to
        // 0xCD00, is the growth of region 00, and its 256 bytes differ because OLD has none there.
        std::copy(old_file.begin() + 0xCC00, old_file.begin() + 0xF000, grown.begin() + 0xCD00);
        // Adding 0x100 changes one byte in each of entries 1 to 10, the third, as in 0xCC00 to
        // 0xCD00. No two of them touch, which gives 10 bytes in 10 runs, the first at 4 + 2 = 6.
        std::string out = header(0x20000, 0x20000) +
                          "table changed: 0x00002c00; 1024 bytes; 10 bytes differ in 10 runs, the first at "
                          "+0x00000006; entries 01-0a +0x0100\n"
                          "00 changed: 0x0000c800; 1024 -> 1280 bytes; 256 bytes differ in 1 run, the first at "
                          "+0x00000400\n";
        // Regions 01 to 09, one line each. With the table and region 00 that makes the 11 parts of
        // the last line.
        for (std::uint32_t k = 1; k < 10; ++k) {
            // A line takes 64 characters and the closing zero, so 80 is enough; a longer wording
            // would be cut without notice.
            std::array<char, 80> line{};
            static_cast<void>(std::snprintf(line.data(), line.size(),
                                            "%02x moved: 0x%08x -> 0x%08x; 1024 bytes; no byte differs\n", k,
                                            0xC800 + k * 0x400, 0xC900 + k * 0x400));
            out += line.data();
        }
        all.push_back({.name = "AGrownRegionMovesEveryLaterOne",
                       .old_image = {old_file},
                       .new_image = {grown},
                       .out = out + "11 parts differ\n"});
    }

    // Entries past the table's end are no region, but the table's bytes all the same.
    {
        bytes changed = sample();
        // Entry 40 is 0x28 in the output and lies 160 bytes, 0xa0, into the table. It was 0, so
        // each of its four bytes differs.
        image_builder::set_entry(changed, 40, 0x12345678);
        all.push_back({.name = "OnlyTheTableChanged",
                       .old_image = {sample()},
                       .new_image = {changed},
                       .out = header(65536, 65536) + "table changed: 0x00002c00; 1024 bytes; 4 bytes differ in 1 run, "
                                                     "the first at +0x000000a0; entry 28 +0x12345678\n"
                                                     "1 part differs\n"});
    }

    // Loose bytes: below the table, and past the regions, where a file's end leaves zeros.
    {
        // 0x10 and 0x11 are neighbours below the table and make one run of two bytes.
        bytes changed = sample();
        changed[0x10] ^= 1U;
        changed[0x11] ^= 1U;
        // The new file is 131,073 bytes longer, but only its last byte is not zero. OLD reads as
        // zeros there, so that one byte is the whole second run.
        changed.resize(0x30001, 0);
        changed[0x30000] = 'L';
        // The loose part is the buffer without 0x9C00 bytes of table and main (0x2C00 to 0xC800)
        // and 0x3800 bytes of regions (0xC800 to 0x10000), which leaves 1,256,448. It is the same
        // for both images, since their tables are equal.
        const std::string loose_count = std::to_string(buffer - 0x9C00 - 0x3800);
        // Loose bytes lie in several places, so the part has no start, null in the document, and
        // its offsets are counted from the start of the image.
        all.push_back({.name = "LooseBytes",
                       .old_image = {sample()},
                       .new_image = {changed},
                       .out = header(65536, 0x30001) + "loose changed: " + loose_count +
                              " bytes; 3 bytes differ in 2 runs, the first at 0x00000010\n1 part differs\n",
                       .json_out = R"({
  "tovrak_diff": 1,
  "old": { "path": "@old", "bytes": 65536 },
  "new": { "path": "@new", "bytes": 196609 },
  "same": false,
  "parts": [
    { "part": "loose", "change": "changed", "old_start": null, "new_start": null, "old_bytes": )" +
                                   loose_count + R"(, "new_bytes": )" + loose_count + R"(,
      "differing_bytes": 3, "run_count": 2, "runs": [ { "offset": 16, "bytes": 2 }, { "offset": 196608, "bytes": 1 } ] }
  ]
}
)"});
    }

    // Tails: both past the buffer and differing in a run; of different lengths; one absent.
    {
        bytes old_file = image_builder::image_file(buffer + 0x1000, sample_entries, {});
        bytes new_file = old_file;
        // Inverting a byte changes it whatever it was, so exactly three neighbouring bytes differ.
        for (std::size_t i = buffer + 0x20; i < buffer + 0x23; ++i) {
            new_file[i] ^= 0xFFU;
        }
        all.push_back({.name = "TailsThatDiffer",
                       .old_image = {old_file},
                       .new_image = {new_file},
                       .out = header(buffer + 0x1000, buffer + 0x1000) +
                              "tail changed: 0x00140000; 4096 bytes; 3 bytes differ in 1 run, the first at 0x00140020\n"
                              "1 part differs\n"});
        bytes shorter = old_file;
        // OLD's last 0x800 bytes now have no partner. They count as one run of 2048 bytes from
        // 0x140800 on, even though all the bytes in common are equal.
        shorter.resize(buffer + 0x800);
        all.push_back({.name = "TailsOfDifferentLengths",
                       .old_image = {old_file},
                       .new_image = {shorter},
                       .out = header(buffer + 0x1000, buffer + 0x800) +
                              "tail changed: 0x00140000; 4096 -> 2048 bytes; 2048 bytes differ in 1 run, the first at "
                              "0x00140800\n1 part differs\n"});
    }

    // Sparse images past 4 GiB, read to their ends: a byte past 2^32 differs, and NEW is 16
    // bytes longer.
    {
        const std::uint64_t four_gib = std::uint64_t{1} << 32U;
        // Fills the buffer to its end, so that the holes that follow lie wholly in the tail.
        const bytes head = image_builder::image_file(buffer, sample_entries, {});
        // The "n" against a zero is one byte, the "o" at the same offset in both is none, and
        // NEW's last 16 zeros against nothing are 16: 17 bytes in 2 runs. Offsets past 32 bits
        // take nine hex digits, which shows up an offset cut to 32 bits.
        all.push_back({.name = "SparseTailsPast4GiB",
                       .old_image = {head, four_gib + 16, {{four_gib + 15, "o"}}},
                       .new_image = {head, four_gib + 32, {{four_gib + 1, "n"}, {four_gib + 15, "o"}}},
                       .large = true,
                       .out = "old: @old, 4294967312 bytes\nnew: @new, 4294967328 bytes, 16 more than old\n\n"
                              "tail changed: 0x00140000; 4293656592 -> 4293656608 bytes; 17 bytes differ in 2 runs, "
                              "the first at 0x100000001\n1 part differs\n",
                       .bytes_out = "old: @old, 4294967312 bytes\nnew: @new, 4294967328 bytes, 16 more than old\n\n"
                                    "tail changed: 0x00140000; 4293656592 -> 4293656608 bytes; 17 bytes differ in 2 "
                                    "runs, the first at 0x100000001\n"
                                    "-100000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 6f  |...............o|\n"
                                    "+100000000  00 6e 00 00 00 00 00 00  00 00 00 00 00 00 00 6f  |.n.............o|\n"
                                    "+100000010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
                                    "\n1 part differs\n"});
        // The run past OLD's end, NEW's zeros, shows its first 1,024 bytes: 64 lines from 0x440000.
        std::string zero_lines;
        // 0x440000 is the buffer's size plus 3 MiB, where OLD ends.
        for (unsigned line = 0x440000; line < 0x440400; line += 16) {
            std::array<char, 16> at{};
            static_cast<void>(std::snprintf(at.data(), at.size(), "+%08x", line));
            zero_lines +=
                std::string(at.data()) + "  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n";
        }
        // Sparse tails of a few MiB, data in several places: the same 'o' at one offset of each,
        // data that begins in another line on each side, and NEW's last byte 2 MiB past OLD's end.
        const std::uint64_t mib = std::uint64_t{1} << 20U;
        // The "x" at 0x340003 and the "y" at 0x340028 each stand against a zero, two runs of one
        // byte. The third run is all of NEW past OLD's end, 2,097,152 bytes, which brings the sum
        // to 2,097,154. Its dump shows 1,024 of them and counts the other 2,096,128.
        all.push_back(
            {.name = "SparseTailsOfAFewMiB",
             .old_image = {head, buffer + 3 * mib, {{buffer + 0x1005, "o"}, {buffer + 2 * mib + 3, "x"}}},
             .new_image = {head,
                           buffer + 5 * mib,
                           {{buffer + 0x1005, "o"}, {buffer + 2 * mib + 40, "y"}, {buffer + 5 * mib - 1, "n"}}},
             .out = "old: @old, 4456448 bytes\nnew: @new, 6553600 bytes, 2097152 more than old\n\n"
                    "tail changed: 0x00140000; 3145728 -> 5242880 bytes; 2097154 bytes differ in 3 runs, "
                    "the first at 0x00340003\n1 part differs\n",
             .bytes_out = "old: @old, 4456448 bytes\nnew: @new, 6553600 bytes, 2097152 more than old\n\n"
                          "tail changed: 0x00140000; 3145728 -> 5242880 bytes; 2097154 bytes differ in 3 runs, "
                          "the first at 0x00340003\n"
                          "-00340000  00 00 00 78 00 00 00 00  00 00 00 00 00 00 00 00  |...x............|\n"
                          "+00340000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
                          "-00340020  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
                          "+00340020  00 00 00 00 00 00 00 00  79 00 00 00 00 00 00 00  |........y.......|\n" +
                          zero_lines + "@@ 2096128 more bytes in this run @@\n\n1 part differs\n"});
        // Past the shorter image's end, the longer one's hole is zeros against nothing: one run,
        // known without reading 56 GiB of it.
        const std::uint64_t eight_gib = std::uint64_t{8} << 30U;
        // The "o" is equal on both sides and ends OLD. From 0x200000000 on, each byte of NEW
        // differs because OLD has none, whether it is a zero of the hole or the "n" at the very
        // end, so no new run starts at the "n".
        all.push_back({.name = "AHolePastTheShorterImagesEndIsOneRun",
                       .old_image = {head, eight_gib, {{eight_gib - 1, "o"}}},
                       .new_image = {head, eight_gib * 8, {{eight_gib - 1, "o"}, {eight_gib * 8 - 1, "n"}}},
                       .large = true,
                       .out = "old: @old, 8589934592 bytes\nnew: @new, 68719476736 bytes, 60129542144 more than old\n\n"
                              "tail changed: 0x00140000; 8588623872 -> 68718166016 bytes; 60129542144 bytes differ in "
                              "1 run, the first at 0x200000000\n1 part differs\n"});
    }

    // A device, read as a file that ends at once.
    all.push_back({.name = "DevNullTwice",
                   .args = {"/dev/null", "/dev/null"},
                   .unix_only = true,
                   .status = 0,
                   .out = "old: /dev/null, 0 bytes\nnew: /dev/null, 0 bytes\n\nthe images are the same\n"});

    // The options, and what is a path.
    all.push_back({.name = "DoubleDashEndsTheOptions",
                   .old_image = {sample()},
                   .new_image = {sample()},
                   .args = {"--", "@old", "@new"},
                   .status = 0,
                   .out = header(65536, 65536) + "the images are the same\n"});
    // A dash alone doesn't make an option: an argument that is none of the known options is opened
    // as a file.
    all.push_back({.name = "DashArgumentIsAPath", .args = {"-x", "@old"}, .status = 2, .err = "can't open -x\n"});
    // After "--" even the name of a known option is a path. JsonAfterAPath below has the same two
    // words without the dashes and is refused.
    all.push_back({.name = "OptionAfterDoubleDashIsAPath",
                   .old_image = {sample()},
                   .args = {"--", "@old", "--json"},
                   .status = 2,
                   .err = "can't open --json\n"});
    // The braces are needed, since the default is two paths. The later runs turn this into an
    // option without any path, which has to be refused the same way.
    all.push_back({.name = "NoArgument", .args = {}, .status = 2, .err = usage});
    // No image is made for this and the other usage cases, so getting the usage line and not
    // "can't open" shows that the arguments are judged before a file is opened.
    all.push_back({.name = "OnePath", .args = {"@old"}, .status = 2, .err = usage});
    all.push_back({.name = "ThreePaths", .args = {"@old", "@new", "@new"}, .status = 2, .err = usage});
    // Run puts --bytes or --json in front of these arguments too, so the refusal must hold for
    // three options in a row as well.
    all.push_back({.name = "JsonTwice", .args = {"--json", "--json", "@old", "@new"}, .status = 2, .err = usage});
    all.push_back({.name = "BytesTwice", .args = {"--bytes", "--bytes", "@old", "@new"}, .status = 2, .err = usage});
    all.push_back({.name = "JsonWithBytes", .args = {"--json", "--bytes", "@old", "@new"}, .status = 2, .err = usage});
    all.push_back({.name = "BytesWithJson", .args = {"--bytes", "--json", "@old", "@new"}, .status = 2, .err = usage});
    // Two arguments, as many as there are paths, so a program that took the second for a file name
    // would fail with "can't open --json" instead.
    all.push_back({.name = "JsonAfterAPath", .args = {"@old", "--json"}, .status = 2, .err = usage});
    all.push_back({.name = "BytesAfterAPath", .args = {"@old", "--bytes"}, .status = 2, .err = usage});
    all.push_back({.name = "OptionAfterThePaths", .args = {"@old", "@new", "--json"}, .status = 2, .err = usage});
    all.push_back({.name = "BpsWithJson", .args = {"--bps", "--json", "@old", "@new"}, .status = 2, .err = usage});
    all.push_back(
        {.name = "BpsPartsWithBps", .args = {"--bps-parts", "--bps", "@old", "@new"}, .status = 2, .err = usage});
    all.push_back({.name = "BpsPartsAfterAPath", .args = {"@old", "--bps-parts"}, .status = 2, .err = usage});
    // Paths are relative to work/, where the program runs, and the message repeats the path
    // exactly as it was given.
    all.push_back({.name = "MissingOld",
                   .new_image = {sample()},
                   .args = {"../in/missing.img", "@new"},
                   .status = 2,
                   .err = "can't open ../in/missing.img\n"});
    // A file name must not be able to drive the terminal that shows the message. The line feed,
    // the escape and the bell come out as escapes, and U+202E, which turns the direction of
    // writing, as its three UTF-8 bytes.
    all.push_back({.name = "MissingNewWithControlCharacters",
                   .old_image = {sample()},
                   .args = {"@old", "../in/no\nsuch\x1b]0;title\x07\u202e.img"},
                   .status = 2,
                   .err = "can't open ../in/no\\nsuch\\x1b]0;title\\x07\\xe2\\x80\\xae.img\n"});
    // Linux opens a directory and fails at the first read, while Windows refuses to open it, hence
    // the two messages.
    all.push_back({.name = "OldIsADirectory",
                   .new_image = {sample()},
                   .args = {"../in", "@new"},
                   .status = 2,
                   .err = "can't read ../in\n",
                   .windows_err = "can't open ../in\n"});
    all.push_back({.name = "NewIsADirectory",
                   .old_image = {sample()},
                   .args = {"@old", "../in"},
                   .status = 2,
                   .err = "can't read ../in\n",
                   .windows_err = "can't open ../in\n"});
    // The images differ, which alone would give 1. The failed write must win, as a caller would
    // otherwise take an incomplete answer for a whole one.
    all.push_back({.name = "FullStandardOutput",
                   .old_image = {sample()},
                   .new_image = {changed_sample()},
                   .stdout_to_full = true,
                   .status = 2,
                   .err = "can't write standard output\n"});
    return all;
}

// Names a case in test output instead of dumping its bytes.
void PrintTo(const diff_case& c, std::ostream* os)
{
    *os << c.name;
}

// Gives each test its own root_, with in/ for the images and work/ as the current directory of the
// program. The tests written with TEST_F use it for that alone: they have no parameter, and
// GetParam() would fail in them.
class TovrakDiff : public test_support::scratch_case<diff_case> {};

// Runs the program for the text, --bytes and --json, and for --bps where a patch can be checked.
// The order matters at the end: the JSON check reads the files left by two earlier runs, and the
// look into the directories comes last so that it covers every run.
TEST_P(TovrakDiff, Run)
{
    const diff_case& c = GetParam();
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (c.unix_only && command.windows) {
        GTEST_SKIP() << "what this case reads has no Windows counterpart";
    }
    if (c.large && (command.windows || test_support::runs_under_node(command))) {
        GTEST_SKIP() << "this build reads every byte of a hole, and gigabytes of them take minutes";
    }
    // Asked before anything is written. The answer is empty when files of this length are allowed
    // and otherwise gives the reason for skipping.
    if (const std::string forbidden =
            test_support::file_size_limit_forbids(std::max(c.old_image.length, c.new_image.length));
        !forbidden.empty()) {
        GTEST_SKIP() << forbidden;
    }
    const std::string old_path = "../in/" + c.old_name;
    const std::string new_path = "../in/" + c.new_name;
    std::vector<std::string> written;
    // The paths begin with ../in/, so behind root_/work/ they lead to the same files that the
    // program will find from its own directory.
    for (const auto& [path, image, name] :
         {std::tuple{old_path, c.old_image, c.old_name}, std::tuple{new_path, c.new_image, c.new_name}}) {
        // An image the case leaves out stays a missing file and is not expected in in/ at the end
        // either.
        if (!image.head.empty() || image.length > 0) {
            ASSERT_NO_FATAL_FAILURE(write_image(root_ + "/work/" + path, image));
            written.push_back(name);
        }
    }
    // The list is compared with the directory's at the end, and the images are not always made in
    // the order of their names: one case writes sample.img before changed.img.
    std::sort(written.begin(), written.end());
    // Used on the arguments and on the expected output alike, so the output must show each path
    // just as it was passed.
    const auto with_paths = [&](const std::string& text) {
        return replace_all(replace_all(text, "@old", old_path), "@new", new_path);
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(with_paths(arg));
    }
    const std::string expected_err = command.windows && !c.windows_err.empty() ? c.windows_err : c.err;
    // A Windows build ends its lines of text on standard output with CR LF. What it writes to
    // standard error, and the document, are compared with plain LF.
    const auto line_ends = [](const std::string& text) {
        return replace_all(text, "\n", command.windows ? "\r\n" : "\n");
    };

    // The text, then --bytes and --json before the same arguments.
    const std::string out_path = c.stdout_to_full ? "/dev/full" : root_ + "/stdout";
    // EXPECT, so that a wrong status still lets the other comparisons and runs show what they
    // give.
    EXPECT_EQ(test_support::run_tool(command, root_ + "/work", args, out_path, root_ + "/stderr"), c.status);
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), expected_err);
    // /dev/full yields zeros without end when read, so it must not be read back.
    if (!c.stdout_to_full) {
        EXPECT_EQ(test_support::read_text(out_path), line_ends(with_paths(c.out)));
    }
    // The option goes in front, since one that follows a path is refused. Each run has output
    // files of its own, because the text and the document are needed again below.
    for (const std::string option : {"--bytes", "--json"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> option_args = {option};
        option_args.insert(option_args.end(), args.begin(), args.end());
        const std::string path = c.stdout_to_full ? "/dev/full" : root_ + "/stdout" + option;
        EXPECT_EQ(test_support::run_tool(command, root_ + "/work", option_args, path, root_ + "/stderr" + option),
                  c.status);
        EXPECT_EQ(test_support::read_text(root_ + "/stderr" + option), expected_err);
        // A case that writes to /dev/full must leave bytes_out and json_out empty, as path would
        // be that device here.
        if (option == "--bytes" && !c.bytes_out.empty()) {
            EXPECT_EQ(test_support::read_text(path), line_ends(with_paths(c.bytes_out)));
        }
        if (option == "--json" && !c.json_out.empty()) {
            // Line ends are LF on Windows too.
            EXPECT_EQ(test_support::read_text(path), with_paths(c.json_out));
        }
    }
    // --bps before the same arguments: the same status, and a patch that the suite's own reader
    // applies to OLD to make NEW.
    if (c.status != 2 && !c.stdout_to_full && !c.large) {
        SCOPED_TRACE("--bps");
        std::vector<std::string> bps_args = {"--bps"};
        bps_args.insert(bps_args.end(), args.begin(), args.end());
        EXPECT_EQ(
            test_support::run_tool(command, root_ + "/work", bps_args, root_ + "/stdout--bps", root_ + "/stderr--bps"),
            c.status);
        EXPECT_EQ(test_support::read_text(root_ + "/stderr--bps"), "");
        // An absolute path such as /dev/null is read as it is, any other from work/, as the
        // program sees it.
        const auto file = [&](const std::string& path) {
            return test_support::read_text(path[0] == '/' ? path : root_ + "/work/" + path);
        };
        // The two paths are the last two arguments, also where "--" stands before them. The patch
        // is applied to OLD by code apart from the program, so an error in writing patches can't
        // hide behind the same one in reading them.
        const std::optional<std::string> made =
            test_bps::apply(test_support::read_text(root_ + "/stdout--bps"), file(args[args.size() - 2]));
        ASSERT_TRUE(made.has_value()) << "the suite's reader refuses the patch";
        // Compared outside EXPECT_EQ, which would print both images in full on a failure.
        EXPECT_TRUE(*made == file(args.back())) << "the patch does not make NEW";
    }
    if (c.status != 2) {
        // Like all that the test writes for itself, this lies in root_, since work/ has to stay
        // empty and in/ may hold nothing but the images.
        const std::string report = root_ + "/json-check";
        // The script gets the names of two files that hold the paths, and not the paths
        // themselves.
        test_support::write_file(root_ + "/old-name", test_support::to_bytes(args[args.size() - 2]));
        test_support::write_file(root_ + "/new-name", test_support::to_bytes(args.back()));
        // Output and errors of the script go to one file, which is shown when its status is not 0.
        EXPECT_EQ(test_support::run_command({TOVRAK_PYTHON, TOVRAK_DIFF_JSON_CHECK, out_path, root_ + "/stdout--json",
                                             root_ + "/old-name", root_ + "/new-name"},
                                            root_, report, report),
                  0)
            << "the document and the text differ:\n"
            << test_support::read_text(report);
    }

    EXPECT_EQ(test_support::list_dir(root_ + "/work"), std::vector<std::string>{}) << "a file was written";
    // Names only: an extra or a missing file is noticed here, a changed image is not.
    EXPECT_EQ(test_support::list_dir(root_ + "/in"), written);
}

// Patches by parts: a zip of one BPS patch for each file of NEW's split that differs, each of
// which the suite's own reader applies to OLD's file to make NEW's; or, where packing OLD with
// NEW's files would not give NEW, a refusal that says why.
TEST_F(TovrakDiff, PatchesByParts)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    const bytes old_image = sample();
    bytes loose = sample();
    // Below the table, so no file of the split holds this byte.
    loose[0x100] ^= 1U;
    bytes added = sample();
    // Makes region 05 valid, 16 bytes that lie past the file's end and so read as zeros.
    image_builder::set_entry(added, 6, 0x10010);
    bytes full = image_builder::image_file(buffer, sample_entries, {});
    bytes longer = full;
    // 16 bytes past the buffer, with nothing in OLD to stand against them.
    longer.resize(buffer + 16, 1);
    struct parts_row {
        const char* name;
        bytes old_image;
        bytes new_image;
        int status;
        std::string err;
        // Each member: its name, OLD's file and NEW's, which it must make of it.
        std::vector<std::tuple<std::string, std::string, std::string>> members;
    };
    const std::string refused = "can't make a patch by parts: ";
    const std::string whole = "; tovrak-diff --bps makes one of the whole image\n";
    // In the first row the table and three moved regions differ too, but only 00.bin has new
    // contents, so it is the only member. Equal images give status 0 and a zip without members,
    // not empty output. The other rows each have one difference that a split's files can't carry
    // over, and the message has to name it.
    const std::vector<parts_row> rows = {
        {"TheReadmesChange", old_image, changed_sample(), 1, "", {{"00.bin.bps", greeting, "Region 00, changed.\n"}}},
        {"TheSameImage", old_image, old_image, 0, "", {}},
        {"LooseBytes", old_image, loose, 2, refused + "loose bytes differ" + whole, {}},
        {"ARegionAdded", old_image, added, 2, refused + "region 05 is only in NEW" + whole, {}},
        {"ARegionRemoved", added, old_image, 2, refused + "region 05 is only in OLD" + whole, {}},
        {"TheTail", full, longer, 2, refused + "the tail differs" + whole, {}},
    };
    // The rows share one directory, and each writes over the images and the output of the row
    // before.
    for (const parts_row& row : rows) {
        SCOPED_TRACE(row.name);
        test_support::write_file(root_ + "/in/old.img", row.old_image);
        test_support::write_file(root_ + "/in/new.img", row.new_image);
        EXPECT_EQ(test_support::run_tool(command, root_ + "/work", {"--bps-parts", "../in/old.img", "../in/new.img"},
                                         root_ + "/stdout", root_ + "/stderr"),
                  row.status);
        EXPECT_EQ(test_support::read_text(root_ + "/stderr"), row.err);
        const std::string out = test_support::read_text(root_ + "/stdout");
        // A refusal must leave standard output empty, so that a file it was sent to can't pass for
        // a patch.
        if (row.status == 2) {
            EXPECT_EQ(out, "");
            continue;
        }
        const std::vector<zip_builder::member> members = zip_builder::members(out);
        // Has to end the test when it fails, since the loop uses one index for both lists.
        ASSERT_EQ(members.size(), row.members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto& [name, from, to] = row.members[i];
            EXPECT_EQ(members[i].name, name);
            const std::optional<std::string> made = test_bps::apply(members[i].bytes, from);
            // Stops before the empty result is read in the next line.
            ASSERT_TRUE(made.has_value()) << name << ": the suite's reader refuses the patch";
            EXPECT_EQ(*made, to);
        }
    }
    EXPECT_EQ(test_support::list_dir(root_ + "/work"), std::vector<std::string>{}) << "a file was written";
}

// A patch's bytes are refused a terminal before anything is read, for each kind of patch.
TEST_F(TovrakDiff, PatchesAreNotForATerminal)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (command.windows || test_support::runs_under_node(command)) {
        GTEST_SKIP() << "a terminal here is a pseudo-terminal, which this build does not take for one";
    }
    // Opens the controlling side of a new pseudo-terminal. O_NOCTTY keeps it from becoming the
    // test's own controlling terminal.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // The other side can be opened only after both grantpt and unlockpt have succeeded.
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // Copied into a string at once, because ptsname returns a buffer that a later call may
    // overwrite.
    const std::string terminal_path = ptsname(terminal);
    for (const std::string option : {"--bps", "--bps-parts"}) {
        SCOPED_TRACE(option);
        // Neither image exists, on purpose: had the program tried to open one first, the message
        // would be "can't open". The pseudo-terminal stays open until both runs are over, as
        // closing it would hang up the side they write to.
        EXPECT_EQ(test_support::run_tool(command, root_ + "/work", {option, "../in/missing.img", "../in/missing.img"},
                                         terminal_path, root_ + "/stderr"),
                  2);
        EXPECT_EQ(test_support::read_text(root_ + "/stderr"),
                  "a patch is not for a terminal: send it to a file, as in tovrak-diff --bps OLD NEW > change.bps\n");
    }
    EXPECT_EQ(close(terminal), 0);
}

// --version and --help, each alone, answer on standard output; after another argument, each is
// a path.
TEST_F(TovrakDiff, VersionAndHelp)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    const std::string usage = "tovrak-diff [--json | --bytes | --bps | --bps-parts] [--] <old image> <new image>\n";
    // Each row gives the arguments, the status, and the exact standard output and standard error.
    // The version number is part of the text and must follow the program's. In the last row --json
    // comes first, so --version and --help are the two paths, and the first that can't be opened
    // is named.
    test_support::expect_answers(
        command, root_,
        {
            {{"--version"}, 0, "tovrak-diff 1.4.0\n", ""},
            {{"--help"},
             0,
             usage + "tovrak-diff --version | --help\n\n"
                     "Tells which parts of two disk images differ, and how.\n\n"
                     "  --json       the comparison as one JSON document\n"
                     "  --bytes      under each part's line, the hex dump lines of its first 10 runs\n"
                     "  --bps        a BPS patch that makes NEW of OLD, to standard output\n"
                     "  --bps-parts  a zip of a BPS patch for each file of NEW's split that differs\n"
                     "  --           the two paths follow, whatever they begin with\n\n"
                     "tovrak, which splits an image, takes no option: tovrak <disk image>.\n"
                     "The manual: man tovrak-diff, or the README's section \"Comparing two images\".\n"
                     "Report a fault to the issue tracker of the project's repository, where tovrak came from, as the "
                     "README's section \"Reporting a fault, and where releases are\" tells.\n",
             ""},
            {{"--json", "--version", "--help"}, 2, "", "can't open --version\n"},
        });
}

// Where memory runs out, under a limit on the address space (prlimit --as), the run fails with
// the message of what the memory was for: NEW's buffer, or the 8 MB JSON document of two images
// of 255 regions that differ in every other byte, 1,000 runs kept of each. No abort, and nothing
// half written.
TEST_F(TovrakDiff, OutOfMemoryIsAMessage)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (built_with_address_sanitizer) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit a small address space";
    }
    if (!command.emulator.empty()) {
        GTEST_SKIP() << "the limit would fall on the emulator, " << command.emulator;
    }
    // Runs prlimit once just to see whether it is there; what it prints is not looked at.
    if (test_support::run_command({"prlimit", "--version"}, root_, root_ + "/prlimit", root_ + "/prlimit") != 0) {
        GTEST_SKIP() << "prlimit (util-linux) is not installed";
    }
    // 255 regions of 4,940 bytes from the main region's end on, the last one short.
    std::vector<std::uint32_t> entries;
    // 256 bounds for 255 regions. The last bound would be 51,200 + 255 * 4,940 = 1,310,900, past
    // the buffer's 1,310,720 bytes, so it is held there and the last region has 4,760 bytes.
    for (std::uint32_t k = 0; k < 256; ++k) {
        entries.push_back(std::min<std::uint32_t>(0xC800 + k * 4940, static_cast<std::uint32_t>(buffer)));
    }
    bytes old_image = image_builder::image_file(buffer, entries, {});
    bytes new_image = old_image;
    // Every second byte differs, so each is a run by itself: 2,470 in a region of 4,940 bytes,
    // well over the 1,000 that are kept. That gives 255,000 runs in the document, about as large
    // as it can get with these parts.
    for (std::size_t i = 0xC800; i < buffer; i += 2) {
        new_image[i] ^= 0xFFU;
    }
    test_support::write_file(root_ + "/in/old.img", old_image);
    test_support::write_file(root_ + "/in/new.img", new_image);
    struct limit_case {
        std::uint64_t address_space;
        int status;
        const char* err;
    };
    // 8 MiB are too little to hold NEW's buffer. 16 MiB hold both images but not the document as
    // well, so the failure comes at the output. 64 MiB are enough for all, which shows that the
    // first two fail for want of memory and nothing else. The middle limit depends on how much
    // memory the program takes, so a change there may call for another number.
    for (const limit_case& l :
         {limit_case{8U << 20U, 2, "can't read ../in/new.img\n"},
          limit_case{16U << 20U, 2, "can't write standard output\n"}, limit_case{64U << 20U, 1, ""}}) {
        SCOPED_TRACE(std::to_string(l.address_space >> 20U) + " MiB");
        // prlimit sets the limit and then becomes the program, so status and messages are the
        // program's own. run_tool is not used, as prlimit has to stand before the tool.
        const int status = test_support::run_command({"prlimit", "--as=" + std::to_string(l.address_space), "--",
                                                      command.tool, "--json", "../in/old.img", "../in/new.img"},
                                                     root_ + "/work", root_ + "/stdout", root_ + "/stderr");
        EXPECT_EQ(status, l.status);
        EXPECT_EQ(test_support::read_text(root_ + "/stderr"), l.err);
        const std::string out = test_support::read_text(root_ + "/stdout");
        // A document cut short would be worse than none, so a failed run must not have written a
        // single byte.
        if (l.status == 2) {
            EXPECT_EQ(out, "");
        } else {
            // The size shows that the case really makes the large document it is meant for, and
            // the closing brace that it was written to its end.
            EXPECT_GT(out.size(), 8000000U);
            EXPECT_EQ(out.substr(out.size() - 2), "}\n") << "the document is whole";
        }
    }
}

// Names each test after its case, as in Cases/TovrakDiff.Run/TheSameFile, so that a filter can
// pick one out and a new row doesn't rename the others.
INSTANTIATE_TEST_SUITE_P(Cases, TovrakDiff, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<diff_case>& param) { return param.param.name; });

} // namespace

// A main of its own instead of GoogleTest's, because the program to test comes in through flags of
// this runner.
int main(int argc, char** argv)
{
    return test_support::end_to_end_main(argc, argv, &command);
}

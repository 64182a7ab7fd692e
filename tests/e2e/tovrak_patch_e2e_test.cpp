// End-to-end tests of tovrak-patch: each case writes an image and a patch made here (BPS and zip
// archives by the suite's own writers, IPS by hand), and perhaps an old NEW, runs the built
// program in a fresh directory, and checks the exit status, both streams, the exact bytes of NEW
// (or that it is untouched) and the exact set of files left beside it.
//
//   tovrak_patch_e2e_test --tool PATH [--emulator PROGRAM] [--windows] [--env NAME=VALUE]...
//
// (see read_tool_flags in test_support.h).

#include "bps_reader.h"
#include "image_builder.h"
#include "image_format.h"
#include "test_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using test_support::bytes;

test_support::tool_command command;

constexpr std::size_t buffer = image_format::buffer_size;
const std::string usage = "tovrak-patch [--] <disk image> <patch> <new disk image>\n";

std::string text_of(const bytes& b)
{
    return std::string(b.begin(), b.end());
}

bytes bytes_of(const std::string& s)
{
    return bytes(s.begin(), s.end());
}

const std::string greeting = "This is region 00 of the tovrak sample image.\n";
const std::string changed_text = "Region 00, changed.\n";

// The README's sample: regions 00, 01, 03 and 04, 02 empty, in a file of 0x10000 bytes.
std::string sample()
{
    return text_of(image_builder::image_file(0x10000, {0xC800, 0xC82E, 0xD000, 0xD000, 0xE000, 0x10000, 0x0},
                                             {{0xC800, greeting}}));
}

// The sample with region 00's text changed, as the README's pack leaves it: 26 bytes shorter,
// the regions after it moved up, the bytes they left zero.
std::string changed_sample()
{
    const std::string old_file = sample();
    std::string changed =
        text_of(image_builder::image_file(0x10000, {0xC800, 0xC814, 0xCFE6, 0xCFE6, 0xDFE6, 0xFFE6, 0x0}, {}));
    changed.replace(0x3000, 0x9800, old_file, 0x3000, 0x9800);
    changed.replace(0xC800, changed_text.size(), changed_text);
    changed.replace(0xC814, 0x10000 - 0xC82E, old_file, 0xC82E, 0x10000 - 0xC82E);
    std::fill(changed.begin() + 0xFFE6, changed.end(), '\0');
    return changed;
}

// Another version of the sample: region 01 grown by 0x100 bytes of its own, which moves 03 and 04.
const std::string grown_bytes(0x100, '\x5a');
std::string grown_sample()
{
    const std::string old_file = sample();
    std::string grown =
        text_of(image_builder::image_file(0x10100, {0xC800, 0xC82E, 0xD100, 0xD100, 0xE100, 0x10100, 0x0}, {}));
    grown.replace(0x3000, 0x9800, old_file, 0x3000, 0x9800);
    grown.replace(0xC800, 0x800, old_file, 0xC800, 0x800);
    grown.replace(0xD000, grown_bytes.size(), grown_bytes);
    grown.replace(0xD100, 0x3000, old_file, 0xD000, 0x3000);
    return grown;
}

// That version with region 00's text changed too, as tovrak-pack would pack it: the regions
// after 00 up by 26 bytes, the bytes they left zero.
std::string grown_and_changed()
{
    const std::string grown = grown_sample();
    std::string packed =
        text_of(image_builder::image_file(0x10100, {0xC800, 0xC814, 0xD0E6, 0xD0E6, 0xE0E6, 0x100E6, 0x0}, {}));
    packed.replace(0x3000, 0x9800, grown, 0x3000, 0x9800);
    packed.replace(0xC800, changed_text.size(), changed_text);
    packed.replace(0xC814, 0x10100 - 0xC82E, grown, 0xC82E, 0x10100 - 0xC82E);
    std::fill(packed.begin() + 0x100E6, packed.end(), '\0');
    return packed;
}

// A BPS patch from source to target that reads each byte that is the same at its own offset
// from the source, and carries the rest.
std::string same_offset_patch(const std::string& source, const std::string& target, const std::string& metadata = "")
{
    std::string actions;
    for (std::size_t at = 0; at < target.size();) {
        std::size_t end = at;
        const bool same = at < source.size() && source[at] == target[at];
        while (end < target.size() && (end < source.size() && source[end] == target[end]) == same) {
            ++end;
        }
        actions += test_bps::action(same ? 0 : 1, end - at) + (same ? std::string() : target.substr(at, end - at));
        at = end;
    }
    return test_bps::patch(source.size(), target.size(), metadata, actions, test_bps::crc_of(source),
                           test_bps::crc_of(target));
}

// The README's change as a patch that moves its bytes: the table's new entries and the new text
// carried, the rest of the regions one SourceCopy back by 26 bytes, and the zeros they left one
// byte copied on (TargetCopy).
std::string moving_patch()
{
    const std::string old_file = sample();
    const std::string new_file = changed_sample();
    std::string actions = test_bps::action(0, 0x2C04) + test_bps::action(1, 0x14) + new_file.substr(0x2C04, 0x14) +
                          test_bps::action(0, 0xC800 - 0x2C18) + test_bps::action(1, changed_text.size()) +
                          changed_text + test_bps::action(2, 0x10000 - 0xC82E) + test_bps::move(0xC82E) +
                          test_bps::action(1, 1) + std::string(1, '\0') + test_bps::action(3, 0x19) +
                          test_bps::move(0xFFE6);
    return test_bps::patch(old_file.size(), new_file.size(), "", actions, test_bps::crc_of(old_file),
                           test_bps::crc_of(new_file));
}

// A patch by parts of the README's change: 00.bin from the greeting to the changed text.
std::string parts_patch(std::vector<zip_builder::member> more = {})
{
    std::vector<zip_builder::member> members = {{"00.bin.bps", same_offset_patch(greeting, changed_text)}};
    members.insert(members.end(), more.begin(), more.end());
    return zip_builder::archive(members);
}

std::string be(std::uint32_t value, int count)
{
    std::string out;
    for (int i = count - 1; i >= 0; --i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFU));
    }
    return out;
}

// An IPS record of bytes, and one of a run.
std::string ips_bytes(std::uint32_t offset, const std::string& content)
{
    return be(offset, 3) + be(static_cast<std::uint32_t>(content.size()), 2) + content;
}

std::string ips_run(std::uint32_t offset, std::uint32_t count, char value)
{
    return be(offset, 3) + be(0, 2) + be(count, 2) + std::string(1, value);
}

struct patch_case {
    std::string name{};
    std::string image{};
    std::string patch{};
    std::vector<std::string> args = {"@image", "@patch", "@new"};
    std::optional<std::string> old_new{}; // NEW before the run, when it exists

    int status = 0;
    std::string err{}; // "@image", "@patch" and "@new" stand for the paths as given
    // NEW after a run that succeeds.
    std::string new_image{};
};

std::ostream& operator<<(std::ostream& os, const patch_case& c)
{
    return os << c.name;
}

std::vector<patch_case> cases()
{
    std::vector<patch_case> all;
    const std::string old_new = "the old NEW";

    // Whole images' BPS patches, each action kind among them.
    all.push_back({.name = "BpsTheReadmesChange",
                   .image = sample(),
                   .patch = moving_patch(),
                   .old_new = old_new,
                   .new_image = changed_sample()});
    all.push_back({.name = "BpsAfterTheDoubleDash",
                   .image = sample(),
                   .patch = same_offset_patch(sample(), changed_sample()),
                   .args = {"--", "@image", "@patch", "@new"},
                   .new_image = changed_sample()});
    all.push_back(
        {.name = "BpsToAnEmptyFile", .image = sample(), .patch = same_offset_patch(sample(), ""), .new_image = ""});
    all.push_back({.name = "BpsFromAnEmptyFile",
                   .image = "",
                   .patch = same_offset_patch("", changed_sample()),
                   .new_image = changed_sample()});
    {
        // A long image whose tail changes, and grows.
        std::string long_image = text_of(image_builder::image_file(buffer + 0x12345, {0xC800, 0xD000, 0x0}, {}));
        std::string longer = long_image + "and more";
        longer[buffer + 0x100] ^= 0x20;
        all.push_back({.name = "BpsATailChangedAndGrown",
                       .image = long_image,
                       .patch = same_offset_patch(long_image, longer),
                       .new_image = longer});
    }
    // NEW may be IMAGE, or the patch itself.
    all.push_back({.name = "BpsOverTheImage",
                   .image = sample(),
                   .patch = moving_patch(),
                   .args = {"@image", "@patch", "@image"},
                   .new_image = changed_sample()});
    all.push_back({.name = "BpsOverThePatch",
                   .image = sample(),
                   .patch = moving_patch(),
                   .args = {"@image", "@patch", "@patch"},
                   .new_image = changed_sample()});

    // BPS patches refused: NEW untouched, nothing left.
    const std::string good = moving_patch();
    {
        std::string flipped = good;
        flipped[30] ^= 1;
        all.push_back({.name = "BpsAFlippedByte",
                       .image = sample(),
                       .patch = flipped,
                       .old_new = old_new,
                       .status = 1,
                       .err = "@patch is damaged: its CRC-32 does not check\n"});
        all.push_back({.name = "BpsCutShort",
                       .image = sample(),
                       .patch = good.substr(0, good.size() - 1),
                       .old_new = old_new,
                       .status = 1,
                       .err = "@patch is damaged: its CRC-32 does not check\n"});
        all.push_back({.name = "BpsShorterThanAnyPatch",
                       .image = sample(),
                       .patch = "BPS1",
                       .status = 1,
                       .err = "@patch is damaged: it is shorter than any BPS patch\n"});
    }
    // Another image: the sample with one byte of region 03 changed, its CRC-32 0x68358d79 where
    // the sample's is 0xe44098c7. Without metadata the sizes and checksums say it all; with the
    // metadata of tovrak-diff, the parts that the patch changes and that differ are named.
    {
        std::string other = sample();
        other[0xD000] ^= 1;
        const std::string refused = "@patch is for a 65536-byte image with CRC-32 0xe44098c7; @image is 65536 bytes "
                                    "with CRC-32 0x68358d79";
        all.push_back({.name = "BpsForAnotherImage",
                       .image = other,
                       .patch = good,
                       .old_new = old_new,
                       .status = 1,
                       .err = refused + "\n"});
        // The table's and 03's CRC-32s as the sample has them; 04's is another.
        const std::string magic("tvk\x01", 4);
        const std::string table = "\xff\x01" + test_bps::le32(0xac4fd2ca);
        const std::string parts = magic + table + "\x03" + test_bps::le32(0x01a6bbba) + "\x04" + test_bps::le32(0);
        all.push_back({.name = "BpsForAnotherImageNamesTheParts",
                       .image = other,
                       .patch = same_offset_patch(sample(), changed_sample(), parts),
                       .status = 1,
                       .err = refused + "; it differs from that image in region 03 and region 04\n"});
        // The table and 04 as the sample has them: the byte that differs is one the patch leaves.
        all.push_back({.name = "BpsForAnotherImageOnlyElsewhere",
                       .image = other,
                       .patch = same_offset_patch(sample(), changed_sample(),
                                                  magic + table + "\x04" + test_bps::le32(0x02c36e42)),
                       .status = 1,
                       .err = refused + "; it differs from that image only where the patch changes nothing, so a "
                                        "patch by parts (tovrak-diff --bps-parts) may apply\n"});
    }
    {
        const std::string source = sample();
        const std::string target = changed_sample();
        const std::uint32_t source_crc = test_bps::crc_of(source);
        const auto whole = [&](const std::string& actions, std::uint64_t target_size, std::uint32_t target_crc) {
            return test_bps::patch(source.size(), target_size, "", actions, source_crc, target_crc);
        };
        const std::string all_read = test_bps::action(0, source.size());
        all.push_back({.name = "BpsAWrongTargetChecksum",
                       .image = source,
                       .patch = whole(all_read, source.size(), 0x12345678),
                       .old_new = old_new,
                       .status = 1,
                       .err = "@patch is damaged: what it makes has not the CRC-32 0x12345678 that it declares\n"});
        all.push_back({.name = "BpsAReadPastTheSource",
                       .image = source,
                       .patch = whole(all_read + test_bps::action(0, 1), source.size() + 1, 0),
                       .status = 1,
                       .err = "@patch is damaged: an action reaches past @image, the patch or what it has made\n"});
        all.push_back({.name = "BpsACopyPastTheTarget",
                       .image = source,
                       .patch = whole(test_bps::action(1, 1) + "x" + test_bps::action(3, 2) + test_bps::move(1), 3, 0),
                       .status = 1,
                       .err = "@patch is damaged: an action reaches past @image, the patch or what it has made\n"});
        all.push_back({.name = "BpsALiteralPastThePatch",
                       .image = source,
                       .patch = whole(test_bps::action(1, 100) + "short", 100, 0),
                       .status = 1,
                       .err = "@patch is damaged: an action reaches past @image, the patch or what it has made\n"});
        all.push_back({.name = "BpsMoreThanItDeclares",
                       .image = source,
                       .patch = whole(all_read, 10, 0),
                       .status = 1,
                       .err = "@patch is damaged: its actions make more than the 10 bytes that it declares\n"});
        // 2^60 bytes declared: never allocated, and refused once the actions end.
        all.push_back({.name = "BpsATargetOf2To60Bytes",
                       .image = source,
                       .patch = whole(all_read, std::uint64_t{1} << 60U, 0),
                       .old_new = old_new,
                       .status = 1,
                       .err = "@patch is damaged: its actions make fewer than the 1152921504606846976 bytes that it "
                              "declares\n"});
        // A metadata size of 16, with nothing after it but the checksums.
        const std::string past_end_body = "BPS1" + test_bps::number(source.size()) + test_bps::number(0) +
                                          test_bps::number(16) + test_bps::le32(source_crc) + test_bps::le32(0);
        const std::string past_end = past_end_body + test_bps::le32(test_bps::crc_of(past_end_body));
        all.push_back({.name = "BpsMetadataPastTheEnd",
                       .image = source,
                       .patch = past_end,
                       .status = 1,
                       .err = "@patch is damaged: its header runs past its end\n"});
    }

    // IPS: records of bytes and of runs, one past the end with a gap of zeros, and a cut.
    {
        const std::string image = sample();
        std::string expected = image + std::string(0x10, '\0') + "tail";
        expected.replace(0xC800, changed_text.size(), changed_text);
        std::fill(expected.begin() + 0xC900, expected.begin() + 0xC910, 'R');
        all.push_back({.name = "IpsRecordsAndARunAndAGap",
                       .image = image,
                       .patch = "PATCH" + ips_bytes(0xC800, changed_text) + ips_run(0xC900, 0x10, 'R') +
                                ips_bytes(0x10010, "tail") + "EOF",
                       .old_new = old_new,
                       .new_image = expected});
        std::string cut = image.substr(0, 0x8000);
        cut[0x10] = 'x';
        all.push_back({.name = "IpsCutsTheFile",
                       .image = image,
                       .patch = "PATCH" + ips_bytes(0x10, "x") + "EOF" + be(0x8000, 3),
                       .new_image = cut});
        all.push_back({.name = "IpsNoRecords", .image = image, .patch = "PATCHEOF", .new_image = image});
        const std::string records = "PATCH" + ips_bytes(0x10, "abc");
        for (const auto& [name, patch, why] : std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"IpsWithoutEof", records, "it ends without EOF"},
                 {"IpsARecordCutShort", records + be(0x20, 3) + be(5, 2) + "ab", "a record is cut short"},
                 {"IpsARunCutShort", records + be(0x20, 3) + be(0, 2) + "\x01", "a record is cut short"},
                 {"IpsBytesAfterItsEnd", records + "EOF" + be(0x100, 3) + "z", "bytes follow its end"},
             }) {
            all.push_back({.name = name,
                           .image = image,
                           .patch = patch,
                           .old_new = old_new,
                           .status = 1,
                           .err = "@patch is damaged: " + why + "\n"});
        }
    }

    // Patches by parts: applied to the image they were made from, and to another version of it.
    all.push_back({.name = "PartsTheReadmesChange",
                   .image = sample(),
                   .patch = parts_patch(),
                   .old_new = old_new,
                   .new_image = changed_sample()});
    all.push_back({.name = "PartsOnAVersionWhoseOtherRegionGrew",
                   .image = grown_sample(),
                   .patch = parts_patch(),
                   .new_image = grown_and_changed()});
    all.push_back(
        {.name = "PartsOfNoMember", .image = sample(), .patch = zip_builder::archive({}), .new_image = sample()});
    {
        // The greeting with one letter changed: CRC-32 0x36756570 where the sample's 00 has 0xcfbf2359.
        std::string other = sample();
        other[0xC800] = 't';
        all.push_back({.name = "PartsOnAnImageWhoseFileDiffers",
                       .image = other,
                       .patch = parts_patch(),
                       .old_new = old_new,
                       .status = 1,
                       .err = "00.bin.bps is for another 00.bin (46 bytes, CRC-32 0xcfbf2359; @image's is 46 bytes, "
                              "CRC-32 0x36756570)\n"});
    }
    const std::string two_patch = same_offset_patch(greeting, changed_text);
    for (const auto& [name, members, why] :
         std::vector<std::tuple<std::string, std::vector<zip_builder::member>, std::string>>{
             {"PartsAMemberForNoFile",
              {{"02.bin.bps", two_patch}},
              "@patch holds 02.bin.bps, which patches no file of @image"},
             {"PartsAMemberOfAnotherName",
              {{"readme.txt", "hello"}},
              "@patch holds readme.txt, which patches no file of @image"},
             {"PartsAMemberTwice", {{"00.bin.bps", two_patch}}, "@patch holds 00.bin.bps twice"},
             {"PartsACompressedMember",
              {{"main.x.bps", "x", 8}},
              "main.x.bps in @patch is compressed: tovrak-patch reads stored members, as tovrak-diff --bps-parts "
              "writes them"},
             {"PartsAnEncryptedMember", {{"01.bin.bps", "x", 0, 1}}, "01.bin.bps in @patch is encrypted"},
             {"PartsADamagedMember", {{"01.bin.bps", "x", 0, 0, true}}, "01.bin.bps in @patch is damaged"},
             {"PartsAMemberThatIsNoPatch",
              {{"01.bin.bps", "not a patch at all"}},
              "01.bin.bps in @patch is not a BPS patch"},
         }) {
        all.push_back({.name = name,
                       .image = sample(),
                       .patch = parts_patch(members),
                       .old_new = old_new,
                       .status = 1,
                       .err = why + "\n"});
    }
    {
        // A member whose target is not what it declares, and one that makes 00.bin too long.
        const std::string wrong = test_bps::patch(46, 46, "", test_bps::action(0, 46), test_bps::crc_of(greeting), 1);
        all.push_back({.name = "PartsAMemberThatMakesTheWrongFile",
                       .image = sample(),
                       .patch = zip_builder::archive({{"00.bin.bps", wrong}}),
                       .old_new = old_new,
                       .status = 1,
                       .err = "00.bin.bps in @patch is damaged: it does not make the 00.bin that it declares\n"});
        const std::string huge = same_offset_patch(greeting, std::string(0x140000, 'h'));
        all.push_back({.name = "PartsThatThePackRefuses",
                       .image = sample(),
                       .patch = zip_builder::archive({{"00.bin.bps", huge}}),
                       .old_new = old_new,
                       .status = 1,
                       .err = "regions don't fit: 65490 bytes too many\n"});
        std::string zip = parts_patch();
        zip.resize(zip.size() - 1);
        all.push_back({.name = "PartsADamagedZip",
                       .image = sample(),
                       .patch = zip,
                       .status = 1,
                       .err = "@patch is a damaged zip\n"});
    }

    // Anything else, and the command line.
    for (const auto& [name, patch] : std::vector<std::pair<std::string, std::string>>{
             {"NotAPatch", "just some text"}, {"AnEmptyPatch", ""}, {"AlmostBps", "BPS2xxxxxxxxxxxxxxxxxxxxxx"}}) {
        all.push_back({.name = name,
                       .image = sample(),
                       .patch = patch,
                       .old_new = old_new,
                       .status = 1,
                       .err = "@patch is not a BPS patch, an IPS patch or a zip of BPS patches\n"});
    }
    all.push_back({.name = "TwoPaths",
                   .image = sample(),
                   .patch = good,
                   .args = {"@image", "@patch"},
                   .status = 1,
                   .err = usage});
    all.push_back({.name = "FourPaths",
                   .image = sample(),
                   .patch = good,
                   .args = {"@image", "@patch", "@new", "@new"},
                   .status = 1,
                   .err = usage});
    all.push_back({.name = "NoImage",
                   .image = sample(),
                   .patch = good,
                   .args = {"../in/missing.img", "@patch", "@new"},
                   .status = 1,
                   .err = "can't open ../in/missing.img\n"});
    all.push_back({.name = "AFolderAsThePatch",
                   .image = sample(),
                   .patch = good,
                   .args = {"@image", "../in", "@new"},
                   .status = 1,
                   .err = "can't read ../in (not a regular file)\n"});
    all.push_back({.name = "AFolderAsNew",
                   .image = sample(),
                   .patch = good,
                   .args = {"@image", "@patch", "../in"},
                   .status = 1,
                   .err = "can't create ../in\n"});
    return all;
}

class TovrakPatch : public test_support::scratch_case<patch_case> {
protected:
    TovrakPatch() : scratch_case({"out"}) {}
};

TEST_P(TovrakPatch, Run)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    const patch_case& c = GetParam();
    const std::string image_path = "../in/disk.img";
    const std::string patch_path = "../in/change.patch";
    const std::string new_path = "../out/new.img";
    test_support::write_file(root_ + "/in/disk.img", bytes_of(c.image));
    test_support::write_file(root_ + "/in/change.patch", bytes_of(c.patch));
    if (c.old_new) {
        test_support::write_file(root_ + "/out/new.img", bytes_of(*c.old_new));
    }
    const auto paths = [&](std::string text) {
        text = test_support::replace_all(text, "@image", image_path);
        text = test_support::replace_all(text, "@patch", patch_path);
        return test_support::replace_all(text, "@new", new_path);
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(paths(arg));
    }
    const int status = test_support::run_tool(command, root_ + "/work", args, root_ + "/stdout", root_ + "/stderr");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(test_support::read_text(root_ + "/stdout"), "");
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), paths(c.err));

    // NEW where the arguments put it.
    const std::string written = c.args.size() == 3 ? paths(c.args.back()) : new_path;
    std::vector<std::string> in_names = {"change.patch", "disk.img"};
    std::vector<std::string> out_names;
    if (c.status == 0) {
        const std::string made = text_of(test_support::read_file(root_ + "/work/" + written));
        EXPECT_TRUE(made == c.new_image) << "NEW is not the patched image: " << made.size() << " bytes, not "
                                         << c.new_image.size();
        if (written == new_path) {
            out_names = {"new.img"};
        }
    } else if (c.old_new) {
        EXPECT_TRUE(text_of(test_support::read_file(root_ + "/out/new.img")) == *c.old_new) << "NEW was changed";
        out_names = {"new.img"};
    } else {
        out_names = {};
    }
    EXPECT_EQ(test_support::list_dir(root_ + "/in"), in_names) << "the files beside IMAGE";
    EXPECT_EQ(test_support::list_dir(root_ + "/out"), out_names) << "the files beside NEW";
    EXPECT_EQ(test_support::list_dir(root_ + "/work"), std::vector<std::string>{}) << "a file was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, TovrakPatch, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<patch_case>& param) { return param.param.name; });

// --version and --help, each alone, answer on standard output; after another argument, each is
// a path.
TEST_F(TovrakPatch, VersionAndHelp)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    test_support::expect_answers(
        command, root_,
        {
            {{"--version"}, 0, "tovrak-patch 1.4.0\n", ""},
            {{"--help"},
             0,
             usage + "tovrak-patch --version | --help\n\n"
                     "Applies a BPS or IPS patch, or a zip of BPS patches by parts, to a disk image.\n\n"
                     "  --  the three paths follow, whatever they begin with\n\n"
                     "tovrak, which splits an image, takes no option: tovrak <disk image>.\n"
                     "The manual: man tovrak-patch, or the README's section \"Sharing a change: patches\".\n"
                     "Report a fault to the issue tracker of the project's repository, where tovrak came from, as the "
                     "README's section \"Reporting a fault, and where releases are\" tells.\n",
             ""},
            {{"--version", "--help", "x"}, 1, "", "can't open --version\n"},
        });
}

// NEW is written as tovrak-pack writes it: an old NEW's permission bits kept, less set-user-ID;
// a symbolic link named NEW replaced, not followed; and a write past a limit on file sizes a
// failure that leaves nothing behind.
TEST_F(TovrakPatch, NewIsWrittenAsTovrakPackWritesIt)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    if (command.windows || test_support::runs_under_node(command)) {
        GTEST_SKIP() << "this build has neither POSIX modes nor symbolic links of its own here";
    }
    const std::string in = root_ + "/in/";
    const std::string out = root_ + "/out/";
    test_support::write_file(in + "disk.img", bytes_of(sample()));
    test_support::write_file(in + "change.patch", bytes_of(moving_patch()));
    const std::vector<std::string> args = {"../in/disk.img", "../in/change.patch", "../out/new.img"};
    const auto patch = [&](std::size_t limit) {
        return test_support::run_tool(command, root_ + "/work", args, root_ + "/stdout", root_ + "/stderr", limit);
    };

    test_support::write_file(out + "new.img", bytes_of("the old NEW"));
    ASSERT_EQ(chmod((out + "new.img").c_str(), 04750), 0);
    EXPECT_EQ(patch(0), 0) << test_support::read_text(root_ + "/stderr");
    struct stat info {};
    ASSERT_EQ(lstat((out + "new.img").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777U, 0750U) << "the old NEW's bits, less set-user-ID";
    EXPECT_TRUE(text_of(test_support::read_file(out + "new.img")) == changed_sample());

    ASSERT_EQ(unlink((out + "new.img").c_str()), 0);
    test_support::write_file(out + "target", bytes_of("the link's target"));
    ASSERT_EQ(symlink("target", (out + "new.img").c_str()), 0);
    EXPECT_EQ(patch(0), 0) << test_support::read_text(root_ + "/stderr");
    ASSERT_EQ(lstat((out + "new.img").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link is replaced";
    EXPECT_EQ(text_of(test_support::read_file(out + "target")), "the link's target");

    ASSERT_EQ(unlink((out + "new.img").c_str()), 0);
    EXPECT_EQ(patch(0x8000), 1);
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), "can't write ../out/new.img\n");
    EXPECT_EQ(test_support::list_dir(root_ + "/out"), std::vector<std::string>{"target"}) << "nothing left";
}

// A sparse image of 4 GiB and a little, which only its last bytes tell from a hole: a BPS patch
// that reads it all and changes its last byte writes NEW with the same holes, on no more blocks
// than the image, without reading the holes byte by byte.
TEST_F(TovrakPatch, ASparseImageStaysSparse)
{
    ASSERT_FALSE(command.tool.empty()) << "no --tool given";
    constexpr std::uint64_t length = (std::uint64_t{4} << 30U) + 4;
    if (const std::string forbidden = test_support::file_size_limit_forbids(length); !forbidden.empty()) {
        GTEST_SKIP() << forbidden;
    }
    if (command.windows || test_support::runs_under_node(command)) {
        GTEST_SKIP() << "this build writes every byte of a hole, or reaches no offset past 2 GiB";
    }
    const std::string image = root_ + "/in/disk.img";
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(length)), 0);
        EXPECT_EQ(pwrite(fd, "last", 4, static_cast<off_t>(length - 4)), 4);
        EXPECT_EQ(close(fd), 0);
    }
    // The CRC-32 of 4 GiB of zeros and "last" is 0xadbd81a1; with "lasT", 0x96d3a169.
    const std::string patch = test_bps::patch(
        length, length, "", test_bps::action(0, length - 1) + test_bps::action(1, 1) + "T", 0xadbd81a1, 0x96d3a169);
    test_support::write_file(root_ + "/in/change.patch", bytes_of(patch));
    EXPECT_EQ(test_support::run_tool(command, root_ + "/work",
                                     {"../in/disk.img", "../in/change.patch", "../out/new.img"}, root_ + "/stdout",
                                     root_ + "/stderr"),
              0);
    EXPECT_EQ(test_support::read_text(root_ + "/stderr"), "");
    struct stat image_info {};
    struct stat new_info {};
    ASSERT_EQ(stat(image.c_str(), &image_info), 0);
    ASSERT_EQ(stat((root_ + "/out/new.img").c_str(), &new_info), 0);
    EXPECT_EQ(new_info.st_size, static_cast<off_t>(length));
    EXPECT_LE(new_info.st_blocks, image_info.st_blocks + 8) << "NEW's holes were written";
    const int new_fd = open((root_ + "/out/new.img").c_str(), O_RDONLY);
    EXPECT_GE(new_fd, 0);
    char last[4] = {};
    if (new_fd >= 0) {
        EXPECT_EQ(pread(new_fd, last, 4, static_cast<off_t>(length - 4)), 4);
        EXPECT_EQ(close(new_fd), 0);
    }
    EXPECT_EQ(std::string(last, 4), "lasT");
}

} // namespace

int main(int argc, char** argv)
{
    return test_support::end_to_end_main(argc, argv, &command);
}

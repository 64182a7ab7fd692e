// Unit tests of the patches that the library makes and reads beyond BPS itself: a whole image's
// patch, planned from the layout, and its size where regions move; the metadata that names OLD's
// parts; a patch by parts made, read back and packed; and the IPS records as a walk finds them,
// with every damage refused.

#include "bps_reader.h"
#include "byte_source.h"
#include "comparison.h"
#include "disk_image.h"
#include "image_builder.h"
#include "image_patch.h"
#include "ips.h"
#include "listing.h"
#include "parts_maker.h"
#include "patch_parts.h"
#include "patching.h"
#include "random_bytes.h"
#include "zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

std::string text_of(const bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Bytes in memory, as a reader of a format takes them.
class memory_bytes final : public byte_source {
public:
    explicit memory_bytes(std::string content) : bytes_(std::move(content)) {}
    bool read(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        if (offset > bytes_.size() || count > bytes_.size() - offset) {
            return false;
        }
        bytes_.copy(reinterpret_cast<char*>(into), count, offset);
        return true;
    }
    std::uint64_t size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

// A patch gathered in memory.
class string_sink final : public patch_sink {
public:
    bool put(const std::string& piece) override
    {
        patch += piece;
        return true;
    }
    std::string patch;
};

// The whole-image patch of two buffers that fit their files, as tovrak-diff --bps makes it.
std::string whole_patch(const bytes& old_file, const bytes& new_file)
{
    bytes old_buffer(image_size);
    bytes new_buffer(image_size);
    std::copy(old_file.begin(), old_file.end(), old_buffer.begin());
    std::copy(new_file.begin(), new_file.end(), new_buffer.begin());
    const image_view old_image{old_buffer.data()};
    const image_view new_image{new_buffer.data()};
    const image_listing old_listing = list_image(old_image, listing_detail::layout_only);
    const image_listing new_listing = list_image(new_image, listing_detail::layout_only);
    image_comparison comparison{};
    compare_buffers(old_image, old_listing, new_image, new_listing, comparison_limits{0, false}, &comparison);
    string_sink sink;
    image_patch patch(old_file.size(), new_file.size(),
                      parts_metadata(changed_part_sums(old_image, old_listing, comparison)), sink);
    patch.add_buffers(old_image, old_listing, old_file.size(), new_image, new_listing, new_file.size());
    EXPECT_EQ(patch.finish(), image_patch::outcome::written);
    return sink.patch;
}

// 255 regions of 4,900 bytes from the main region's end, with room after them; NEW has region
// grown by 1,000 bytes at its end, and every later region moved by as much.
struct grown_pair {
    bytes old_file;
    bytes new_file;
};

grown_pair grow_region(std::size_t grown)
{
    std::vector<std::uint32_t> old_entries;
    std::vector<std::uint32_t> new_entries;
    for (std::uint32_t k = 0; k < 256; ++k) {
        old_entries.push_back(0xC800 + k * 4900);
        new_entries.push_back(0xC800 + k * 4900 + (k > grown ? 1000 : 0));
    }
    grown_pair pair{image_builder::image_file(image_size, old_entries, {}), {}};
    pair.new_file = image_builder::image_file(image_size, new_entries, {});
    const std::size_t end = 0xC800 + (grown + 1) * 4900;
    // Main and the regions before the grown one's end as they were; the added bytes; the rest moved.
    std::copy(pair.old_file.begin() + 0x3000, pair.old_file.begin() + static_cast<std::ptrdiff_t>(end),
              pair.new_file.begin() + 0x3000);
    const std::string added = random_bytes(1000, static_cast<unsigned>(grown));
    std::copy(added.begin(), added.end(), pair.new_file.begin() + static_cast<std::ptrdiff_t>(end));
    const std::size_t span_end = 0xC800 + 255 * 4900;
    std::copy(pair.old_file.begin() + static_cast<std::ptrdiff_t>(end),
              pair.old_file.begin() + static_cast<std::ptrdiff_t>(span_end),
              pair.new_file.begin() + static_cast<std::ptrdiff_t>(end + 1000));
    std::copy(pair.old_file.begin() + static_cast<std::ptrdiff_t>(span_end + 1000), pair.old_file.end(),
              pair.new_file.begin() + static_cast<std::ptrdiff_t>(span_end + 1000));
    return pair;
}

} // namespace

// A grown region moves every region after it: the patch carries the grown bytes, the changed
// entries and little more, as the moved regions are one copy, and makes NEW.
TEST(ImagePatch, AGrownRegionCostsItsBytesAndTheEntriesThatChanged)
{
    for (const std::size_t grown : {std::size_t{0}, std::size_t{100}, std::size_t{253}}) {
        SCOPED_TRACE(grown);
        const grown_pair pair = grow_region(grown);
        const std::string patch = whole_patch(pair.old_file, pair.new_file);
        EXPECT_EQ(test_bps::apply(patch, text_of(pair.old_file)), text_of(pair.new_file));
        const std::size_t changed_entries = 255 - grown;
        EXPECT_LE(patch.size(), 1000 + 4 * changed_entries + 64);
    }
}

// Regions that moved, a file cut short and one grown past the buffer's bytes, empty
// files: each patch makes NEW, as the suite's reader applies it.
TEST(ImagePatch, MakesNewOfOldWhateverMovedOrChanged)
{
    const std::vector<std::uint32_t> entries = {0xC800, 0xD000, 0xE000, 0x10000, 0};
    const bytes old_file = image_builder::image_file(0x10000, entries, {});
    // Region 00 cut to 0x400 bytes, and the regions after it moved down by as much.
    bytes moved = image_builder::image_file(0x10000, {0xC800, 0xCC00, 0xDC00, 0xFC00, 0}, {});
    std::copy(old_file.begin() + 0x3000, old_file.begin() + 0xCC00, moved.begin() + 0x3000);
    std::copy(old_file.begin() + 0xD000, old_file.begin() + 0x10000, moved.begin() + 0xCC00);
    std::fill(moved.begin() + 0xFC00, moved.end(), 0);
    const bytes shorter(old_file.begin(), old_file.begin() + 0x9000);
    bytes runs = old_file;
    std::fill(runs.begin() + 0xE000, runs.begin() + 0xF000, 0x41);
    struct row {
        const char* what;
        bytes old_file;
        bytes new_file;
    };
    const row rows[] = {
        {"the same", old_file, old_file},      {"regions moved", old_file, moved},
        {"cut short", old_file, shorter},      {"grown from a short file", shorter, old_file},
        {"a run of one byte", old_file, runs}, {"from nothing", {}, old_file},
        {"to nothing", old_file, {}},
    };
    for (const row& r : rows) {
        const std::string patch = whole_patch(r.old_file, r.new_file);
        EXPECT_EQ(test_bps::apply(patch, text_of(r.old_file)), text_of(r.new_file)) << r.what;
    }
    // The moved regions are a copy, not their bytes again; the run, a byte and a copy of it.
    EXPECT_LT(whole_patch(old_file, moved).size(), 100U);
    EXPECT_LT(whole_patch(old_file, runs).size(), 100U);
}

// The metadata tells OLD's sums of the parts a patch changes, and reads back; another tool's
// metadata, or a line that is not quite it, reads as none.
TEST(PatchParts, MetadataReadsBackAndNamesWhereAnImageDiffers)
{
    const std::vector<part_sum> sums = {
        {region_count, true, 0x1a2b3c4d}, {table_part, true, 0x00000001}, {7, true, 0xffffffff}, {0x29, false, 0}};
    const std::string metadata = parts_metadata(sums);
    EXPECT_EQ(metadata, std::string("tvk\x01"
                                    "\xff\x00\x4d\x3c\x2b\x1a"
                                    "\xff\x01\x01\x00\x00\x00"
                                    "\x07\xff\xff\xff\xff"
                                    "\xff\x02\x29",
                                    24));
    std::vector<part_sum> read;
    ASSERT_TRUE(read_parts_metadata(metadata, &read));
    ASSERT_EQ(read.size(), sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        EXPECT_EQ(read[i].number, sums[i].number);
        EXPECT_EQ(read[i].present, sums[i].present);
        EXPECT_EQ(read[i].crc, sums[i].crc);
    }
    // Another tool's metadata, or records cut short or of no part, read as none.
    for (const std::string& other :
         {std::string(), std::string("<xml/>"), std::string("tvk\x02", 4), std::string("tvk\x01\x07\x01\x02", 7),
          std::string("tvk\x01\xff", 5), std::string("tvk\x01\xff\x03\x00\x00\x00\x00", 9),
          std::string("tvk\x01\xff\x02\xff", 7), std::string("tvk\x01\xff\x02", 6)}) {
        EXPECT_FALSE(read_parts_metadata(other, &read)) << testing::PrintToString(other);
    }
    // An image that has none of those sums but the absent region's: each is named, in the order given.
    const bytes file = image_builder::image_file(0x10000, {0xC800, 0xD000, 0}, {});
    bytes buffer(image_size);
    std::memcpy(buffer.data(), file.data(), file.size());
    const image_view image{buffer.data()};
    const image_listing listing = list_image(image);
    EXPECT_EQ(differing_parts(image, listing, sums), "main.x, the region table and region 07");
    EXPECT_EQ(differing_parts(image, listing, {image_part_sum(image, listing, 0), {0x29, false, 0}}), "");
    EXPECT_EQ(differing_parts(image, listing, {{0, false, 0}}), "region 00");
}

// A patch by parts, made of two images, read back and packed: into OLD it gives NEW, and into
// another version of OLD, whose other region grew, the pack of that version's files.
TEST(PartsPatch, MakesNewAndAppliesToAnotherVersion)
{
    // Byte-packed regions: 00 of 0x100 bytes cut to 7, which moves 01 down.
    const std::string text = "changed";
    const bytes old_file = image_builder::image_file(0x10000, {0xC801, 0xC901, 0xD001, 0}, {});
    bytes new_file = image_builder::image_file(0x10000, {0xC801, 0xC808, 0xCF08, 0}, {});
    std::copy(old_file.begin() + 0x3000, old_file.begin() + 0xC801, new_file.begin() + 0x3000);
    std::copy(text.begin(), text.end(), new_file.begin() + 0xC801);
    std::copy(old_file.begin() + 0xC901, old_file.begin() + 0xD001, new_file.begin() + 0xC808);
    std::fill(new_file.begin() + 0xCF08, new_file.begin() + 0xD001, 0);
    bytes old_buffer(image_size);
    bytes new_buffer(image_size);
    bytes scratch(image_size);
    std::memcpy(old_buffer.data(), old_file.data(), old_file.size());
    std::memcpy(new_buffer.data(), new_file.data(), new_file.size());
    std::vector<unsigned char> zip;
    ASSERT_EQ(make_parts_patch(parts_side{image_view{old_buffer.data()}, old_file.size(), old_file.size()},
                               parts_side{image_view{new_buffer.data()}, new_file.size(), new_file.size()}, false,
                               scratch.data(), &zip),
              "");

    memory_bytes archive(text_of(zip));
    std::vector<zip_member> members;
    ASSERT_EQ(read_zip_members(archive, archive.size(), &members), zip_fault::none);
    ASSERT_EQ(members.size(), 1U);
    EXPECT_EQ(members[0].name, "00.bin.bps");

    // Into OLD.
    parts_patch patch;
    ASSERT_EQ(read_parts_patch(archive, archive.size(), image_view{old_buffer.data()}, "p.zip", "old.img", &patch), "");
    bytes original = old_buffer;
    pack_result packed = pack_parts_patch(archive, patch, image_view{original.data()}, image_buffer{old_buffer.data()},
                                          "p.zip", "old.img", old_file.size(), old_file.size());
    ASSERT_EQ(packed.refusal, "");
    EXPECT_EQ(packed.head_length, new_file.size());
    EXPECT_TRUE(std::equal(new_file.begin(), new_file.end(), old_buffer.begin()));

    // The member applied on its own to the file it patches, as the page takes it for a chosen file.
    std::vector<unsigned char> made;
    ASSERT_EQ(apply_parts_member(archive, patch, 0, image_view{original.data()}, "p.zip", &made), "");
    EXPECT_EQ(text_of(made), text);

    // Into another version, whose region 01 grew by 0x100 bytes of its own.
    bytes other = image_builder::image_file(0x10000, {0xC801, 0xC901, 0xD101, 0}, {});
    std::copy(old_file.begin() + 0x3000, old_file.begin() + 0xD001, other.begin() + 0x3000);
    bytes other_buffer(image_size);
    std::memcpy(other_buffer.data(), other.data(), other.size());
    ASSERT_EQ(read_parts_patch(archive, archive.size(), image_view{other_buffer.data()}, "p.zip", "o.img", &patch), "");
    original = other_buffer;
    packed = pack_parts_patch(archive, patch, image_view{original.data()}, image_buffer{other_buffer.data()}, "p.zip",
                              "o.img", other.size(), other.size());
    ASSERT_EQ(packed.refusal, "");
    EXPECT_EQ(read_be32(other_buffer.data() + 0x2C04), 0xC808);
    EXPECT_EQ(read_be32(other_buffer.data() + 0x2C08), 0xD008);
    EXPECT_EQ(std::string(other_buffer.begin() + 0xC801, other_buffer.begin() + 0xC808), text);
    EXPECT_TRUE(std::equal(other.begin() + 0xC901, other.begin() + 0xD101, other_buffer.begin() + 0xC808))
        << "region 01, moved";
    EXPECT_TRUE(std::all_of(other_buffer.begin() + 0xD008, other_buffer.begin() + 0xD101, [](unsigned char byte) {
        return byte == 0;
    })) << "what the span gave up";
}

// Archives read back through their central directories, and every damage refused.
TEST(ZipReader, ReadsTheMembersAndRefusesDamage)
{
    const std::string a = "first";
    const std::string b(70000, 'b');
    const std::vector<unsigned char> zip =
        stored_zip({{"a.bps", reinterpret_cast<const unsigned char*>(a.data()), a.size()},
                    {"b.bps", reinterpret_cast<const unsigned char*>(b.data()), b.size()}});
    const std::string whole = text_of(zip);
    {
        memory_bytes archive(whole + "");
        std::vector<zip_member> members;
        ASSERT_EQ(read_zip_members(archive, archive.size(), &members), zip_fault::none);
        ASSERT_EQ(members.size(), 2U);
        EXPECT_EQ(members[1].name, "b.bps");
        EXPECT_EQ(members[1].size, b.size());
        EXPECT_EQ(members[1].method, 0U);
        EXPECT_EQ(whole.substr(members[1].data, members[1].size), b);
        EXPECT_EQ(members[0].crc, test_bps::crc_of(a));
    }
    // The end record's offsets, each spoiled: at 0x10 the directory's offset, at 0x0c its size.
    const std::size_t end = whole.size() - 22;
    const auto spoiled = [&](std::size_t at, char value) {
        std::string s = whole;
        s[at] = value;
        return s;
    };
    struct row {
        const char* what;
        std::string archive;
        zip_fault fault;
    };
    const row rows[] = {
        {"no end record", whole.substr(0, end), zip_fault::not_zip},
        {"empty", "", zip_fault::not_zip},
        {"cut in its directory", whole.substr(0, end - 10) + whole.substr(end), zip_fault::damaged},
        {"a directory offset past it", spoiled(end + 16 + 3, '\x7f'), zip_fault::damaged},
        {"a directory size that is not what lies there", spoiled(end + 12, '\x01'), zip_fault::damaged},
        {"another count of members", spoiled(end + 10, '\x03'), zip_fault::damaged},
        {"a member past the directory", spoiled(end - 46 - 5 + 22, '\x7f'), zip_fault::damaged},
        {"a comment that the record does not tell", whole + "x", zip_fault::not_zip},
    };
    for (const row& r : rows) {
        memory_bytes archive(r.archive);
        std::vector<zip_member> members;
        EXPECT_EQ(read_zip_members(archive, archive.size(), &members), r.fault) << r.what;
    }
}

// IPS patches walked record by record: what each record puts, the reach and the cut, and the
// damages refused.
TEST(IpsWalk, FindsEachRecordAndRefusesDamage)
{
    class gather final : public ips_visitor {
    public:
        bool take(const ips_record& record) override
        {
            records.push_back(record);
            return true;
        }
        std::vector<ips_record> records;
    };
    const std::string records =
        "PATCH" + std::string("\x00\x00\x10\x00\x03", 5) + "abc" + std::string("\x01\x00\x00\x00\x00\x01\x00\x7a", 8);
    {
        memory_bytes patch(records + "EOF" + std::string("\x00\x80\x00", 3));
        gather visitor;
        ips_summary summary;
        ASSERT_EQ(walk_ips(patch, patch.size(), &visitor, &summary), ips_fault::none);
        ASSERT_EQ(visitor.records.size(), 2U);
        EXPECT_EQ(visitor.records[0].offset, 0x10U);
        EXPECT_EQ(visitor.records[0].length, 3U);
        EXPECT_FALSE(visitor.records[0].run);
        EXPECT_EQ(visitor.records[0].bytes_at, 10U);
        EXPECT_EQ(visitor.records[1].offset, 0x10000U);
        EXPECT_EQ(visitor.records[1].length, 0x100U);
        EXPECT_TRUE(visitor.records[1].run);
        EXPECT_EQ(visitor.records[1].value, 0x7a);
        EXPECT_EQ(summary.reach, 0x10100U);
        EXPECT_TRUE(summary.has_length);
        EXPECT_EQ(summary.length, 0x8000U);
    }
    struct row {
        const char* what;
        std::string patch;
        ips_fault fault;
    };
    const row rows[] = {
        {"no records", "PATCHEOF", ips_fault::none},
        {"no EOF", records, ips_fault::no_end},
        {"another magic", "PATCX" + records.substr(5) + "EOF", ips_fault::not_ips},
        {"shorter than its magic", "PATC", ips_fault::not_ips},
        {"a record's bytes cut short", records.substr(0, 12), ips_fault::cut_short},
        {"a record's header cut short", records + std::string("\x01\x02\x03\x00", 4), ips_fault::cut_short},
        {"a run cut short", records.substr(0, records.size() - 1), ips_fault::cut_short},
        {"bytes after EOF", records + "EOF" + "x", ips_fault::trailing},
        {"bytes after the length", records + "EOF" + std::string("\x00\x00\x01", 3) + "x", ips_fault::trailing},
    };
    for (const row& r : rows) {
        memory_bytes patch(r.patch);
        ips_summary summary;
        EXPECT_EQ(walk_ips(patch, patch.size(), nullptr, &summary), r.fault) << r.what;
    }
}

// Unit tests of the page's zip writer: the bytes of a small archive, as the format lays them out,
// and an archive of many files read back through its central directory.

#include "crc32.h"
#include "zip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

std::uint32_t le16(const bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8U;
}

std::uint32_t le32(const bytes& b, std::size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16U;
}

TEST(StoredZip, HasNothingButItsEndWhenEmpty)
{
    EXPECT_EQ(stored_zip({}), (bytes{0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(StoredZip, LaysOutOneFileAsTheFormatSays)
{
    const std::string content = "xyz"; // CRC-32 0xEB8EBA67
    const bytes expected = {
        // Local header: signature, version 1.0, no flags, stored, 00:00 on 1980-01-01, CRC,
        // sizes, name length, no extra field; the name; the bytes.
        0x50, 0x4B, 0x03, 0x04, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x67, 0xBA, 0x8E, 0xEB,
        0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'a', 'x', 'y', 'z',
        // Central directory: the same, after "made by", then no comment, disk 0, no attributes,
        // the local header's offset and the name.
        0x50, 0x4B, 0x01, 0x02, 0x0A, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x00, 0x67, 0xBA,
        0x8E, 0xEB, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'a',
        // End: one entry, a directory of 47 bytes at offset 34, no comment.
        0x50, 0x4B, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x2F, 0x00, 0x00, 0x00, 0x22, 0x00,
        0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(stored_zip({{"a", reinterpret_cast<const unsigned char*>(content.data()), content.size()}}), expected);
}

TEST(StoredZip, ManyFilesReadBackThroughTheCentralDirectory)
{
    bytes big(0x140000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    const std::vector<zip_entry> entries = {
        {"main.x", big.data(), 0x9800}, {"00.bin", big.data() + 5, 0}, {"01.bin", big.data() + 1, big.size() - 1}};
    const bytes zip = stored_zip(entries);

    const std::size_t end = zip.size() - 22;
    ASSERT_EQ(le32(zip, end), 0x06054B50U);
    ASSERT_EQ(le16(zip, end + 10), entries.size());
    std::size_t at = le32(zip, end + 16);
    EXPECT_EQ(le32(zip, end + 12), end - at) << "the directory's size";
    for (const zip_entry& entry : entries) {
        ASSERT_EQ(le32(zip, at), 0x02014B50U) << entry.name;
        const std::size_t name_length = le16(zip, at + 28);
        EXPECT_EQ(std::string(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                              zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + name_length)),
                  entry.name);
        const std::size_t local = le32(zip, at + 42);
        ASSERT_EQ(le32(zip, local), 0x04034B50U) << entry.name;
        EXPECT_EQ(le32(zip, local + 14), le32(zip, at + 16)) << entry.name << ": both headers hold the CRC";
        EXPECT_EQ(le32(zip, at + 16), crc32(entry.data, entry.size)) << entry.name;
        EXPECT_EQ(le32(zip, at + 20), entry.size) << entry.name;
        EXPECT_EQ(le32(zip, at + 24), entry.size) << entry.name;
        const std::size_t data = local + 30 + name_length;
        EXPECT_TRUE(std::equal(entry.data, entry.data + entry.size, zip.begin() + static_cast<std::ptrdiff_t>(data)))
            << entry.name;
        at += 46 + name_length;
    }
    EXPECT_EQ(at, end);
}

} // namespace

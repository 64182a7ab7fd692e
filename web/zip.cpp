#include "zip.h"

#include "crc32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Zip's fields are little-endian, first byte least significant.
void put16(std::vector<unsigned char>& out, std::uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8U));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFFU);
    put16(out, value >> 16U);
}

constexpr std::uint32_t local_header = 0x04034B50;
constexpr std::uint32_t central_header = 0x02014B50;
constexpr std::uint32_t end_of_central_directory = 0x06054B50;
constexpr std::uint32_t version_stored = 10; // 1.0: stored files need nothing newer
// MS-DOS dates count years from 1980 in bits 9 up, months in bits 5 to 8 and days below.
constexpr std::uint32_t dos_date_1980_01_01 = (1U << 5U) | 1U;

// The fields that the local header and the central directory share, from "version needed".
void put_common(std::vector<unsigned char>& out, const zip_entry& entry, std::uint32_t crc)
{
    put16(out, version_stored);
    put16(out, 0); // no flags: no data descriptor, names in ASCII
    put16(out, 0); // stored
    put16(out, 0); // 00:00:00
    put16(out, dos_date_1980_01_01);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(entry.size)); // compressed, which stored is not
    put32(out, static_cast<std::uint32_t>(entry.size));
    put16(out, static_cast<std::uint32_t>(entry.name.size()));
    put16(out, 0); // no extra field
}

} // namespace

std::vector<unsigned char> stored_zip(const std::vector<zip_entry>& entries)
{
    std::vector<unsigned char> out;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> crcs;
    for (const zip_entry& entry : entries) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        crcs.push_back(crc32(entry.data, entry.size));
        put32(out, local_header);
        put_common(out, entry, crcs.back());
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), entry.data, entry.data + entry.size);
    }
    const auto directory = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put32(out, central_header);
        put16(out, version_stored); // made by: MS-DOS's attributes, version 1.0
        put_common(out, entries[i], crcs[i]);
        put16(out, 0); // no comment
        put16(out, 0); // disk 0
        put16(out, 0); // no internal attributes
        put32(out, 0); // no external attributes
        put32(out, offsets[i]);
        out.insert(out.end(), entries[i].name.begin(), entries[i].name.end());
    }
    const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory;
    put32(out, end_of_central_directory);
    put16(out, 0); // this disk
    put16(out, 0); // the directory's disk
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, directory_size);
    put32(out, directory);
    put16(out, 0); // no comment
    return out;
}

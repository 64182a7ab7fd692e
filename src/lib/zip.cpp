#include "zip.h"

#include "byte_source.h"
#include "crc32.h"

#include <algorithm>
#include <array>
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

std::uint32_t get16(const unsigned char* at)
{
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8U;
}

std::uint32_t get32(const unsigned char* at)
{
    return get16(at) | get16(at + 2) << 16U;
}

constexpr std::size_t end_record_size = 22;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t local_header_size = 30;
constexpr std::size_t longest_comment = 0xFFFF;

// Finds the end record: the last signature that the archive's end leaves just room for, with the
// comment that it says follows it. Stores its bytes in record.
zip_fault find_end_record(byte_source& archive, std::uint64_t length, std::vector<unsigned char>* record)
{
    if (length < end_record_size) {
        return zip_fault::not_zip;
    }
    const std::uint64_t span = std::min<std::uint64_t>(length, end_record_size + longest_comment);
    std::vector<unsigned char> last(static_cast<std::size_t>(span));
    if (!archive.read(length - span, last.data(), last.size())) {
        return zip_fault::cannot_read;
    }
    for (std::size_t at = last.size() - end_record_size + 1; at-- > 0;) {
        if (get32(last.data() + at) == end_of_central_directory &&
            get16(last.data() + at + 20) == last.size() - end_record_size - at) {
            record->assign(last.begin() + static_cast<std::ptrdiff_t>(at),
                           last.begin() + static_cast<std::ptrdiff_t>(at + end_record_size));
            return zip_fault::none;
        }
    }
    return zip_fault::not_zip;
}

// Reads the member whose central header is at header, of room bytes at most, into *member,
// and stores the header's length; the member's bytes must end by limit.
zip_fault read_member(byte_source& archive, const unsigned char* header, std::size_t room, std::uint64_t limit,
                      zip_member* member, std::size_t* header_length)
{
    if (room < central_header_size || get32(header) != central_header) {
        return zip_fault::damaged;
    }
    const std::size_t name_length = get16(header + 28);
    const std::size_t extra_length = get16(header + 30);
    const std::size_t comment_length = get16(header + 32);
    *header_length = central_header_size + name_length + extra_length + comment_length;
    if (*header_length > room) {
        return zip_fault::damaged;
    }
    member->flags = get16(header + 8);
    member->method = get16(header + 10);
    member->crc = get32(header + 16);
    member->size = get32(header + 20);
    member->name.assign(reinterpret_cast<const char*>(header + central_header_size), name_length);
    const std::uint64_t local = get32(header + 42);
    std::array<unsigned char, local_header_size> local_header_bytes{};
    if (local > limit || limit - local < local_header_size) {
        return zip_fault::damaged;
    }
    if (!archive.read(local, local_header_bytes.data(), local_header_bytes.size())) {
        return zip_fault::cannot_read;
    }
    if (get32(local_header_bytes.data()) != local_header) {
        return zip_fault::damaged;
    }
    member->data =
        local + local_header_size + get16(local_header_bytes.data() + 26) + get16(local_header_bytes.data() + 28);
    if (member->data > limit || member->size > limit - member->data) {
        return zip_fault::damaged;
    }
    return zip_fault::none;
}

} // namespace

zip_fault read_zip_members(byte_source& archive, std::uint64_t length, std::vector<zip_member>* members)
{
    std::vector<unsigned char> record;
    if (const zip_fault fault = find_end_record(archive, length, &record); fault != zip_fault::none) {
        return fault;
    }
    const std::size_t count = get16(record.data() + 10);
    const std::uint64_t directory_size = get32(record.data() + 12);
    const std::uint64_t directory = get32(record.data() + 16);
    // The directory lies between the members and the end record.
    const std::uint64_t end = length - (record.size() + get16(record.data() + 20));
    if (get16(record.data() + 4) != 0 || get16(record.data() + 6) != 0 || get16(record.data() + 8) != count ||
        directory > end || directory_size != end - directory) {
        return zip_fault::damaged;
    }
    std::vector<unsigned char> listed(static_cast<std::size_t>(directory_size));
    if (!listed.empty() && !archive.read(directory, listed.data(), listed.size())) {
        return zip_fault::cannot_read;
    }
    std::vector<zip_member> read;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        zip_member member{};
        std::size_t header_length = 0;
        if (const zip_fault fault =
                read_member(archive, listed.data() + at, listed.size() - at, directory, &member, &header_length);
            fault != zip_fault::none) {
            return fault;
        }
        read.push_back(member);
        at += header_length;
    }
    if (at != listed.size()) {
        return zip_fault::damaged;
    }
    *members = read;
    return zip_fault::none;
}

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

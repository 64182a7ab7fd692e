// The suite's own zip archives of stored members, laid out from the format's description and
// not from the library, so that a patch by parts can be put together, and spoiled, in a test,
// and read back.

#ifndef TOVRAK_TESTS_ZIP_BUILDER_H
#define TOVRAK_TESTS_ZIP_BUILDER_H

#include "reference_crc32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zip_builder {

struct member {
    std::string name;
    std::string bytes;
    std::uint16_t method = 0; // as the headers say it; the bytes are stored whatever they say
    std::uint16_t flags = 0;
    bool wrong_crc = false; // the headers give another CRC-32 than the bytes'
};

inline std::string le16(std::uint32_t value)
{
    return {static_cast<char>(value & 0xFFU), static_cast<char>((value >> 8U) & 0xFFU)};
}

inline std::string le32(std::uint32_t value)
{
    return le16(value & 0xFFFFU) + le16(value >> 16U);
}

// The archive of the members, in order: local headers and bytes, the central directory, its end.
inline std::string archive(const std::vector<member>& members)
{
    std::string out;
    std::string directory;
    for (const member& m : members) {
        const std::uint32_t crc = reference_crc32::of(m.bytes) ^ (m.wrong_crc ? 1U : 0U);
        const std::string fields = le16(20) + le16(m.flags) + le16(m.method) + le16(0) + le16(0x21) + le32(crc) +
                                   le32(static_cast<std::uint32_t>(m.bytes.size())) +
                                   le32(static_cast<std::uint32_t>(m.bytes.size())) +
                                   le16(static_cast<std::uint32_t>(m.name.size())) + le16(0);
        const auto offset = static_cast<std::uint32_t>(out.size());
        out += le32(0x04034B50) + fields + m.name + m.bytes;
        directory +=
            le32(0x02014B50) + le16(20) + fields + le16(0) + le16(0) + le16(0) + le32(0) + le32(offset) + m.name;
    }
    const auto start = static_cast<std::uint32_t>(out.size());
    out += directory;
    const auto count = static_cast<std::uint32_t>(members.size());
    return out + le32(0x06054B50) + le16(0) + le16(0) + le16(count) + le16(count) +
           le32(static_cast<std::uint32_t>(directory.size())) + le32(start) + le16(0);
}

inline std::uint32_t get(const std::string& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8U | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

// The members of an archive of stored members, from its central directory, in its order; the
// end record is taken to be the last 22 bytes, with no comment after it.
inline std::vector<member> members(const std::string& archive)
{
    std::vector<member> found;
    const std::size_t end = archive.size() - 22;
    const std::size_t count = get(archive, end + 10, 2);
    std::size_t at = get(archive, end + 16, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = get(archive, at + 24, 4);
        const std::size_t name_length = get(archive, at + 28, 2);
        const std::size_t local = get(archive, at + 42, 4);
        member m{archive.substr(at + 46, name_length), "", static_cast<std::uint16_t>(get(archive, at + 10, 2))};
        m.bytes = archive.substr(local + 30 + get(archive, local + 26, 2) + get(archive, local + 28, 2), size);
        found.push_back(m);
        at += 46 + name_length + get(archive, at + 30, 2) + get(archive, at + 32, 2);
    }
    return found;
}

} // namespace zip_builder

#endif

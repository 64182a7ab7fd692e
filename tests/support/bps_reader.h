// The suite's own BPS patches, written from the format's description alone and not from the
// library: numbers, a patch put together from its parts, and a reader that applies one to a
// source in memory. The library's patches must be what this reader takes, and what it makes.

#ifndef TOVRAK_TESTS_BPS_READER_H
#define TOVRAK_TESTS_BPS_READER_H

#include "reference_crc32.h"

#include <cstdint>
#include <optional>
#include <string>

namespace test_bps {

// A number: 7 bits a byte, least significant first, the last byte's top bit set, and each byte
// but the last one step more than its bits.
inline std::string number(std::uint64_t n)
{
    std::string out;
    for (;;) {
        const auto x = static_cast<char>(n & 0x7FU);
        n >>= 7U;
        if (n == 0) {
            out.push_back(static_cast<char>(x | '\x80'));
            return out;
        }
        out.push_back(x);
        n -= 1;
    }
}

inline std::uint32_t crc_of(const std::string& bytes)
{
    return reference_crc32::of(bytes);
}

inline std::string le32(std::uint32_t value)
{
    std::string out;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFU));
    }
    return out;
}

// A patch from its parts: the actions as they are, the checksums given, its own computed.
inline std::string patch(std::uint64_t source_size, std::uint64_t target_size, const std::string& metadata,
                         const std::string& actions, std::uint32_t source_crc, std::uint32_t target_crc)
{
    std::string out = "BPS1" + number(source_size) + number(target_size) + number(metadata.size()) + metadata +
                      actions + le32(source_crc) + le32(target_crc);
    return out + le32(crc_of(out));
}

// An action's first number.
inline std::string action(unsigned kind, std::uint64_t length)
{
    return number(((length - 1) << 2U) | kind);
}

// A copy's move of its offset by d.
inline std::string move(std::int64_t d)
{
    return number(d < 0 ? (static_cast<std::uint64_t>(-d) << 1U) | 1U : static_cast<std::uint64_t>(d) << 1U);
}

// The target that patch makes of source, or nothing when it is refused for any reason.
inline std::optional<std::string> apply(const std::string& patch, const std::string& source)
{
    if (patch.size() < 19 || patch.compare(0, 4, "BPS1") != 0) {
        return std::nullopt;
    }
    auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value |= std::uint32_t{static_cast<unsigned char>(patch[at + i])} << (8 * i);
        }
        return value;
    };
    const std::size_t end = patch.size() - 12;
    if (u32(patch.size() - 4) != crc_of(patch.substr(0, patch.size() - 4))) {
        return std::nullopt;
    }
    std::size_t at = 4;
    // Reads a number at at, before end: false when cut short or too long.
    auto read = [&](std::uint64_t* value) {
        *value = 0;
        std::uint64_t shift = 1;
        for (int i = 0; i < 10 && at < end; ++i) {
            const auto x = static_cast<unsigned char>(patch[at++]);
            *value += (x & 0x7FU) * shift;
            if ((x & 0x80U) != 0) {
                return true;
            }
            shift <<= 7U;
            *value += shift;
        }
        return false;
    };
    std::uint64_t source_size = 0;
    std::uint64_t target_size = 0;
    std::uint64_t metadata_size = 0;
    if (!read(&source_size) || !read(&target_size) || !read(&metadata_size) || source_size != source.size() ||
        u32(end) != crc_of(source) || metadata_size > end - at) {
        return std::nullopt;
    }
    at += metadata_size;
    std::string target;
    std::uint64_t source_offset = 0;
    std::uint64_t target_offset = 0;
    while (target.size() < target_size) {
        std::uint64_t code = 0;
        if (!read(&code) || (code >> 2U) + 1 > target_size - target.size()) {
            return std::nullopt;
        }
        const std::uint64_t length = (code >> 2U) + 1;
        const unsigned kind = code & 3U;
        if (kind == 0) {
            if (target.size() + length > source.size()) {
                return std::nullopt;
            }
            target += source.substr(target.size(), length);
        } else if (kind == 1) {
            if (length > end - at) {
                return std::nullopt;
            }
            target += patch.substr(at, length);
            at += length;
        } else {
            std::uint64_t d = 0;
            std::uint64_t& offset = kind == 2 ? source_offset : target_offset;
            if (!read(&d) || ((d & 1U) != 0 && (d >> 1U) > offset)) {
                return std::nullopt;
            }
            offset = (d & 1U) != 0 ? offset - (d >> 1U) : offset + (d >> 1U);
            if (kind == 2) {
                if (offset > source.size() || length > source.size() - offset) {
                    return std::nullopt;
                }
                target += source.substr(offset, length);
            } else {
                if (offset >= target.size()) {
                    return std::nullopt;
                }
                for (std::uint64_t i = 0; i < length; ++i) {
                    target.push_back(target[offset + i]);
                }
            }
            offset += length;
        }
    }
    if (u32(end + 4) != crc_of(target)) {
        return std::nullopt;
    }
    return target;
}

} // namespace test_bps

#endif

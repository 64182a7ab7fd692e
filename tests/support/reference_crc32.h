// The suite's own CRC-32, bit by bit from the polynomial as zlib defines it, so that fixtures
// and expectations never take their checksums from the library under test.

#ifndef TOVRAK_TESTS_REFERENCE_CRC32_H
#define TOVRAK_TESTS_REFERENCE_CRC32_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace reference_crc32 {

inline std::uint32_t of(const unsigned char* bytes, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xEDB88320U : crc >> 1U;
        }
    }
    return ~crc;
}

inline std::uint32_t of(const std::string& bytes)
{
    return of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace reference_crc32

#endif

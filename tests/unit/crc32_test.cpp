// Unit tests of the CRC-32's arithmetic without the bytes: of runs of zeros, and of two CRCs
// joined. The expected values are zlib's crc32() of the same bytes.

#include "crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::uint32_t crc_of(const std::string& text)
{
    return crc32(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

} // namespace

TEST(Crc32Zeros, IsTheCrcOfTheZerosReadOneByOne)
{
    struct row {
        std::string before;
        std::uint64_t zeros;
        std::uint32_t crc;
    };
    const row rows[] = {
        {"", 0, 0x00000000},
        {"", 1, 0xd202ef8d},
        {"", 15, 0xd7d303e7},
        {"", 4096, 0xc71c0011},
        {"", 1310720, 0x503ca034},
        {"", 8ULL << 30U, 0x41d912ff},
        {"tovrak", 0, 0x85b4afa0},
        {"tovrak", 1, 0x0451f8ca},
        {"tovrak", 15, 0x96dc5450},
        {"tovrak", 4096, 0x220e3d85},
        {"tovrak", 1310720, 0x7c5599e1},
        {"tovrak", 1000000000, 0x6b2e12c3},
    };
    for (const row& r : rows) {
        EXPECT_EQ(crc32_zeros(crc_of(r.before), r.zeros), r.crc) << '"' << r.before << "\" and " << r.zeros << " zeros";
    }
    // The same as reading them, on a length that no table above has.
    const std::string zeros(1000, '\0');
    EXPECT_EQ(crc32_zeros(crc_of("tovrak"), 1000), crc_of("tovrak" + zeros));
}

TEST(Crc32Combine, JoinsTwoCrcsByTheSecondsLength)
{
    EXPECT_EQ(crc32_combine(crc_of("12345"), crc_of("6789"), 4), 0xcbf43926U);
    EXPECT_EQ(crc32_combine(crc_of("123456789"), crc_of(""), 0), 0xcbf43926U);
    EXPECT_EQ(crc32_combine(crc_of(""), crc_of("123456789"), 9), 0xcbf43926U);
    const std::string a(3000, 'a');
    const std::string b(70000, 'b');
    EXPECT_EQ(crc32_combine(crc_of(a), crc_of(b), b.size()), crc_of(a + b));
}

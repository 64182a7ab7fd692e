// The CRC-32 of zlib, gzip and zip: reflected, polynomial 0xEDB88320, all ones in and out, so
// that "123456789" gives 0xCBF43926.
//
// A listing takes the CRC of every region, over a megabyte for a full image, so it is computed
// by the fastest method that the processor has, chosen once, at the first call: on x86-64 with
// PCLMULQDQ, carry-less multiplication, which folds 64 bytes a step into four 128-bit
// remainders, and with AVX-512 and VPCLMULQDQ too, the same on 512-bit vectors, 256 bytes a
// step; on arm64 with the CRC32 instructions of ARMv8, eight bytes an instruction; everywhere
// else, and for what is left over, slicing by eight, eight table look-ups for eight bytes. Every
// method gives the same result for the same bytes.

#ifndef TOVRAK_CRC32_H
#define TOVRAK_CRC32_H

#include <cstddef>
#include <cstdint>

enum class crc32_method { slicing_by_8, carry_less_multiply, wide_carry_less_multiply, armv8_crc32 };

// Returns the CRC-32 of the length bytes at data, going on from the CRC of the bytes before them,
// 0 at first.
std::uint32_t crc32(const unsigned char* data, std::size_t length, std::uint32_t crc = 0);

// Returns the CRC-32 of the bytes whose CRC is crc followed by count zero bytes, without reading
// them: a hole of a sparse file, of any length, in about 64 steps of arithmetic modulo the
// polynomial.
std::uint32_t crc32_zeros(std::uint32_t crc, std::uint64_t count);

// Returns the CRC-32 of A followed by B, from A's CRC, B's CRC and B's length.
std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

// Returns true when this processor can run the method; slicing by eight runs everywhere.
bool crc32_method_available(crc32_method method);

// Returns the method that crc32 uses: the fastest that this processor can run.
crc32_method crc32_best_method();

// Returns what crc32 returns, computed by the method, which must be available.
std::uint32_t crc32_by(crc32_method method, const unsigned char* data, std::size_t length, std::uint32_t crc = 0);

#endif

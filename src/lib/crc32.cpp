#include "crc32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOVRAK_CRC32_CARRY_LESS 1
#endif

#if defined(__aarch64__) && defined(__linux__) && defined(__GNUC__)
#include <arm_acle.h>
#include <sys/auxv.h>
#define TOVRAK_CRC32_ARMV8 1
#endif

// Each method updates the CRC's state: the CRC with all its bits inverted, as the register of the
// definition holds it between bytes.

namespace {

// Slicing by eight: table[0] is the byte-at-a-time table of the reflected polynomial, and
// table[j][b] is the CRC of byte b followed by j zero bytes, so that eight bytes take eight
// look-ups and no loop over their bits.
using crc_tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr crc_tables make_crc_tables()
{
    crc_tables table{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1U) ^ 0xEDB88320U : crc >> 1U;
        }
        table[0][b] = crc;
    }
    for (std::size_t j = 1; j < table.size(); ++j) {
        for (std::size_t b = 0; b < 256; ++b) {
            const std::uint32_t before = table[j - 1][b];
            table[j][b] = (before >> 8U) ^ table[0][before & 0xFFU];
        }
    }
    return table;
}

constexpr crc_tables crc_table = make_crc_tables();
static_assert(crc_table[0][1] == 0x77073096U, "the first entry of the standard table");

std::uint32_t update_slicing_by_8(std::uint32_t state, const unsigned char* data, std::size_t length)
{
    std::size_t i = 0;
    for (; length - i >= 8; i += 8) {
        const std::uint32_t low = state ^ (std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8U |
                                           std::uint32_t{data[i + 2]} << 16U | std::uint32_t{data[i + 3]} << 24U);
        state = crc_table[7][low & 0xFFU] ^ crc_table[6][(low >> 8U) & 0xFFU] ^ crc_table[5][(low >> 16U) & 0xFFU] ^
                crc_table[4][low >> 24U] ^ crc_table[3][data[i + 4]] ^ crc_table[2][data[i + 5]] ^
                crc_table[1][data[i + 6]] ^ crc_table[0][data[i + 7]];
    }
    for (; i < length; ++i) {
        state = (state >> 8U) ^ crc_table[0][(state ^ data[i]) & 0xFFU];
    }
    return state;
}

#ifdef TOVRAK_CRC32_CARRY_LESS

// Folding with carry-less multiplication. The bytes are taken 16 at a time as polynomials over
// GF(2) in the reflected order of the CRC; multiplying a 128-bit remainder's two halves by
// x^(n+32) mod P and x^(n-32) mod P (here bit-reflected and shifted left by one, as the reflected
// order needs) moves it n bits further along, where it is added (XOR) to the bytes there. Four
// remainders 512 bits apart run side by side, so that the multiplier is never kept waiting;
// they are folded into one, then 128 bits to 64, 64 to 32, and a Barrett reduction gives the
// 32-bit state. With 512-bit vectors each of four remainders is four of them, 2,048 bits apart.
// The last length % 16 bytes go to slicing by eight.
constexpr long long fold_2048_low = 0x11542778A;  // x^(2048+32) mod P, for a remainder's low half
constexpr long long fold_2048_high = 0x1322D1430; // x^(2048-32) mod P, for its high half
constexpr long long fold_512_low = 0x154442BD4;   // x^(512+32) mod P
constexpr long long fold_512_high = 0x1C6E41596;  // x^(512-32) mod P
constexpr long long fold_128_low = 0x1751997D0;   // x^(128+32) mod P
constexpr long long fold_128_high = 0x0CCAA009E;  // x^(128-32) mod P, also 128 bits to 96
constexpr long long fold_64_to_32 = 0x163CD6124;  // x^64 mod P
constexpr long long polynomial = 0x1DB710641;     // P, reflected, with its x^32 term
constexpr long long barrett_mu = 0x1F7011641;     // floor(x^64 / P), reflected

__attribute__((target("pclmul,sse4.1"))) __m128i load_16(const unsigned char* p)
{
    __m128i value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Moves the remainder on by the distance of the constants and adds next to it.
__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i remainder, __m128i constants, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(remainder, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(remainder, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Goes on from four remainders of the 64 bytes before data, which hold the state, to the state
// after the length bytes at data.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t finish_carry_less(__m128i x0, __m128i x1, __m128i x2, __m128i x3,
                                                                         const unsigned char* data, std::size_t length)
{
    const __m128i by_512 = _mm_set_epi64x(fold_512_high, fold_512_low);
    for (; length >= 64; data += 64, length -= 64) {
        x0 = fold(x0, by_512, load_16(data));
        x1 = fold(x1, by_512, load_16(data + 16));
        x2 = fold(x2, by_512, load_16(data + 32));
        x3 = fold(x3, by_512, load_16(data + 48));
    }
    const __m128i by_128 = _mm_set_epi64x(fold_128_high, fold_128_low);
    x0 = fold(x0, by_128, x1);
    x0 = fold(x0, by_128, x2);
    x0 = fold(x0, by_128, x3);
    for (; length >= 16; data += 16, length -= 16) {
        x0 = fold(x0, by_128, load_16(data));
    }

    // 128 bits to 96: the low half times x^(128-32) mod P, added to the high half.
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, by_128, 0x10));
    // 96 bits to 64: the low 32 bits times x^64 mod P, added to the rest.
    const __m128i low_32 = _mm_set_epi32(0, 0, 0, -1);
    const __m128i by_64 = _mm_set_epi64x(0, fold_64_to_32);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low_32), by_64, 0x00));
    // 64 bits to 32, by Barrett: the quotient estimated with mu, then times P taken off.
    const __m128i barrett = _mm_set_epi64x(barrett_mu, polynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low_32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low_32), barrett, 0x00);
    const auto state = static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
    return update_slicing_by_8(state, data, length);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t update_carry_less(std::uint32_t state, const unsigned char* data,
                                                                         std::size_t length)
{
    if (length < 64) {
        return update_slicing_by_8(state, data, length);
    }
    const __m128i x0 = _mm_xor_si128(load_16(data), _mm_cvtsi32_si128(static_cast<int>(state)));
    return finish_carry_less(x0, load_16(data + 16), load_16(data + 32), load_16(data + 48), data + 64, length - 64);
}

// Asked of the processor once: on a virtual machine each question can cost a trip to the host.
bool has_carry_less_multiply()
{
    static const bool has = [] {
        // Made ready by the C runtime's start-up too, but not always before every static object.
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
}

// The same with 512-bit vectors, VPCLMULQDQ multiplying four pairs of halves at once: four
// vectors of four remainders, 256 bytes a step, folded into one vector and handed on as four
// remainders. Needs at least 256 bytes.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) __m512i load_64(const unsigned char* p)
{
    __m512i value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) __m512i fold_wide(__m512i remainders, __m512i constants,
                                                                              __m512i next)
{
    const __m512i low = _mm512_clmulepi64_epi128(remainders, constants, 0x00);
    const __m512i high = _mm512_clmulepi64_epi128(remainders, constants, 0x11);
    return _mm512_ternarylogic_epi64(low, high, next, 0x96); // low ^ high ^ next
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) std::uint32_t
update_wide_carry_less(std::uint32_t state, const unsigned char* data, std::size_t length)
{
    if (length < 256) {
        return update_carry_less(state, data, length);
    }
    const __m512i first_state = _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(state));
    __m512i z0 = _mm512_xor_si512(load_64(data), first_state);
    __m512i z1 = load_64(data + 64);
    __m512i z2 = load_64(data + 128);
    __m512i z3 = load_64(data + 192);
    data += 256;
    length -= 256;
    const __m512i by_2048 = _mm512_set_epi64(fold_2048_high, fold_2048_low, fold_2048_high, fold_2048_low,
                                             fold_2048_high, fold_2048_low, fold_2048_high, fold_2048_low);
    for (; length >= 256; data += 256, length -= 256) {
        z0 = fold_wide(z0, by_2048, load_64(data));
        z1 = fold_wide(z1, by_2048, load_64(data + 64));
        z2 = fold_wide(z2, by_2048, load_64(data + 128));
        z3 = fold_wide(z3, by_2048, load_64(data + 192));
    }
    const __m512i by_512 = _mm512_set_epi64(fold_512_high, fold_512_low, fold_512_high, fold_512_low, fold_512_high,
                                            fold_512_low, fold_512_high, fold_512_low);
    z0 = fold_wide(z0, by_512, z1);
    z0 = fold_wide(z0, by_512, z2);
    z0 = fold_wide(z0, by_512, z3);
    // The vector's four remainders, in the order of the bytes they stand for.
    __m128i x[4];
    std::memcpy(x, &z0, sizeof z0);
    return finish_carry_less(x[0], x[1], x[2], x[3], data, length);
}

bool has_wide_carry_less_multiply()
{
    // The processor's feature bits, and whether the system saves the 512-bit registers, which
    // the C runtime asks of it before it reports AVX-512 at all.
    static const bool has =
        has_carry_less_multiply() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return has;
}

#endif

#ifdef TOVRAK_CRC32_ARMV8

// The CRC32X instruction takes eight bytes as a number whose first byte is least significant,
// as the reflected order reads them.
__attribute__((target("+crc"))) std::uint32_t update_armv8(std::uint32_t state, const unsigned char* data,
                                                           std::size_t length)
{
    for (; length >= 8; data += 8, length -= 8) {
        std::uint64_t value = 0;
        for (std::size_t i = 8; i > 0; --i) {
            value = value << 8U | data[i - 1];
        }
        state = __crc32d(state, value);
    }
    for (; length > 0; ++data, --length) {
        state = __crc32b(state, *data);
    }
    return state;
}

bool has_armv8_crc32()
{
    static const bool has = (getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;
    return has;
}

#endif

using update_function = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);

bool always()
{
    return true;
}

// Every method that this build has, fastest first: the first that the processor can run is the
// one that crc32 uses. Slicing by eight, last, runs everywhere.
struct method_entry {
    crc32_method method;
    bool (*available)();
    update_function update;
};
constexpr method_entry methods[] = {
#ifdef TOVRAK_CRC32_CARRY_LESS
    {crc32_method::wide_carry_less_multiply, has_wide_carry_less_multiply, update_wide_carry_less},
    {crc32_method::carry_less_multiply, has_carry_less_multiply, update_carry_less},
#endif
#ifdef TOVRAK_CRC32_ARMV8
    {crc32_method::armv8_crc32, has_armv8_crc32, update_armv8},
#endif
    {crc32_method::slicing_by_8, always, update_slicing_by_8},
};

// The method's update, or nullptr where this build or this processor cannot run it.
update_function update_of(crc32_method method)
{
    for (const method_entry& entry : methods) {
        if (entry.method == method) {
            return entry.available() ? entry.update : nullptr;
        }
    }
    return nullptr;
}

// The first method of the table that the processor can run.
const method_entry& best_entry()
{
    for (const method_entry& entry : methods) {
        if (entry.available()) {
            return entry;
        }
    }
    return methods[std::size(methods) - 1];
}

// Chosen at the first call, once: what the processor has does not change while the program runs.
update_function best_update()
{
    static const update_function best = best_entry().update;
    return best;
}

// Polynomials modulo P, in the CRC's reflected order: the bit of x^0 is the top bit (0x80000000),
// that of x^31 the lowest. Returns a times b modulo P.
std::uint32_t multiply_modulo(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t product = 0;
    for (std::uint32_t bit = 0x80000000U; bit != 0; bit >>= 1U) {
        if ((a & bit) != 0) {
            product ^= b;
        }
        // b times x.
        b = (b & 1U) != 0 ? (b >> 1U) ^ 0xEDB88320U : b >> 1U;
    }
    return product;
}

// Returns x^(8 count) modulo P: what count bytes of zeros multiply the CRC's register by. By
// squaring, from x^8: one step for each bit of count.
std::uint32_t zero_bytes_factor(std::uint64_t count)
{
    std::uint32_t factor = 0x80000000U;      // 1
    std::uint32_t power = 0x80000000U >> 8U; // x^8
    for (; count != 0; count >>= 1U) {
        if ((count & 1U) != 0) {
            factor = multiply_modulo(factor, power);
        }
        power = multiply_modulo(power, power);
    }
    return factor;
}

} // namespace

std::uint32_t crc32_zeros(std::uint32_t crc, std::uint64_t count)
{
    // Zero bytes only shift the register, here held inverted, as crc32 holds it.
    return ~multiply_modulo(zero_bytes_factor(count), ~crc);
}

std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b)
{
    // The CRC is linear but for its start and end, which cancel here: A's CRC moved along by
    // B's length, plus B's own CRC.
    return multiply_modulo(zero_bytes_factor(length_b), crc_a) ^ crc_b;
}

bool crc32_method_available(crc32_method method)
{
    return update_of(method) != nullptr;
}

crc32_method crc32_best_method()
{
    return best_entry().method;
}

std::uint32_t crc32(const unsigned char* data, std::size_t length, std::uint32_t crc)
{
    return ~best_update()(~crc, data, length);
}

std::uint32_t crc32_by(crc32_method method, const unsigned char* data, std::size_t length, std::uint32_t crc)
{
    return ~update_of(method)(~crc, data, length);
}

// crc32_check: the CRC-32 by every method that this processor can run, against zlib's check
// values and against the definition, a bit at a time, at every length up to 4 KiB from every
// alignment of 16 bytes; and on x86-64 the methods found and the one chosen against what the
// processor's CPUID says it has. A plain program, so that a cross build runs it under its emulator too.
// Prints the methods it checked and the one chosen; exits 1 at the first mismatches.

#include "crc32.h"
#include "image_builder.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct method_name {
    crc32_method method;
    const char* name;
};

const method_name methods[] = {
    {crc32_method::slicing_by_8, "slicing_by_8"},
    {crc32_method::carry_less_multiply, "carry_less_multiply"},
    {crc32_method::wide_carry_less_multiply, "wide_carry_less_multiply"},
    {crc32_method::armv8_crc32, "armv8_crc32"},
};

int failures = 0;

void check(bool condition, const std::string& what)
{
    if (!condition && ++failures <= 10) {
        std::printf("FAIL: %s\n", what.c_str());
    }
}

// The state after one more byte, a bit at a time, as the definition reads.
std::uint32_t bitwise_step(std::uint32_t state, unsigned char byte)
{
    state ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        state = (state & 1U) != 0 ? (state >> 1U) ^ 0xEDB88320U : state >> 1U;
    }
    return state;
}

void check_method(const method_name& m)
{
    struct row {
        std::string bytes;
        std::uint32_t crc;
    };
    const row rows[] = {
        {"", 0x00000000U},
        {"a", 0xE8B7BE43U},
        {"123456789", 0xCBF43926U},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339U},
        {std::string(4, '\xFF'), 0xFFFFFFFFU},
        // Long enough for the folding of 64 and of 256 bytes a step.
        {std::string(64, '\0'), 0x758D6336U},
        {std::string(1000, 'a'), 0x9A38DA03U},
    };
    for (const row& r : rows) {
        const auto* data = reinterpret_cast<const unsigned char*>(r.bytes.data());
        check(crc32_by(m.method, data, r.bytes.size()) == r.crc,
              std::string(m.name) + ": the check value of " + std::to_string(r.bytes.size()) + " bytes");
    }

    std::vector<unsigned char> bytes(4096 + 16);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = image_builder::pattern_byte(i);
    }
    for (std::size_t start = 0; start < 16; ++start) {
        std::uint32_t state = 0xFFFFFFFFU; // the definition's, after the first length bytes
        for (std::size_t length = 0; start + length <= bytes.size(); ++length) {
            check(crc32_by(m.method, bytes.data() + start, length) == ~state,
                  std::string(m.name) + ": " + std::to_string(length) + " bytes from " + std::to_string(start));
            if (start + length < bytes.size()) {
                state = bitwise_step(state, bytes[start + length]);
            }
        }
    }
    // Going on from the CRC of the bytes before gives the CRC of the whole, at every split.
    const std::uint32_t whole = crc32_by(m.method, bytes.data(), 4096);
    for (const std::size_t split : {1U, 63U, 64U, 65U, 255U, 256U, 300U, 4095U}) {
        check(crc32_by(m.method, bytes.data() + split, 4096 - split, crc32_by(m.method, bytes.data(), split)) == whole,
              std::string(m.name) + ": going on after " + std::to_string(split) + " bytes");
    }
}

#if defined(__x86_64__)
// What the processor itself says it has, by CPUID, as an emulator answers it for the model it
// plays (where /proc/cpuinfo would describe the machine underneath): PCLMULQDQ and SSE4.1, and
// AVX-512 Foundation and VPCLMULQDQ with the system saving the 512-bit state.
struct x86_features {
    bool carry_less_multiply;
    bool wide_carry_less_multiply;
};

x86_features x86_cpuid_features()
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return {false, false};
    }
    const bool pclmulqdq = (ecx & (1U << 1U)) != 0;
    const bool sse4_1 = (ecx & (1U << 19U)) != 0;
    const bool osxsave = (ecx & (1U << 27U)) != 0;
    // XCR0: the SSE, AVX, opmask and both halves of the ZMM state, all saved by the system.
    bool zmm_state = false;
    if (osxsave) {
        unsigned low = 0;
        unsigned high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        zmm_state = (low & 0xE6U) == 0xE6U;
    }
    bool avx512f = false;
    bool vpclmulqdq = false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        avx512f = (ebx & (1U << 16U)) != 0;
        vpclmulqdq = (ecx & (1U << 10U)) != 0;
    }
    const bool narrow = pclmulqdq && sse4_1;
    return {narrow, narrow && avx512f && vpclmulqdq && zmm_state};
}
#endif

} // namespace

int main()
{
    std::string checked;
    for (const method_name& m : methods) {
        if (crc32_method_available(m.method)) {
            check_method(m);
            checked += std::string(checked.empty() ? "" : " ") + m.name;
        }
    }
    check(crc32_method_available(crc32_method::slicing_by_8), "slicing by eight runs everywhere");
    check(crc32(reinterpret_cast<const unsigned char*>("123456789"), 9) == 0xCBF43926U, "crc32 itself");

#if defined(__x86_64__)
    // The fastest method that the processor reports to have is the one chosen.
    const x86_features has = x86_cpuid_features();
    check(crc32_method_available(crc32_method::carry_less_multiply) == has.carry_less_multiply,
          "PCLMULQDQ as CPUID says");
    check(crc32_method_available(crc32_method::wide_carry_less_multiply) == has.wide_carry_less_multiply,
          "AVX-512 and VPCLMULQDQ as CPUID says");
    check(crc32_best_method() == (has.wide_carry_less_multiply ? crc32_method::wide_carry_less_multiply
                                  : has.carry_less_multiply    ? crc32_method::carry_less_multiply
                                                               : crc32_method::slicing_by_8),
          "the fastest method is the one chosen");
#endif

    const char* chosen = "none";
    for (const method_name& m : methods) {
        if (m.method == crc32_best_method()) {
            chosen = m.name;
        }
    }
    std::printf("checked: %s\nchosen: %s\n", checked.c_str(), chosen);
    if (failures > 0) {
        std::printf("%d mismatches\n", failures);
        return 1;
    }
    return 0;
}

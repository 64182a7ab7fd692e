// crc32_check: the CRC-32 by every method that this processor can run, against zlib's check
// values and against the definition, a bit at a time, at every length up to 4 KiB from every
// alignment of 16 bytes; and, where /proc/cpuinfo tells what an x86-64 processor has, the method
// chosen against it. A plain program, so that a cross build runs it under its emulator too.
// Prints the methods it checked and the one chosen; exits 1 at the first mismatches.

#include "crc32.h"
#include "image_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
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
// The x86-64 processor's feature flags, from /proc/cpuinfo, or nothing.
std::string x86_flags()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags", 0) == 0) {
            return " " + line.substr(line.find(':') + 1) + " ";
        }
    }
    return std::string();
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
    if (const std::string flags = x86_flags(); !flags.empty()) {
        const auto has = [&flags](const char* flag) {
            return flags.find(" " + std::string(flag) + " ") != std::string::npos;
        };
        const bool narrow = has("pclmulqdq") && has("sse4_1");
        const bool wide = narrow && has("avx512f") && has("vpclmulqdq");
        check(crc32_method_available(crc32_method::carry_less_multiply) == narrow, "PCLMULQDQ as /proc/cpuinfo says");
        check(crc32_method_available(crc32_method::wide_carry_less_multiply) == wide,
              "AVX-512 and VPCLMULQDQ as /proc/cpuinfo says");
        check(crc32_best_method() == (wide     ? crc32_method::wide_carry_less_multiply
                                      : narrow ? crc32_method::carry_less_multiply
                                               : crc32_method::slicing_by_8),
              "the fastest method is the one chosen");
    }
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

// CRC-32 throughput: each method of the library that this processor can run, and zlib's crc32,
// on the same buffer of 1,310,720 bytes, the size of a full image, of patterned bytes. Each is
// timed as the best of five runs of enough passes to last about 0.2 s, and must agree with
// zlib's CRC. Prints one line per method in GB/s (10^9 bytes a second), then the best method
// against zlib. Built by bench/run.sh with the library's sources and -lz.

#include "crc32.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr std::size_t buffer_size = 1310720;

// Returns the best bytes per second of five timings of the function over the buffer, storing the
// CRC it gave in *crc.
double throughput(const std::function<std::uint32_t()>& crc_of_buffer, std::uint32_t* crc)
{
    using clock = std::chrono::steady_clock;
    // About 0.2 s a timing: passes grow until one timing takes that long.
    std::size_t passes = 1;
    for (;;) {
        const clock::time_point begin = clock::now();
        for (std::size_t i = 0; i < passes; ++i) {
            *crc = crc_of_buffer();
        }
        if (std::chrono::duration<double>(clock::now() - begin).count() > 0.2) {
            break;
        }
        passes *= 2;
    }
    double best = 0;
    for (int timing = 0; timing < 5; ++timing) {
        const clock::time_point begin = clock::now();
        for (std::size_t i = 0; i < passes; ++i) {
            *crc = crc_of_buffer();
        }
        const double seconds = std::chrono::duration<double>(clock::now() - begin).count();
        best = std::max(best, static_cast<double>(passes * buffer_size) / seconds);
    }
    return best;
}

} // namespace

int main()
{
    std::vector<unsigned char> buffer(buffer_size);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = static_cast<unsigned char>((i * 2654435761U) >> 24U);
    }
    std::uint32_t zlib_crc = 0;
    const double zlib_speed = throughput(
        [&buffer] { return static_cast<std::uint32_t>(::crc32(0, buffer.data(), static_cast<uInt>(buffer.size()))); },
        &zlib_crc);
    std::printf("crc32 of %zu bytes, zlib %s: %.2f GB/s\n", buffer.size(), zlibVersion(), zlib_speed / 1e9);

    struct method_name {
        crc32_method method;
        const char* name;
    };
    const method_name methods[] = {{crc32_method::slicing_by_8, "slicing by eight"},
                                   {crc32_method::carry_less_multiply, "carry-less multiplication"},
                                   {crc32_method::wide_carry_less_multiply, "carry-less multiplication, 512 bits"},
                                   {crc32_method::armv8_crc32, "ARMv8 CRC32"}};
    int status = 0;
    for (const method_name& m : methods) {
        if (!crc32_method_available(m.method)) {
            std::printf("crc32 of %zu bytes, %s: not on this processor\n", buffer.size(), m.name);
            continue;
        }
        std::uint32_t crc = 0;
        const double speed =
            throughput([&buffer, &m] { return crc32_by(m.method, buffer.data(), buffer.size()); }, &crc);
        std::printf("crc32 of %zu bytes, %s%s: %.2f GB/s, %.2f times zlib's\n", buffer.size(), m.name,
                    m.method == crc32_best_method() ? " (the one chosen)" : "", speed / 1e9, speed / zlib_speed);
        if (crc != zlib_crc) {
            std::printf("  but its CRC, %08x, is not zlib's, %08x\n", static_cast<unsigned>(crc),
                        static_cast<unsigned>(zlib_crc));
            status = 1;
        }
    }
    return status;
}

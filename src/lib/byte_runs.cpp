/*
 * Walks two equally long buffers in step; calling the two functions in turn, each from where the
 * other stopped, yields the alternating equal and differing runs.
 */
#include "byte_runs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

std::uint64_t skip_same(const unsigned char* a, const unsigned char* b, std::uint64_t i, std::uint64_t n)
{
    for (const std::uint64_t step : {std::uint64_t{65536}, std::uint64_t{4096}, std::uint64_t{64}}) {
        // Needs i <= n, since the unsigned n - i would wrap; a differing block falls to the next
        // smaller step.
        while (n - i >= step && std::memcmp(a + i, b + i, static_cast<std::size_t>(step)) == 0) {
            i += step;
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

std::uint64_t skip_different(const unsigned char* a, const unsigned char* b, std::uint64_t i, std::uint64_t n)
{
    while (i < n && a[i] != b[i]) {
        ++i;
    }
    return i;
}

// Bytes that look random, the same for the same seed: literals that no patch can copy from
// anywhere, for the tests of patches.

#ifndef TOVRAK_TESTS_RANDOM_BYTES_H
#define TOVRAK_TESTS_RANDOM_BYTES_H

#include <cstddef>
#include <random>
#include <string>

inline std::string random_bytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xFFU);
    }
    return bytes;
}

#endif

// Where two strings of bytes side by side agree and where they differ: the step that a
// comparison's runs and a patch's copies are both found by.

#ifndef TOVRAK_BYTE_RUNS_H
#define TOVRAK_BYTE_RUNS_H

#include <cstdint>

// Returns the first offset from i up to n where a and b differ, or n: whole blocks are compared
// by memcmp first, as most of two related images is the same.
std::uint64_t skip_same(const unsigned char* a, const unsigned char* b, std::uint64_t i, std::uint64_t n);

// Returns the first offset from i up to n where a and b are the same, or n.
std::uint64_t skip_different(const unsigned char* a, const unsigned char* b, std::uint64_t i, std::uint64_t n);

#endif

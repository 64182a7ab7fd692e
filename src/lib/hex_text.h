// Numbers as the programs and the page write them in hex: lower-case digits, padded with zeros
// to a least count of them. One small formatter, so that no part of the library needs printf's.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Returns value in lower-case hex digits, with zeros before them up to at least digits of them
// ("0000c800" for 0xc800 and 8; "1a" for 0x1a and 0). Never fails but for memory.
std::string hex_text(std::uint64_t value, std::size_t digits);

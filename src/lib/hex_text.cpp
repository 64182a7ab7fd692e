/*
 * Fills a buffer with hex digits from its end backwards, then copies them behind the padding.
 */
#include "hex_text.h"

std::string hex_text(std::uint64_t value, std::size_t digits)
{
    constexpr const char* hex_digits = "0123456789abcdef";
    // Sixteen digits hold any 64-bit value.
    char text[16];
    std::size_t count = 0;
    // The body runs once even for 0, giving "0".
    do {
        text[sizeof text - 1 - count] = hex_digits[value & 0xFU];
        value >>= 4U;
        ++count;
    } while (value != 0);
    std::string out;
    // Without this test, digits - count would wrap around.
    if (digits > count) {
        out.assign(digits - count, '0');
    }
    out.append(text + sizeof text - count, count);
    return out;
}

#include "disk_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Static storage begins as zeros, which load_image relies on for the tail that a short file does
// not fill.
unsigned char disk_image[image_size];

std::int32_t read_be32(const unsigned char* p)
{
    // Widened to 64 bits before shifting, since a first byte of 0x80 or more would overflow a
    // 32-bit int. Bytes FF FF FF FE give 4294967294, less 2^32 is -2.
    const std::int64_t value = std::int64_t{p[0]} << 24U | std::int64_t{p[1]} << 16U | std::int64_t{p[2]} << 8U | p[3];
    // Two's complement by arithmetic, not by a conversion whose result C++17 leaves to the
    // compiler: the sign bit counts -2^31 rather than 2^31, and the result always fits.
    return static_cast<std::int32_t>(value - ((value & 0x80000000) << 1U));
}

void write_be32(unsigned char* p, std::int32_t value)
{
    // Conversion to unsigned is modulo 2^32, so -2 becomes 0xFFFFFFFE and the shifts below bring
    // in zeros, not copies of the sign.
    const auto bits = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(bits >> 24U);
    p[1] = static_cast<unsigned char>(bits >> 16U);
    p[2] = static_cast<unsigned char>(bits >> 8U);
    p[3] = static_cast<unsigned char>(bits);
}

bool load_image(std::FILE* stream, std::size_t* loaded)
{
    // A short file leaves the rest of the buffer zero; only the stream's error flag tells a read
    // that failed from one that met the end of the file.
    const std::size_t count = std::fread(disk_image, 1, image_size, stream);
    // The count is stored even when the read failed, so the return value must be checked too.
    if (loaded != nullptr) {
        *loaded = count;
    }
    return std::ferror(stream) == 0;
}

region region_bounds(std::size_t k)
{
    // Region 254 takes its end from entry 255, at 0x2FFC, the last four bytes before the main
    // region; a higher k would read past the table.
    const unsigned char* entry = disk_image + region_table_offset + k * region_table_entry_size;
    return region{k, read_be32(entry), read_be32(entry + region_table_entry_size)};
}

region_state classify_region(std::int32_t start, std::int32_t end)
{
    if (end == start) {
        return region_state::empty;
    }
    if (end > start) {
        return region_state::valid;
    }
    return region_state::end_of_table;
}

bool next_valid_region(std::size_t from, region* found)
{
    for (std::size_t k = from; k < region_count; ++k) {
        const region r = region_bounds(k);
        switch (classify_region(r.start, r.end)) {
        // This break leaves only the switch, so the walk goes on to the next region.
        case region_state::empty:
            break;
        case region_state::valid:
            *found = r;
            return true;
        case region_state::end_of_table:
            return false;
        }
    }
    return false;
}

bool find_region_extent(const region& r, region_extent* extent)
{
    // Widen before comparing: end - start can exceed what 32 bits hold.
    const std::int64_t start = r.start;
    const std::int64_t end = r.end;
    // With start at least 0 and end above it, both casts below keep their values. An end of
    // exactly 0x140000 is accepted, 0x140001 is not.
    if (start < 0 || end > static_cast<std::int64_t>(image_size) || end <= start) {
        return false;
    }
    extent->offset = static_cast<std::size_t>(start);
    extent->length = static_cast<std::size_t>(end - start);
    return true;
}

// The number is below 256, so the text always fits and the count need not be read.
region_number_text region_number(std::size_t k)
{
    region_number_text text{};
    static_cast<void>(std::snprintf(text.data(), text.size(), "%02x", static_cast<unsigned>(k & 0xFFU)));
    return text;
}

region_file_name_text region_file_name(std::size_t k)
{
    region_file_name_text name{};
    static_cast<void>(std::snprintf(name.data(), name.size(), "%02x.bin", static_cast<unsigned>(k & 0xFFU)));
    return name;
}

namespace {

// Returns how many bytes the UTF-8 character at text[at] takes, or 0 when the bytes there are
// not one: a lead byte and the continuation bytes that the Unicode standard allows after it.
std::size_t utf8_length(const std::string& text, std::size_t at)
{
    const auto byte = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U; };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80; // the range of the byte after the lead; the later ones are 0x80 to 0xbf
    unsigned high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;   // no overlong form
        high = lead == 0xED ? 0x9F : high; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;   // no overlong form
        high = lead == 0xF4 ? 0x8F : high; // nothing past U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned next = byte(at + i);
        if (next < (i == 1 ? low : 0x80U) || next > (i == 1 ? high : 0xBFU)) {
            return 0;
        }
    }
    return length;
}

void put_escaped_byte(std::string& shown, unsigned char c)
{
    constexpr char digits[] = "0123456789abcdef";
    switch (c) {
    case '\n':
        shown += "\\n";
        return;
    case '\t':
        shown += "\\t";
        return;
    case '\r':
        shown += "\\r";
        return;
    default:
        break;
    }
    shown += "\\x";
    shown += digits[c >> 4U];
    shown += digits[c & 0xFU];
}

} // namespace

std::string shown_name(const std::string& name)
{
    std::string shown;
    shown.reserve(name.size());
    std::size_t at = 0;
    while (at < name.size()) {
        const auto c = static_cast<unsigned char>(name[at]);
        const std::size_t length = utf8_length(name, at);
        if (length == 0) {
            // A byte that is no character of UTF-8: itself, but for those that would be C1.
            if (c >= 0x80 && c <= 0x9F) {
                put_escaped_byte(shown, c);
            } else {
                shown += name[at];
            }
            ++at;
            continue;
        }
        // C0 and DEL are one byte; C1 is 0xc2 and then 0x80 to 0x9f.
        const bool control =
            c < 0x20 || c == 0x7F || (length == 2 && c == 0xC2 && static_cast<unsigned char>(name[at + 1]) <= 0x9F);
        for (std::size_t i = 0; i < length; ++i) {
            if (control) {
                put_escaped_byte(shown, static_cast<unsigned char>(name[at + i]));
            } else {
                shown += name[at + i];
            }
        }
        at += length;
    }
    return shown;
}

/*
 * Turns raw bytes into what a viewer shows: dump lines, search hits, the holder of a byte and its
 * numeric readings. Dumps are addressed by line index, so dump_lines clamps a range to the image
 * and dump_lines_of formats just the lines asked for, one dump_line at a time. Typed text becomes
 * a byte pattern in search_bytes, which find_in_image then looks for, wrapping round once. Nothing
 * is kept between calls: each result depends on the arguments and constant tables alone.
 */
#include "byte_view.h"

#include "disk_image.h"
#include "hex_text.h"
#include "listing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

std::size_t dump_line_count(std::size_t start, std::size_t end)
{
    // An end before start counts as empty, which still has its closing line. 17 bytes give (17 +
    // 15) / 16 + 1 = 3 lines.
    const std::size_t length = end > start ? end - start : 0;
    return (length + dump_line_bytes - 1) / dump_line_bytes + 1;
}

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

} // namespace

std::string dump_line(std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    // Starting from blanks keeps the text column in place when count is below 16: the missing
    // bytes' digits just stay spaces.
    std::string row(dump_text_column(0), ' ');
    // A larger count would write hex digits into the text column and past the row's end.
    count = std::min(count, dump_line_bytes);
    for (std::size_t j = 0; j < count; ++j) {
        row[dump_hex_column(j)] = hex_digits[bytes[j] >> 4U];
        row[dump_hex_column(j) + 1] = hex_digits[bytes[j] & 0xFU];
    }
    row[dump_text_column(0) - 1] = '|';
    for (std::size_t j = 0; j < count; ++j) {
        const unsigned char c = bytes[j];
        row.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.');
    }
    row.push_back('|');
    // Offsets past 32 bits push the rest of the line along, as a hex dump's do.
    return hex_text(offset, 8) + row.substr(8);
}

std::string dump_lines_of(std::uint64_t offset, const unsigned char* bytes, std::size_t length, std::size_t first,
                          std::size_t count)
{
    const std::size_t lines = dump_line_count(0, length);
    std::string text;
    // Comparing line - first with count, not line with first + count, keeps a huge count from
    // overflowing.
    for (std::size_t line = first; line < lines && line - first < count; ++line) {
        const std::size_t at = line * dump_line_bytes;
        if (at >= length) {
            const std::uint64_t end = offset + length;
            text += hex_text(end, 8);
            text.push_back('\n');
            break;
        }
        text += dump_line(offset + at, bytes + at, std::min(dump_line_bytes, length - at));
        text.push_back('\n');
    }
    return text;
}

std::string dump_lines(image_view image, std::size_t start, std::size_t end, std::size_t first, std::size_t count)
{
    // end is clamped before start, so end - start cannot wrap; a start past the end leaves only
    // the closing line.
    end = std::min(end, image_size);
    start = std::min(start, end);
    return dump_lines_of(start, image.bytes + start, end - start, first, count);
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

namespace {

// The bytes that text spells as pairs of hex digits, or nothing when it is not such pairs.
std::vector<unsigned char> hex_pairs(const std::string& text)
{
    std::vector<unsigned char> pairs;
    // The first digit of an unfinished pair, or -1 between pairs.
    int high = -1;
    for (const char c : text) {
        if (c == ' ') {
            // A space may stand between pairs, never inside one.
            if (high >= 0) {
                return {};
            }
            continue;
        }
        const int value = hex_value(c);
        if (value < 0) {
            return {};
        }
        if (high < 0) {
            high = value;
        } else {
            pairs.push_back(static_cast<unsigned char>(high * 16 + value));
            high = -1;
        }
    }
    // A digit left without its partner rejects the whole text, so "dea" spells nothing.
    return high < 0 ? pairs : std::vector<unsigned char>{};
}

} // namespace

bool spells_hex_pairs(const std::string& text)
{
    // An empty result stands for "not pairs", so empty text and text of spaces alone give false
    // too.
    return !hex_pairs(text).empty();
}

std::vector<unsigned char> search_bytes(const std::string& text)
{
    std::vector<unsigned char> pairs = hex_pairs(text);
    if (!pairs.empty()) {
        return pairs;
    }
    return std::vector<unsigned char>(text.begin(), text.end());
}

namespace {

// Horspool's search: the first place in [begin, end) where pattern begins, or end. After a
// mismatch it moves on by how far the window's last byte lies from the pattern's end, as skip
// holds it.
const unsigned char* search(const unsigned char* begin, const unsigned char* end,
                            const std::vector<unsigned char>& pattern, const std::array<std::size_t, 256>& skip)
{
    const std::size_t m = pattern.size();
    // The pattern must not be empty, as at[m - 1] is read. Each skip lies between 1 and m, so the
    // loop always advances and at never passes end.
    for (const unsigned char* at = begin; static_cast<std::size_t>(end - at) >= m; at += skip[at[m - 1]]) {
        if (at[m - 1] == pattern[m - 1] && std::memcmp(at, pattern.data(), m - 1) == 0) {
            return at;
        }
    }
    return end;
}

} // namespace

std::size_t find_in_image(image_view image, const std::vector<unsigned char>& pattern, std::size_t from)
{
    if (pattern.empty() || pattern.size() > image_size) {
        return image_size;
    }
    std::array<std::size_t, 256> skip{};
    // A byte that the pattern lacks lets the window move by its full length.
    skip.fill(pattern.size());
    // The last pattern byte is left out, as its skip would be 0 and the search would stand still.
    // Later places overwrite earlier ones, keeping the smallest move: for "abab", 'a' gets 1, 'b'
    // gets 2 and other bytes 4.
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        skip[pattern[i]] = pattern.size() - 1 - i;
    }
    const unsigned char* const begin = image.bytes;
    const unsigned char* const end = image.bytes + image_size;
    // A from past the image becomes its end, where the first search fails at once and the wrapped
    // one covers everything.
    const unsigned char* const at = begin + std::min(from, image_size);
    const unsigned char* found = search(at, end, pattern, skip);
    if (found == end) {
        // Round once: from the start, as far as a match could begin before from.
        const unsigned char* const wrap_end =
            begin + std::min(image_size, static_cast<std::size_t>(at - begin) + pattern.size() - 1);
        // With from at 100 and a 4-byte pattern, wrap_end is 103, so the last start tried is 99. A
        // miss here returns wrap_end, not end.
        found = search(begin, wrap_end, pattern, skip);
        if (found == wrap_end) {
            return image_size;
        }
    }
    return static_cast<std::size_t>(found - begin);
}

byte_holder holder_of(const image_listing& listing, const std::vector<byte_run>& loose, std::size_t offset)
{
    // Everything that holds bytes, in the order in which it claims them.
    std::vector<byte_holder> holders;
    for (const held_extent& part : listing_extents(listing)) {
        holders.push_back({part.holder, part.number, part.extent.offset, part.extent.offset + part.extent.length});
    }
    for (const byte_run& run : loose) {
        holders.push_back({holder_kind::loose_bytes, region_count, run.start, run.end});
    }
    // Starts as the whole image and shrinks to the gap around offset: with holders 0 to 100 and
    // 200 to 300, offset 150 ends with 100 to 200.
    byte_holder unheld{holder_kind::unheld, region_count, 0, image_size};
    for (const byte_holder& holder : holders) {
        // The first match wins, so where extents overlap the order of the pushes above decides.
        if (holder.start <= offset && offset < holder.end) {
            return holder;
        }
        if (holder.end <= offset) {
            unheld.start = std::max(unheld.start, holder.end);
        } else if (holder.start > offset) {
            unheld.end = std::min(unheld.end, holder.start);
        }
    }
    return unheld;
}

std::string holder_name(const byte_holder& holder)
{
    switch (holder.kind) {
    case holder_kind::region_table:
        return "the region table";
    case holder_kind::main_region:
        return main_file_name;
    case holder_kind::region:
        return region_file_name(holder.number).data();
    case holder_kind::loose_bytes:
        return "loose bytes";
    case holder_kind::unheld:
        break;
    }
    return "bytes no region holds";
}

namespace {

// The readings in their order: u8, s8, then u16 LE, u16 BE, s16 LE, s16 BE, and the same for 32
// bits, as width, signedness and byte order.
struct reading_kind {
    std::size_t width;
    bool is_signed;
    bool big_endian;
};
// Callers get the readings in this order. There must be number_reading_count rows: a missing one
// would be zero-filled, and its width of 0 would break the sign shift in read_number.
constexpr std::array<reading_kind, number_reading_count> reading_kinds = {{
    {1, false, false},
    {1, true, false},
    {2, false, false},
    {2, false, true},
    {2, true, false},
    {2, true, true},
    {4, false, false},
    {4, false, true},
    {4, true, false},
    {4, true, true},
}};

// The bytes at bytes, of which available are there, read as kind says.
number_reading read_number(const unsigned char* bytes, std::size_t available, reading_kind kind)
{
    number_reading reading{kind.width, kind.is_signed, kind.big_endian, kind.width <= available, 0};
    if (!reading.present) {
        return reading;
    }
    std::uint64_t value = 0;
    for (std::size_t b = 0; b < kind.width; ++b) {
        // Takes the most significant byte first in either order: 34 12 gives 0x1234 as
        // little-endian and 0x3412 as big-endian.
        value = (value << 8U) | bytes[kind.big_endian ? b : kind.width - 1 - b];
    }
    // Two's complement by arithmetic: the sign bit counts minus its weight.
    const std::uint64_t sign = std::uint64_t{1} << (8 * kind.width - 1);
    // For width 2, 0xFFFE is 65534 - 65536 = -2. Even at width 4, twice the sign bit is 2^32, well
    // within 64 bits.
    reading.value = kind.is_signed && (value & sign) != 0
                        ? static_cast<std::int64_t>(value) - static_cast<std::int64_t>(2 * sign)
                        : static_cast<std::int64_t>(value);
    return reading;
}

} // namespace

std::array<number_reading, number_reading_count> read_numbers(const unsigned char* bytes, std::size_t available)
{
    std::array<number_reading, number_reading_count> readings{};
    for (std::size_t i = 0; i < readings.size(); ++i) {
        readings[i] = read_number(bytes, available, reading_kinds[i]);
    }
    return readings;
}

std::string reading_name(const number_reading& reading)
{
    std::string name = (reading.is_signed ? "s" : "u") + std::to_string(8 * reading.width);
    // A single byte has no byte order to name.
    if (reading.width > 1) {
        name += reading.big_endian ? " BE" : " LE";
    }
    return name;
}

std::size_t table_entry_at(std::size_t offset)
{
    if (offset < region_table_offset || offset >= main_region_offset) {
        // One past the last valid index, so it cannot be mistaken for an entry.
        return region_table_entries;
    }
    // Rounding down gives every byte of an entry the same index.
    return (offset - region_table_offset) / region_table_entry_size;
}

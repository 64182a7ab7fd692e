// What a viewer of an image's bytes needs from it: the bytes as lines of a canonical
// hex dump, a search for a run of bytes, and the name of whatever part of the layout holds a
// given byte.
//
// A dump of the bytes from start up to end is the canonical hex-and-text dump of a byte-oriented
// hex dump program asked for those bytes alone, every line shown (no '*' for repeats): one line
// for each 16 bytes, the last one possibly shorter, then a closing line with the end offset
// alone. A line is the offset of its first byte in eight hex digits, two spaces, the bytes as
// two hex digits and a space each with one more space after the eighth, a space, and the bytes
// again between '|'s, 0x20 to 0x7e as themselves and every other byte as '.':
//
//   0000c800  54 68 69 73 20 69 73 20  72 65 67 69 6f 6e 20 30  |This is region 0|
//   0000c810  0a                                                |.|
//   0000c811
//
// A shorter line is padded to the width of a full one before its text, so that the '|'s line up.

#ifndef TOVRAK_BYTE_VIEW_H
#define TOVRAK_BYTE_VIEW_H

#include "listing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t dump_line_bytes = 16;
// Where, in a line of the dump, byte j of the line has its two hex digits, and its character.
constexpr std::size_t dump_hex_column(std::size_t j)
{
    return 10 + 3 * j + (j >= 8 ? 1 : 0);
}
constexpr std::size_t dump_text_column(std::size_t j)
{
    return 61 + j;
}
static_assert(dump_hex_column(dump_line_bytes - 1) + 3 + 2 == dump_text_column(0),
              "\"  |\" sits between the two halves");

// How many lines the dump of the bytes from start up to end has, its closing line included.
std::size_t dump_line_count(std::size_t start, std::size_t end);

// Returns one line of a dump, without its '\n': the count bytes (at most dump_line_bytes) at
// bytes, as those from offset; an offset past 32 bits takes as many digits as it needs.
std::string dump_line(std::uint64_t offset, const unsigned char* bytes, std::size_t count);

// Returns count lines of the dump of the length bytes at bytes, as those from offset, from line
// first on, each ending in '\n'; fewer when the dump ends sooner.
std::string dump_lines_of(std::uint64_t offset, const unsigned char* bytes, std::size_t length, std::size_t first,
                          std::size_t count);

// Returns count lines of the dump of image from start up to end (end at most image_size), from
// line first on, each ending in '\n'; fewer when the dump ends sooner.
std::string dump_lines(image_view image, std::size_t start, std::size_t end, std::size_t first, std::size_t count);

// Returns the bytes that a search for text looks for: when text is nothing but pairs of hex
// digits, in either case, with or without spaces between the pairs ("de ad be ef", "DEADBEEF"),
// the bytes they spell; otherwise text's own bytes, as typed (UTF-8).
std::vector<unsigned char> search_bytes(const std::string& text);

// Whether search_bytes reads text as hex digit pairs rather than as text.
bool spells_hex_pairs(const std::string& text);

// Returns where pattern next occurs in image: the first match at from or after it, or, when
// there is none, the first from the start, so that the whole buffer is searched once. Returns
// image_size when pattern occurs nowhere or is empty.
std::size_t find_in_image(image_view image, const std::vector<unsigned char>& pattern, std::size_t from);

// What holds a byte of an image (holder_kind), with the extent, from start up to end, that it
// names.
struct byte_holder {
    holder_kind kind;
    std::size_t number; // the region's, for holder_kind::region; region_count otherwise
    std::size_t start;
    std::size_t end;
};

// Returns what holds byte offset (below image_size) of the image that listing and loose (its
// find_loose_data runs) describe: the table and the main region before any region that covers
// them, then the valid regions in order, then the loose runs.
byte_holder holder_of(const image_listing& listing, const std::vector<byte_run>& loose, std::size_t offset);

// Returns the holder as messages name it: "the region table", "main.x", "NN.bin", "loose bytes",
// or "bytes no region holds".
std::string holder_name(const byte_holder& holder);

// The bytes at a place read as a number: width bytes (1, 2 or 4), unsigned or signed (two's
// complement), least or most significant byte first. present is false, and value 0, when fewer
// than width bytes are there to read.
struct number_reading {
    std::size_t width;
    bool is_signed;
    bool big_endian;
    bool present;
    std::int64_t value;
};
constexpr std::size_t number_reading_count = 10;

// Returns every reading of the bytes at bytes, of which available are there: u8, s8, then u16
// LE, u16 BE, s16 LE, s16 BE, and the same for 32 bits.
std::array<number_reading, number_reading_count> read_numbers(const unsigned char* bytes, std::size_t available);

// Returns the reading's name as a viewer shows it: "u8", "s16 BE", "u32 LE".
std::string reading_name(const number_reading& reading);

// Returns which entry of the region table holds byte offset of the image, or
// region_table_entries for a byte outside the table. Entry k starts region k and ends region
// k - 1.
std::size_t table_entry_at(std::size_t offset);

#endif

// The disk image, as tovrak splits it and tovrak-pack puts it back together.
//
// An image is handled as one fixed block of image_size bytes, disk_image.
// Loading copies the first bytes of the image file into it; whatever the
// file does not supply stays zero, and bytes past image_size are never read
// into it.
//
//   offset   length      content
//   0x0000   0x2C00      not interpreted; regions may point into it
//   0x2C00   0x0400      region table: 256 big-endian signed 32-bit offsets
//   0x3000   0x9800      main region, always extracted whole
//   0xC800   1,259,520   not interpreted; regions may point into it
//
// Region k (0 to 254) runs from the offset in table entry k up to, but not
// including, the offset in entry k + 1, so neighbouring regions lie back to
// back. Offsets compare as signed numbers. A region whose end equals its
// start is empty and is passed over; the first region whose end lies below
// its start ends the table. Nothing else in the image is checked: there is
// no magic number, size field or checksum. Table offsets come from the file
// and may point anywhere, so a valid region may reach outside the buffer.
//
// A split writes the main region to main.x and valid region k to the file
// named by k in two lower-case hex digits, "00.bin" to "fe.bin". Packing puts
// changed files back (packing.h); a listing tells what a split and a pack would
// make of an image (listing.h).

#ifndef TOVRAK_DISK_IMAGE_H
#define TOVRAK_DISK_IMAGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr std::size_t image_size = 0x140000;
constexpr std::size_t region_table_offset = 0x2C00;
constexpr std::size_t region_table_entries = 256;
constexpr std::size_t region_count = 255;
constexpr std::size_t main_region_offset = 0x3000;
constexpr std::size_t main_region_size = 0x9800;

constexpr std::size_t region_table_entry_size = 4;

static_assert(region_count == region_table_entries - 1, "each region takes its end from the next entry's start");
static_assert(region_table_offset + region_table_entries * region_table_entry_size == main_region_offset,
              "the region table ends where the main region begins");
static_assert(main_region_offset + main_region_size <= image_size, "the main region lies inside the buffer");
static_assert(region_count <= 0x100, "a region's number fits in two hex digits");
static_assert(image_size <= INT32_MAX, "every offset inside the buffer is a table entry's value");

// The one image buffer: zero until load_image fills it. A split only reads it; packing builds
// the new image in it.
// (clang-tidy, compiling for WebAssembly, takes this declaration for a definition.)
extern unsigned char disk_image[image_size]; // NOLINT(bugprone-dynamic-static-initializers)

// The bytes of one image as loaded: image_size of them from bytes on, zero past what its file
// held. Every function of the library that reads an image takes it as one, so that the same
// rules read disk_image and any other buffer alike: a second image beside it, or the image as
// it was opened.
struct image_view {
    const unsigned char* bytes;
};

// The same, for the functions that build a new image in place: a pack.
struct image_buffer {
    unsigned char* bytes;
    // A buffer is read as any image is.
    operator image_view() const { return image_view{bytes}; }
};

// disk_image, as the functions below take it.
inline image_buffer loaded_image()
{
    return image_buffer{disk_image};
}

enum class region_state { empty, valid, end_of_table };

// One region of the table: its number and the offsets it begins at and ends before.
struct region {
    std::size_t number;
    std::int32_t start;
    std::int32_t end;
};

// Where the bytes of a region lie inside disk_image.
struct region_extent {
    std::size_t offset;
    std::size_t length;
};

// Returns the four bytes at p as a signed 32-bit number, first byte most significant.
std::int32_t read_be32(const unsigned char* p);

// Stores value in the four bytes at p, first byte most significant: read_be32 reads it back.
void write_be32(unsigned char* p, std::int32_t value);

// Fills disk_image with one read of up to image_size bytes from stream, which must be open for
// binary reading, and stores how many bytes came in *loaded when it is given. A short file is no
// error: the rest of the buffer stays zero, and the stream stands at its end. Returns false only
// when the read itself fails.
bool load_image(std::FILE* stream, std::size_t* loaded = nullptr);

// Loads the image as load_image does, into image's buffer, which must be zero.
bool load_image_into(image_buffer image, std::FILE* stream, std::size_t* loaded);

// Returns region k (0 <= k < region_count) of image, with its bounds read from table entries k
// and k + 1.
region region_bounds(image_view image, std::size_t k);

// Classifies the region from start to end: empty when they are equal, valid when end is greater.
region_state classify_region(std::int32_t start, std::int32_t end);

// The region walk over image's table: finds the first valid region numbered from or higher and
// stores it in found. Returns false when the walk is complete, after region 254 or at the first
// end_of_table region; no entry past that region is read.
bool next_valid_region(image_view image, std::size_t from, region* found);

// Stores where the bytes of region r lie in its image. Returns false, storing nothing, when the
// region holds no bytes, begins below 0 or ends beyond image_size.
bool find_region_extent(const region& r, region_extent* extent);

// The file that holds the main region.
constexpr const char* main_file_name = "main.x";

// A region number as file names and messages show it: two lower-case hex digits.
using region_number_text = std::array<char, 3>;
// The name of a region's file, "00.bin" to "fe.bin".
using region_file_name_text = std::array<char, 7>;

// Returns k (below 256) as two lower-case hex digits.
region_number_text region_number(std::size_t k);

// Returns the name of region k's file.
region_file_name_text region_file_name(std::size_t k);

// Returns the name of file k, as the programs and the page number files: main.x for
// region_count, region k's file below it.
region_file_name_text file_name(std::size_t k);

// Returns the region whose file the name is, exactly "00.bin" to "fe.bin", or region_count.
std::size_t region_of_file_name(const std::string& name);

// One file of a split: main.x (number region_count) or valid region number's, and where its
// bytes lie in the image.
struct split_file {
    std::size_t number;
    region_extent extent;
};

// What a split of an image writes, in order: main.x, then the file of each valid region that
// the walk hands out, up to the first that reaches outside the buffer, where the split stops
// with that region's number in stopped_at (region_count when the walk is complete). The buffer
// never changes during a split, so the whole walk can be known before the first file is written.
struct split_plan {
    std::array<split_file, region_count + 1> files;
    std::size_t file_count;
    std::size_t stopped_at;
};

// Walks the region table of image as a split does; reads no entry past the region that ends the
// table.
split_plan plan_split(image_view image);

// Returns the file numbered k (region_count for main.x) that the plan writes, or nullptr when it
// writes none: an empty region, one past the table's end or past where the split stops.
const split_file* find_split_file(const split_plan& plan, std::size_t k);

// What a program failed to do with a file, as its message says it.
enum class file_step { open, read, write, create };

// Returns the message of a step that failed on the file named name, without a newline: "can't
// open NAME", "can't read NAME", "can't write NAME" or "can't create NAME", the name as
// shown_name shows it.
std::string cant_message(file_step step, const std::string& name);

// Returns a name given on the command line as messages and listings show it: byte for byte,
// but for the control characters, which show as \n, \t, \r or \x and two lower-case hex
// digits per byte, so that no name can break a line, reach a terminal as a control sequence or
// turn the words around it backwards. They are the characters that hidden_control names, and
// any byte from 0x80 to 0x9f that is not part of a UTF-8 character, which a terminal that reads
// bytes as Latin-1 would take for C1. A backslash shows as itself, so that a Windows path reads
// as it was typed: the text \x1b and an ESC then show alike.
std::string shown_name(const std::string& name);

// True for the characters that no shown name carries as they are: C0 (U+0000 to U+001F), DEL
// (U+007F), C1 (U+0080 to U+009F), and the bidirectional controls, which reorder the text
// around them on a line (U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069).
bool hidden_control(std::uint32_t code_point);

// Returns the code point of the complete UTF-8 character of length bytes at text[at], as
// read_utf8 finds it.
std::uint32_t utf8_code_point(const std::string& text, std::size_t at, std::size_t length);

// Reads the UTF-8 character at text[at]: returns how many bytes it takes and stores in *complete
// whether they make one (an ASCII byte is one of one byte). Bytes that make none come as the
// maximal subpart of an ill-formed sequence (the lead byte and those that could still have
// continued it, at least one), which a reader that replaces them takes for one U+FFFD. Overlong
// forms, surrogates and code points past U+10FFFF are ill-formed.
std::size_t read_utf8(const std::string& text, std::size_t at, bool* complete);

#endif

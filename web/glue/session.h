// The page's session with the image library: what lives between the page's calls, and how the
// calls hand their results over. The module lives as long as the page, across every image it
// opens.
//
// The page calls the glue; the glue never calls the page. A call takes numbers, and at most one
// text, which the page puts in place first (tovrak_text_place): a name, what to find, what was
// pasted, an offset typed, a view's key. A call gives back one JSON document (RFC 8259, from the
// library's writer), or the bytes of a file, an archive or an image, at a place in the module's
// memory with tovrak_result_size's length. Every rule of the format, of the pack, of the
// comparison and of editing is the library's or, where the page's state decides, the glue's:
// the page's script only shows what the documents say.
//
// Between calls, disk_image holds the image that the page shows: the one opened, or the new
// image that its changes make.

#ifndef TOVRAK_GLUE_SESSION_H
#define TOVRAK_GLUE_SESSION_H

#include "comparison.h"
#include "disk_image.h"
#include "editing.h"
#include "image_patch.h"
#include "listing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An image as the page shows it: its listing, its name, what is known of its file, the files
// that a split writes and its loose runs as the map draws them.
struct shown_image {
    image_listing listing;
    std::string name;
    std::uint64_t length; // the file's whole length
    bool longer;          // whether the file held more than image_size bytes
    split_plan split;
    std::vector<byte_run> loose;
};

// A file that the user chose for one of the image's: its name, its whole length, and as much of
// it as any region could hold, or none when it could not be read.
struct chosen_file {
    bool present = false;
    bool readable = false;
    std::string name;
    std::uint64_t length = 0;
    std::vector<unsigned char> bytes;
};

// A file's bytes as the page has them, or none (found is false).
struct file_bytes {
    bool found;
    bool readable;
    const unsigned char* bytes;
    std::size_t length;  // of the bytes here
    std::uint64_t whole; // of the file, which may be longer than any region
};

// How many bytes of each tail the page reads at a time.
constexpr std::size_t page_tail_block = std::size_t{1} << 20U;

// A patch as it is made, its pieces gathered in memory.
class gathered_patch final : public patch_sink {
public:
    bool put(const std::string& piece) override
    {
        bytes += piece;
        return true;
    }
    std::string bytes;
};

// A comparison of the image shown, OLD, with another, NEW, whose first bytes lie in the buffer
// new_image: NEW's listing, the comparison so far, and the tails' while their blocks come in;
// and the patches of the two, the whole images' made as the comparison goes, the patch by parts
// once it has ended.
struct comparison_session {
    std::vector<unsigned char> new_image;
    std::vector<unsigned char> blocks; // OLD's block of the tail, then NEW's
    std::string new_name;
    image_listing new_listing;
    image_comparison buffers; // the parts that the buffers hold
    std::optional<tail_comparison> tail;
    bool tails_done;
    bool tails_cancelled; // the page stopped reading the tails before their ends
    std::size_t old_loaded;
    std::size_t new_loaded;
    std::uint64_t old_length; // the files' lengths, as given until the tails are read
    std::uint64_t new_length;
    image_comparison result; // the comparison as its last document gave it
    gathered_patch patch_bytes;
    std::optional<image_patch> patch;
    bool patch_made = false;          // the whole images' patch is whole
    std::vector<unsigned char> parts; // the patch by parts, when parts_refusal is empty
    std::string parts_refusal;
};

// A patch applied to the image as opened: the patch's bytes as the page put them, the image's
// tail where the patch needs it, and what it made, the patched image or the files of a patch by
// parts.
struct applied_patch {
    std::vector<unsigned char> patch;
    // The image's bytes past the buffer, which a whole image's patch of a longer image reads: the
    // page reads them in, a block at a time, once asked for them.
    std::vector<unsigned char> tail;
    bool tail_read = false;
    std::vector<unsigned char> image;
    std::vector<std::size_t> files;               // the numbers of the files a patch by parts makes
    std::vector<std::vector<unsigned char>> made; // and their bytes
};

// The view of bytes that the page shows, as its key names it ("main", "table", "region 03",
// "loose 51200", "unheld 70000"), resolved where the image shown has it: its bytes from start up
// to end, called name, and the file they are, for editing, when a file holds them.
struct byte_view_state {
    bool open = false;
    std::string key;
    std::string name;
    std::string title;
    std::size_t start = 0;
    std::size_t end = 0;
    bool has_file = false;
    std::size_t file = 0;
};

struct session_state {
    // The image as opened: what of its file the buffer holds, and the file's whole length.
    std::size_t loaded = 0;
    std::uint64_t length = 0;
    shown_image opened{};
    // The image that disk_image holds, and whether it is the new image of a pack of changes.
    shown_image shown{};
    bool new_image = false;
    std::string refusal;      // what the last pack said, or nothing
    std::size_t new_head = 0; // the new image: its bytes in the buffer, and whether the file's tail follows
    bool new_tail = false;
    std::array<chosen_file, region_count + 1> chosen{};
    edited_files edits;
    comparison_session comparing{};
    applied_patch applying{};
    byte_view_state view{};
};

// The one session, and the image as it was opened, which every pack starts from again.
session_state& session();
image_buffer opened_bytes();

// The text that the page put for the next call.
std::string& placed_text();

// Keeps json until the next call, and returns it as the C string the page reads.
const char* give_json(std::string json);

// Keeps the bytes until the next call, and returns where they lie.
const unsigned char* give_bytes(std::vector<unsigned char> bytes);
// Returns where length bytes lie that last until the next change to them.
const unsigned char* give_place(const unsigned char* bytes, std::size_t length);

// The file that the page numbers k, as file_name numbers files: region k's below region_count,
// main.x for any other number.
std::size_t page_file_number(int k);

// File k as the page has it now: its edited copy once a step is done in it, else the file
// chosen for it, else the file that a split of the image as opened writes, or none. A pack
// packs these, and an edit begins from them.
file_bytes page_file(std::size_t k);

// File k as the page offers it for download: what tovrak writes of the image shown when that is
// a pack's new image, padded as a split of it is, and page_file(k) otherwise.
file_bytes offered_file(std::size_t k);

// Lists the image in image as the page shows it, under name.
shown_image list_shown(image_view image, const std::string& name, std::uint64_t length, bool longer);

// The page's document of the image shown: its listing and everything the page draws of it.
std::string listing_document();

// The rows of the image shown, as the page's table is built from them: each row's number, kind,
// file (or null), file name and view.
std::string rows_document();

// How many files differ from the image's own: those chosen and those with edits.
std::size_t changed_files();

// The page's document of the changes: how many files differ from the image's own, and which
// files have edits.
std::string changes_document();

// Resolves the view whose key is key in the image shown, as the page's view, and returns its
// document; the view is closed when the image shown holds no such bytes.
std::string view_document(const std::string& key);

// "1 byte", "2 bytes".
std::string bytes_words(std::uint64_t count);

// A region number as the page's texts name it: "region 03".
std::string region_words(std::size_t k);

// "0x" and eight hex digits, or more for an offset past 32 bits.
std::string offset_words(std::uint64_t offset);

#endif

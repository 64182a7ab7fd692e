// The image: opening it, and its listing as the page shows it.

#include "session.h"

#include "disk_image.h"

#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {

// Zeroes the buffer and returns it, for the page to put the image file's first bytes in.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_open_place()
{
    std::memset(disk_image, 0, image_size);
    return disk_image;
}

// Takes the image that the page put in the buffer, under the placed name: the first read bytes
// (at most image_size) of a file length bytes long. Every file chosen and every edit of the image
// open before are dropped. Returns the document of its rows (rows_document).
EMSCRIPTEN_KEEPALIVE const char* tovrak_open(std::size_t read, double length)
{
    session_state& s = session();
    s.loaded = read < image_size ? read : image_size;
    s.length = static_cast<std::uint64_t>(length);
    std::memcpy(opened_bytes().bytes, disk_image, image_size);
    s.chosen = {};
    s.applying = {};
    s.edits.clear();
    s.refusal.clear();
    s.new_image = false;
    s.new_head = 0;
    s.new_tail = false;
    s.opened = list_shown(opened_bytes(), placed_text(), s.length, s.length > image_size);
    s.shown = s.opened;
    return give_json(rows_document());
}

// The listing's document of the image shown.
EMSCRIPTEN_KEEPALIVE const char* tovrak_listing()
{
    return give_json(listing_document());
}

} // extern "C"

// The image's files as the page changes them: the files the user chooses in place of its own,
// the pack of every change into a new image, as tovrak-pack packs a folder, and the files,
// archives and image offered for download.

#include "session.h"
#include "zip.h"

#include "disk_image.h"
#include "pack.h"

#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A pack's files as the page has them (page_file). The pack looks only for files of regions
// that are not valid, of which a split writes none: only a chosen file can be there.
class page_source final : public pack_source {
public:
    presence look(std::size_t k) override
    {
        const file_bytes file = page_file(k);
        return presence{file.found, file.whole};
    }

    read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) override
    {
        const file_bytes file = page_file(k);
        if (!file.found) {
            return read_outcome::not_opened;
        }
        if (!file.readable) {
            return read_outcome::not_read;
        }
        *length = file.whole;
        if (place != nullptr) {
            std::memmove(place, file.bytes, std::min(file.length, room));
        }
        return read_outcome::read;
    }
};

} // namespace

extern "C" {

// Makes room for the first count bytes (at most image_size) of the file that the user chose for
// file k, and returns where the page puts them.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_choice_place(int k, std::size_t count)
{
    chosen_file& chosen = session().chosen.at(page_file_number(k));
    chosen.bytes.assign(std::min(count, image_size), 0);
    return chosen.bytes.data();
}

// Takes the file whose first bytes the page put in place as file k's, under the placed name:
// length bytes long, or, when it could not be read (readable 0), none of it. The copy of k, and
// every edit of it, is dropped: returns 1 when there was one.
EMSCRIPTEN_KEEPALIVE int tovrak_choose(int k, double length, int readable)
{
    const std::size_t file = page_file_number(k);
    chosen_file& chosen = session().chosen.at(file);
    chosen.present = true;
    chosen.readable = readable != 0;
    chosen.name = placed_text();
    chosen.length = static_cast<std::uint64_t>(length);
    if (!chosen.readable) {
        chosen.bytes.clear();
    }
    const bool copy = session().edits.has(file);
    session().edits.drop(file);
    return copy ? 1 : 0;
}

// Takes file k back as the image's own: the file chosen for it and its edits are dropped.
// Returns 1 when it had a copy.
EMSCRIPTEN_KEEPALIVE int tovrak_reset(int k)
{
    const std::size_t file = page_file_number(k);
    session().chosen.at(file) = chosen_file{};
    const bool copy = session().edits.has(file);
    session().edits.drop(file);
    return copy ? 1 : 0;
}

// Packs the page's files into the image as opened, as tovrak-pack would pack them from a
// folder. With a file changed, the new image, under the placed name, is then the image shown;
// otherwise, or when the pack is refused, the image as opened is. Returns the listing's
// document of the image shown, with the refusal.
EMSCRIPTEN_KEEPALIVE const char* tovrak_pack()
{
    session_state& s = session();
    std::memcpy(disk_image, opened_bytes().bytes, image_size);
    page_source files;
    const pack_result packed = pack_image(loaded_image(), files, s.opened.name, s.loaded, s.length);
    s.refusal = packed.refusal;
    s.new_image = false;
    s.shown = s.opened;
    if (!packed.refusal.empty()) {
        std::memcpy(disk_image, opened_bytes().bytes, image_size);
        return give_json(listing_document());
    }
    s.new_head = packed.head_length;
    s.new_tail = packed.tail_length > 0;
    if (changed_files() > 0) {
        s.new_image = true;
        s.shown =
            list_shown(loaded_image(), placed_text(), packed.head_length + packed.tail_length, s.length > image_size);
    }
    return give_json(listing_document());
}

// Names the new image shown by the placed text, as it is once saved; returns the listing's
// document. The pack stays as it was.
EMSCRIPTEN_KEEPALIVE const char* tovrak_name_new_image()
{
    session_state& s = session();
    if (s.new_image) {
        s.shown.name = placed_text();
    }
    return give_json(listing_document());
}

// Shows the image as opened again, the placed text as the refusal: a new image that the page
// refuses itself, as one whose image file no longer reads. Returns the listing's document.
EMSCRIPTEN_KEEPALIVE const char* tovrak_refuse()
{
    session_state& s = session();
    std::memcpy(disk_image, opened_bytes().bytes, image_size);
    s.shown = s.opened;
    s.new_image = false;
    s.refusal = placed_text();
    return give_json(listing_document());
}

// The bytes of file k as the page offers it (offered_file), or nothing when there is none.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_file(int k)
{
    const file_bytes file = offered_file(page_file_number(k));
    return give_place(file.bytes, file.found ? file.length : 0);
}

// A zip of every file that tovrak writes of the image shown, in its order, each as offered_file
// offers it.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_split_zip()
{
    std::vector<zip_entry> entries;
    const split_plan& split =
        session().new_image || session().refusal.empty() ? session().shown.split : session().opened.split;
    for (std::size_t i = 0; i < split.file_count; ++i) {
        const std::size_t k = split.files[i].number;
        const file_bytes file = offered_file(k);
        entries.push_back({std::string(file_name(k).data()), file.bytes, file.length});
    }
    return give_bytes(stored_zip(entries));
}

// The new image's bytes in the buffer: its first bytes, which the image file's tail past the
// buffer follows when the pack's document says so.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_new_image()
{
    return give_place(disk_image, session().new_head);
}

} // extern "C"

// A zip archive of stored (uncompressed) files, written whole in memory: what the page's
// "Download all" gives. Every field that could vary is fixed, so that the same files always
// give the same bytes: no compression, no extra fields, and 1980-01-01 00:00 as every file's
// time, the earliest that the format can tell.

#ifndef TOVRAK_WEB_ZIP_H
#define TOVRAK_WEB_ZIP_H

#include <cstddef>
#include <string>
#include <vector>

// One file of the archive: its name, ASCII, and its bytes, which must outlive the call.
struct zip_entry {
    std::string name;
    const unsigned char* data;
    std::size_t size;
};

// Returns the archive of the entries, in their order: a local header and the bytes of each,
// then the central directory and its end. Sizes and offsets must fit in 32 bits, as they do
// for files of one image.
std::vector<unsigned char> stored_zip(const std::vector<zip_entry>& entries);

#endif

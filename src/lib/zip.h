// Zip archives of stored (uncompressed) files: the page's "Download all", and patches by parts.
// An archive is its members, each a local header, its name and its bytes, then a central
// directory that lists them all again with where each local header lies, then the end record
// that tells where the directory lies; every field little-endian.
//
// Written, every field that could vary is fixed, so that the same files always give the same
// bytes: no compression, no extra fields, and 1980-01-01 00:00 as every file's time, the
// earliest that the format can tell. Read, an archive is taken from its central directory, as
// zip's own readers take it, with every offset and length checked against the archive's length;
// zip64 archives, whose members pass 4 GiB, are not read.

#ifndef TOVRAK_ZIP_H
#define TOVRAK_ZIP_H

#include "byte_source.h"

#include <cstddef>
#include <cstdint>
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

// A member of an archive, as its central directory and its local header tell it.
struct zip_member {
    std::string name;
    std::uint32_t flags;  // bit 0: encrypted
    std::uint32_t method; // 0: stored
    std::uint32_t crc;    // of its bytes, as they are once read out
    std::uint64_t size;   // its bytes as they lie in the archive
    std::uint64_t data;   // where they begin in it
};

enum class zip_fault { none, not_zip, damaged, cannot_read };

// Reads the members of the archive of length bytes into *members, in the directory's order.
// Returns not_zip when it has no end record, damaged when a field points outside it or a
// member's bytes would reach into the directory, and cannot_read when a read failed.
zip_fault read_zip_members(byte_source& archive, std::uint64_t length, std::vector<zip_member>* members);

#endif

// A file's bytes as a reader of a format takes them: any count of them at any offset, from a
// file, a member of an archive or memory alike.

#ifndef TOVRAK_FILE_BYTES_H
#define TOVRAK_FILE_BYTES_H

#include <cstddef>
#include <cstdint>

class file_bytes {
public:
    // Reads count bytes at offset into into; returns false when it cannot.
    virtual bool read(std::uint64_t offset, unsigned char* into, std::size_t count) = 0;

    file_bytes() = default;
    file_bytes(const file_bytes&) = delete;
    file_bytes& operator=(const file_bytes&) = delete;

protected:
    ~file_bytes() = default;
};

#endif

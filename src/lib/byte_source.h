// A file's bytes as a reader of a format takes them: any count of them at any offset, from a
// file, a member of an archive or memory alike.

#ifndef TOVRAK_BYTE_SOURCE_H
#define TOVRAK_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>

class byte_source {
public:
    // Reads count bytes at offset into into; returns false when it cannot.
    virtual bool read(std::uint64_t offset, unsigned char* into, std::size_t count) = 0;

    byte_source() = default;
    byte_source(const byte_source&) = delete;
    byte_source& operator=(const byte_source&) = delete;

protected:
    ~byte_source() = default;
};

#endif

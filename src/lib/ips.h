// IPS patches: changes to a file by offsets, with no checksum, so that a patch applies to any
// file at all.
//
//   "PATCH"
//   records, each:
//     uint24  offset, big-endian
//     uint16  size, big-endian
//     size > 0: size bytes, put at offset
//     size 0:   uint16 count, then one byte, put count times at offset (a run)
//   "EOF"
//   uint24   optional: the length that the file is cut to
//
// A record's offset of 0x454f46 cannot be written, as it reads as "EOF". Bytes put past the
// file's end make it longer, the gap before them zeros. A record cut short, no "EOF", or bytes
// after the optional length are damage.

#ifndef TOVRAK_IPS_H
#define TOVRAK_IPS_H

#include "byte_source.h"

#include <cstddef>
#include <cstdint>

// One record: length bytes at offset, either the patch's own from bytes_at on, or a run of value.
struct ips_record {
    std::uint32_t offset;
    std::uint32_t length;
    bool run;
    unsigned char value;
    std::uint64_t bytes_at;
};

// What a patch does as a whole, once walked: how far its records reach, and the length that
// it cuts the file to, when it has one.
struct ips_summary {
    std::uint64_t reach = 0;
    bool has_length = false;
    std::uint32_t length = 0;
};

// What the records are handed to as a patch is walked.
class ips_visitor {
public:
    // Takes the next record; returns false to stop the walk.
    virtual bool take(const ips_record& record) = 0;

    ips_visitor() = default;
    ips_visitor(const ips_visitor&) = delete;
    ips_visitor& operator=(const ips_visitor&) = delete;

protected:
    ~ips_visitor() = default;
};

enum class ips_fault { none, not_ips, cut_short, no_end, trailing, cannot_read, stopped };

// Walks the size-byte patch record by record, handing each to visitor when there is one, and
// fills *summary. Returns not_ips without "PATCH", cut_short for a record that the patch ends
// within, no_end for a patch that ends without "EOF", trailing for bytes after its length,
// cannot_read when a read failed, and stopped when the visitor stopped it.
ips_fault walk_ips(byte_source& patch, std::uint64_t size, ips_visitor* visitor, ips_summary* summary);

#endif

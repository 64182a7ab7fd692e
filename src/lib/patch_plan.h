// The plan of a BPS patch's actions (bps.h) as a patch of two files or two images is made: the
// target's bytes handed over in order, each stretch with the source's bytes that it is looked
// for in. Where the bytes there are the same, the patch copies them: from the same offset, a
// SourceRead; from elsewhere, a SourceCopy. Bytes that differ go as they are (TargetRead), but
// for a run of one byte value, which copies its first byte on (TargetCopy). A stretch of the
// same bytes too short to pay for an action of its own goes with the literal around it.

#ifndef TOVRAK_PATCH_PLAN_H
#define TOVRAK_PATCH_PLAN_H

#include "bps.h"

#include <cstddef>
#include <cstdint>
#include <string>

class patch_plan {
public:
    // Begins a patch from a source of source_size bytes to a target of target_size.
    patch_plan(std::uint64_t source_size, std::uint64_t target_size, const std::string& metadata);

    // The next length bytes of the target are new_bytes, to be found where possible in
    // old_bytes, which lie at offset from in the source.
    void add_stretch(const unsigned char* old_bytes, const unsigned char* new_bytes, std::uint64_t length,
                     std::uint64_t from);
    // The next length bytes of the target are these, which the source does not give.
    void add_literal(const unsigned char* bytes, std::size_t length);
    // The next length bytes of the target are zeros, which the source does not give.
    void add_zeros(std::uint64_t length);
    // The next length bytes of the target are zeros that the source holds at the same offsets.
    void add_source_zeros(std::uint64_t length);

    // How many bytes of the target the plan has made.
    std::uint64_t target_length() const { return writer_.target_length(); }

    // Hands over the patch's bytes made so far, and lets them go.
    std::string take() { return writer_.take(); }

    // Ends the patch with the source's and the target's CRC-32; hands over the rest.
    std::string finish(std::uint32_t source_crc, std::uint32_t target_crc)
    {
        return writer_.finish(source_crc, target_crc);
    }

private:
    bps_writer writer_;
    // The target's last byte, once it has one: where a run of that value can copy from.
    bool has_last_ = false;
    unsigned char last_ = 0;
};

// Returns the BPS patch from the old_length bytes at old_bytes to the new_length at new_bytes,
// each byte looked for at its own offset.
std::string file_patch(const unsigned char* old_bytes, std::size_t old_length, const unsigned char* new_bytes,
                       std::size_t new_length);

#endif

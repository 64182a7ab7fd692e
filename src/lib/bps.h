// BPS patches ("beat" patches, version 1): how to build a TARGET file from a SOURCE file, byte
// by byte from the target's start.
//
//   "BPS1"
//   number   the source's size
//   number   the target's size
//   number   the metadata's size, then the metadata, which readers may pass over
//   actions  until the target holds its size
//   uint32   the source's CRC-32, little-endian
//   uint32   the target's CRC-32
//   uint32   the patch's CRC-32, over every byte before it
//
// A number is 7 bits a byte, least significant first, the last byte's top bit set; each byte but
// the last adds one step more than its bits say, so that each value has one encoding. An action
// is a number, ((length - 1) << 2) | kind, that puts length bytes at the target's end:
//
//   0 SourceRead   the source's bytes at the same offset as the target's end
//   1 TargetRead   the next length bytes of the patch
//   2 SourceCopy   a number (|d| << 1) | (d < 0) moves the source offset by d; its bytes there
//   3 TargetCopy   the same in the target made so far, byte by byte, so that a copy may make
//                  the bytes it copies (a run of one byte)
//
// The two offsets start at 0 and are kept from one copy to the next. Declared sizes are claims:
// nothing here allocates by them, and every action is checked against the source, the patch
// and the target before it is done.

#ifndef TOVRAK_BPS_H
#define TOVRAK_BPS_H

#include <cstddef>
#include <cstdint>
#include <string>

// Appends n as a BPS number.
void append_bps_number(std::string& out, std::uint64_t n);

// Reads a BPS number at *at of the length bytes at data, moving *at past it. Returns false, with
// *at where the number began, when it is cut short or would not fit in 64 bits.
bool read_bps_number(const unsigned char* data, std::size_t length, std::size_t* at, std::uint64_t* value);

// Makes a patch, action by action, a piece at a time: the bytes made so far are taken (take())
// as the actions go, so that a patch of any length needs a bounded memory. Neighbouring actions
// of one kind that follow on from each other are written as one.
class bps_writer {
public:
    // Begins the patch from a source of source_size bytes to a target of target_size.
    bps_writer(std::uint64_t source_size, std::uint64_t target_size, const std::string& metadata);

    // The next length bytes of the target are the source's at the same offsets.
    void source_read(std::uint64_t length);
    // The next length bytes of the target are these.
    void target_read(const unsigned char* bytes, std::size_t length);
    // The next length bytes of the target are the source's from offset from on.
    void source_copy(std::uint64_t from, std::uint64_t length);
    // The next length bytes of the target are its own from offset from on, below its end.
    void target_copy(std::uint64_t from, std::uint64_t length);

    // How many bytes of the target the actions make so far.
    std::uint64_t target_length() const { return output_; }

    // Hands over the patch's bytes made so far, and lets them go.
    std::string take();

    // Ends the patch with the source's and the target's CRC-32 and its own; hands over the rest.
    std::string finish(std::uint32_t source_crc, std::uint32_t target_crc);

private:
    enum class kind { none, source_read, target_read, source_copy, target_copy };
    void flush();
    void begin(kind k);
    // A copy of kind k, joined to the pending one when it follows on from it.
    void copy(kind k, std::uint64_t from, std::uint64_t length);

    std::string out_;
    std::uint32_t crc_ = 0;
    kind pending_ = kind::none;
    std::uint64_t pending_length_ = 0;
    std::uint64_t pending_from_ = 0;
    std::string literal_;
    std::uint64_t source_offset_ = 0;
    std::uint64_t target_offset_ = 0;
    std::uint64_t output_ = 0;
};

// What a patch is applied with: its own bytes, the source's, and the target made so far, each
// read at an offset, and the target written on at its end. Each returns false when it fails.
class bps_files {
public:
    virtual ~bps_files() = default;
    virtual bool read_patch(std::uint64_t offset, unsigned char* into, std::size_t count) = 0;
    virtual bool read_source(std::uint64_t offset, unsigned char* into, std::size_t count) = 0;
    virtual bool read_target(std::uint64_t offset, unsigned char* into, std::size_t count) = 0;
    virtual bool write_target(const unsigned char* bytes, std::size_t count) = 0;
    // Where the source next holds data at or after offset: offset itself when data lies there or
    // when the files cannot tell, and past it when a hole of zeros lies there, which the target
    // then gets as zeros without a read.
    virtual std::uint64_t source_data(std::uint64_t offset) { return offset; }
    // Puts count zeros at the target's end: a hole, where the target can have one; here, zeros
    // written a block at a time.
    virtual bool write_zeros(std::uint64_t count);
};

// Why a patch was not applied.
enum class bps_fault {
    none,
    not_bps,      // shorter than a patch can be, or without "BPS1"
    patch_crc,    // its own CRC-32 does not check: damaged
    damaged,      // a number or the metadata runs past the actions' end
    source_size,  // the source is not the patch's: another length
    source_crc,   // or another CRC-32
    outside,      // an action reads past the source, the target made so far or the patch
    past_target,  // an action would make the target longer than declared
    target_short, // the actions end before the target is whole
    target_crc,   // the target made is not the patch's
    cannot_read,  // a read of the patch or of the source failed
    cannot_write, // a write of the target failed
};

// What a patch says of itself, once its own CRC-32 checks.
struct bps_header {
    std::uint64_t source_size = 0;
    std::uint64_t target_size = 0;
    std::uint64_t metadata_offset = 0;
    std::uint64_t metadata_size = 0;
    std::uint64_t actions_offset = 0;
    std::uint32_t source_crc = 0;
    std::uint32_t target_crc = 0;
};

// Reads and checks the patch_size-byte patch's frame: its magic, its CRC-32, its sizes and its
// metadata's bounds, reading it through once. Returns bps_fault::none and fills *header, or
// why it is no patch to apply.
bps_fault read_bps_header(bps_files& files, std::uint64_t patch_size, bps_header* header);

// Applies the patch_size-byte patch to a source of source_size bytes with CRC-32 source_crc,
// writing the target. Nothing is written unless the patch checks and is the source's; a fault
// found while applying stops at once, the target then partly written, for the caller to drop.
bps_fault apply_bps(bps_files& files, std::uint64_t patch_size, std::uint64_t source_size, std::uint32_t source_crc);

// Applies the patch as apply_bps does, once read_bps_header has read and checked its frame into
// header, without reading the patch through again for its CRC-32.
bps_fault apply_bps_actions(bps_files& files, const bps_header& header, std::uint64_t patch_size,
                            std::uint64_t source_size, std::uint32_t source_crc);

#endif

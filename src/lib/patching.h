// tovrak-patch's rules, which the page follows too: the kind of a patch, told by its content and
// never by its name; a patch by parts checked against an image and packed into it; and why a
// patch does not apply, in tovrak-patch's words.
//
// A patch by parts is a zip of stored members, one NAME.bps for each file of a split that it
// changes (main.x, NN.bin): each a BPS patch from that file as the image's split has it to the
// file as it is to be. It applies to any image whose split has those files as the patch's
// sources, wherever its regions lie, as the patched files are then packed into the image as
// tovrak-pack packs a folder.

#ifndef TOVRAK_PATCHING_H
#define TOVRAK_PATCHING_H

#include "bps.h"
#include "byte_source.h"
#include "comparison.h"
#include "disk_image.h"
#include "ips.h"
#include "listing.h"
#include "pack.h"
#include "zip.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class patch_kind { bps, ips, zip, unknown };

// How many of a patch's first bytes tell its kind.
constexpr std::size_t patch_kind_bytes = 5;

// Returns the kind of a patch whose first count bytes (patch_kind_bytes, or all of a shorter
// one) are these: "BPS1", "PATCH", or a zip's first signature, a member's or, for an archive of
// none, the end record's.
patch_kind tell_patch_kind(const unsigned char* first, std::size_t count);

// The CRC-32 of an image's whole file: its bytes in the buffer, then its tail, walked as a
// comparison walks one, its holes summed without a read.
class file_crc final : public tail_walk {
public:
    // Begins with the loaded bytes of image in the buffer.
    file_crc(image_view image, std::size_t loaded);
    std::uint32_t crc() const { return crc_; }

private:
    void take_blocks(const unsigned char* old_block, std::size_t old_count, const unsigned char* new_block,
                     std::size_t new_count) override;
    void take_common_hole(std::uint64_t length) override;
    void take_lone_hole(bool in_old, std::uint64_t length) override;

    std::uint32_t crc_;
};

// A patch by parts, read and checked: for each file of the split (numbered as file_name numbers
// them), whether a member patches it, and which, with what its patch declares.
struct parts_patch {
    std::array<bool, region_count + 1> patched{};
    std::array<zip_member, region_count + 1> members{};
    std::array<bps_header, region_count + 1> headers{};
};

// Reads the size-byte archive as a patch by parts of image, as loaded, into *patch, checking
// that each member is named NAME.bps for a file of image's split, and only once; that it is
// stored, whole and not encrypted; that it is a BPS patch whose own CRC-32 checks; and that its
// source is that file, by length and CRC-32. Returns the first refusal in tovrak-patch's words,
// without the newline, or nothing; patch_name and image_name are shown as messages show names.
std::string read_parts_patch(byte_source& archive, std::uint64_t size, image_view image, const std::string& patch_name,
                             const std::string& image_name, parts_patch* patch);

// Packs into image the files of its split with the patch's members applied to them, as
// tovrak-pack packs a folder that holds them: original holds the image's bytes as loaded,
// which the patches read while image is packed. Returns what pack_image returns, with the
// refusal of a member that does not make the file it declares in tovrak-patch's words.
pack_result pack_parts_patch(byte_source& archive, const parts_patch& patch, image_view original, image_buffer image,
                             const std::string& patch_name, const std::string& image_name, std::size_t loaded,
                             std::uint64_t file_length);

// Applies the patch's member for file k of image's split (as loaded) to that file, into *made:
// at most image_size bytes, as no region holds more. Returns the refusal in tovrak-patch's
// words, or nothing.
std::string apply_parts_member(byte_source& archive, const parts_patch& patch, std::size_t k, image_view image,
                               const std::string& patch_name, std::vector<unsigned char>* made);

// Why the BPS patch that files reads, whose frame is header, is not for an image of image_length
// bytes with CRC-32 image_crc, as loaded in image and listed: bps_source_message's words, with
// the parts named where the patch's metadata tells them.
std::string bps_source_refusal(bps_files& files, const bps_header& header, image_view image,
                               const image_listing& listing, const std::string& patch_name,
                               const std::string& image_name, std::uint64_t image_length, std::uint32_t image_crc);

// tovrak-patch's refusals, without the newline, each name shown as messages show names.

// "PATCH is not a BPS patch, an IPS patch or a zip of BPS patches"
std::string not_a_patch_message(const std::string& patch_name);

// Why the BPS patch named patch_name does not apply, or did not make its target, for a fault
// other than its source (bps_source_message): damage, or a file that could not be read or
// written.
std::string bps_fault_message(bps_fault fault, const std::string& patch_name, const bps_header& header,
                              const std::string& image_name, const std::string& new_name);

// "PATCH is for a N-byte image with CRC-32 0x…; IMAGE is M bytes with CRC-32 0x…", and then, where
// the patch's metadata names the parts that it changes, which of them IMAGE does not have as
// the patch's image had them (differing, from differing_parts), or that it has them all.
std::string bps_source_message(const std::string& patch_name, const bps_header& header, const std::string& image_name,
                               std::uint64_t image_length, std::uint32_t image_crc, bool has_parts,
                               const std::string& differing);

// Why an IPS patch does not apply.
std::string ips_fault_message(ips_fault fault, const std::string& patch_name);

#endif

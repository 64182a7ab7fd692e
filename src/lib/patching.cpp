/*
 * Tells which kind of patch a file is, checks and applies a patch by parts, and words the messages
 * for patches that are refused or fail. For a patch by parts, read_parts_patch comes first: it
 * matches each zip member with a file of the image's split and fills a parts_patch with the
 * members and their headers. pack_parts_patch then packs the image with those files made on
 * demand, while apply_parts_member makes a single one in memory. Both run a member's actions
 * through member_files, which keeps reads and writes within their buffers. Functions that return
 * text give a refusal, or an empty string when there is none.
 */
#include "patching.h"

#include "bps.h"
#include "byte_source.h"
#include "comparison.h"
#include "crc32.h"
#include "disk_image.h"
#include "hex_text.h"
#include "ips.h"
#include "listing.h"
#include "pack.h"
#include "patch_parts.h"
#include "zip.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string crc_text(std::uint32_t crc)
{
    return "CRC-32 0x" + hex_text(crc, 8);
}

// 65536 bytes, the most that member_checks reads at a time, so a large member is not loaded whole.
constexpr std::size_t check_block = std::size_t{1} << 16U;

// A member's BPS patch applied in memory: read from the archive, to a file's bytes in the image,
// making the new file in room bytes at target.
class member_files final : public bps_files {
public:
    // Keeps references and pointers and copies nothing, so the archive, the member, the source and
    // the target have to outlive it. The target may be null with a room of 0 when only the header
    // is to be read.
    member_files(byte_source& archive, const zip_member& member, const unsigned char* source, std::size_t source_length,
                 unsigned char* target, std::size_t room)
        : archive_(archive), member_(member), source_(source), source_length_(source_length), target_(target),
          room_(room)
    {
    }

    // Offsets count from the member's first byte, not the archive's. The count is compared with
    // what is left after offset, as offset + count could wrap for a large offset from a damaged
    // patch.
    bool read_patch(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return offset <= member_.size && count <= member_.size - offset &&
               archive_.read(member_.data + offset, into, count);
    }

    bool read_source(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return copy_out(source_, source_length_, offset, into, count);
    }

    // Bounded by what is written so far rather than by the room, so an action can copy only bytes
    // that the patch has already made.
    bool read_target(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return copy_out(target_, written_, offset, into, count);
    }

    bool write_target(const unsigned char* bytes, std::size_t count) override
    {
        // written_ stays at or below room_, so the subtraction cannot wrap.
        if (target_ == nullptr || count > room_ - written_) {
            return false;
        }
        std::memcpy(target_ + written_, bytes, count);
        written_ += count;
        return true;
    }

private:
    // Refuses a range that is not wholly inside length bytes, testing the offset first so that
    // length - offset cannot wrap.
    static bool copy_out(const unsigned char* from, std::size_t length, std::uint64_t offset, unsigned char* into,
                         std::size_t count)
    {
        if (offset > length || count > length - offset) {
            return false;
        }
        std::memcpy(into, from + offset, count);
        return true;
    }

    byte_source& archive_;
    const zip_member& member_;
    const unsigned char* source_;
    std::size_t source_length_;
    unsigned char* target_;
    std::size_t room_;
    // How many bytes of the target are made: where the next write goes, and the limit of
    // read_target. It starts at 0, so each application of a patch needs a member_files of its own.
    std::size_t written_ = 0;
};

// The file that a member named NAME.bps patches, numbered as file_name numbers it, or
// region_count + 1 for a name of no file.
std::size_t patched_file(const std::string& member_name)
{
    const std::string suffix = ".bps";
    // A member named just ".bps" has no file name before the suffix, and is refused along with
    // names that end otherwise.
    if (member_name.size() <= suffix.size() ||
        member_name.compare(member_name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return region_count + 1;
    }
    const std::string file = member_name.substr(0, member_name.size() - suffix.size());
    if (file == main_file_name) {
        return region_count;
    }
    const std::size_t k = region_of_file_name(file);
    // Whatever region_of_file_name gives from region_count up becomes region_count + 1, as
    // region_count itself means main.x here.
    return k < region_count ? k : region_count + 1;
}

// Whether the member's bytes have the CRC-32 that the archive gives them; stores false in *read
// when they could not be read.
bool member_checks(byte_source& archive, const zip_member& member, bool* read)
{
    // The CRC is carried from block to block, starting from 0, which is also the CRC-32 of an
    // empty member. When the result is false, *read tells a member that is damaged (true) from an
    // archive that could not be read (false).
    std::vector<unsigned char> block(check_block);
    std::uint32_t crc = 0;
    *read = true;
    for (std::uint64_t at = 0; at < member.size;) {
        // The smaller of the two is taken in 64 bits before the cast, so a size that does not fit
        // std::size_t is not cut down first.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), member.size - at));
        if (!archive.read(member.data + at, block.data(), n)) {
            *read = false;
            return false;
        }
        crc = crc32(block.data(), n, crc);
        at += n;
    }
    return crc == member.crc;
}

std::string in_patch(const zip_member& member, const std::string& patch_name)
{
    return shown_name(member.name) + " in " + shown_name(patch_name);
}

// Checks one member against the file it patches; returns the refusal, or nothing.
std::string check_member(byte_source& archive, const zip_member& member, const unsigned char* source,
                         const region_extent& extent, std::size_t k, const std::string& patch_name,
                         const std::string& image_name, bps_header* header)
{
    // Bit 0 of a zip member's flags marks it as encrypted. This and the method come before
    // anything is read, as member_files takes the patch's bytes straight from the archive, which
    // works only for stored, unencrypted members.
    if ((member.flags & 1U) != 0) {
        return in_patch(member, patch_name) + " is encrypted";
    }
    if (member.method != 0) {
        return in_patch(member, patch_name) +
               " is compressed: tovrak-patch reads stored members, as tovrak-diff --bps-parts writes them";
    }
    bool read = true;
    // The archive's own CRC is checked before the header is read, so a member whose bytes were
    // altered is reported as damaged rather than as a patch for some other file.
    if (!member_checks(archive, member, &read)) {
        return read ? in_patch(member, patch_name) + " is damaged" : cant_message(file_step::read, patch_name);
    }
    // No target and no room: only the header is read here, and a write would be refused.
    member_files files(archive, member, source, extent.length, nullptr, 0);
    switch (read_bps_header(files, member.size, header)) {
    case bps_fault::none:
        break;
    case bps_fault::not_bps:
        return in_patch(member, patch_name) + " is not a BPS patch";
    case bps_fault::cannot_read:
        return cant_message(file_step::read, patch_name);
    default:
        return in_patch(member, patch_name) + " is damaged";
    }
    const std::uint32_t crc = crc32(source, extent.length);
    // The patch has to be for exactly the bytes that the image holds in this file's extent. The
    // message shows both sizes and both CRCs, since either may be what differs.
    if (header->source_size != extent.length || header->source_crc != crc) {
        const std::string file = file_name(k).data();
        return shown_name(member.name) + " is for another " + file + " (" + std::to_string(header->source_size) +
               " bytes, " + crc_text(header->source_crc) + "; " + shown_name(image_name) + "'s is " +
               std::to_string(extent.length) + " bytes, " + crc_text(crc) + ")";
    }
    return std::string();
}

// Applies the patch of member, whose frame is header, to the source_length bytes at source,
// making its target in room bytes at place.
bps_fault apply_member(byte_source& archive, const zip_member& member, const bps_header& header,
                       const unsigned char* source, std::size_t source_length, unsigned char* place, std::size_t room)
{
    // A new member_files each time, so writing begins at place. The source's length and CRC are
    // taken from the bytes given, not from the header, so that the header is held against the real
    // source.
    member_files files(archive, member, source, source_length, place, room);
    return apply_bps_actions(files, header, member.size, source_length, crc32(source, source_length));
}

// Why member, the patch of file k, did not make it: a read that failed, or the damage found.
std::string member_fault_message(bps_fault fault, const zip_member& member, std::size_t k,
                                 const std::string& patch_name)
{
    if (fault == bps_fault::cannot_read) {
        return cant_message(file_step::read, patch_name);
    }
    return in_patch(member, patch_name) + " is damaged: it does not make the " + file_name(k).data() +
           " that it declares";
}

// The files of an image's split with a patch by parts applied, as a pack reads them.
class patched_split final : public pack_source {
public:
    patched_split(byte_source& archive, const parts_patch& patch, image_view original)
        : archive_(archive), patch_(patch), original_(original), split_(original)
    {
    }

    // For a patched file the length is the one that its header declares, known without applying
    // the patch, so the file is not made until read is called.
    presence look(std::size_t k) override
    {
        return patch_.patched[k] ? presence{true, patch_.headers[k].target_size} : split_.look(k);
    }

    read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) override
    {
        const split_file* file = split_.find(k);
        // Files without a patch come unchanged from the original's split.
        if (!patch_.patched[k] || file == nullptr) {
            return split_.read(k, place, room, length);
        }
        // A file longer than its room is refused for its length, which its patch declares.
        *length = patch_.headers[k].target_size;
        // Nothing is written at place in this case; *length being greater than room is what tells
        // the caller.
        if (*length > room) {
            return read_outcome::read;
        }
        // Made from the original's bytes at the moment of the read, so original has to keep the
        // bytes that read_parts_patch checked until the pack is over.
        fault_ = apply_member(archive_, patch_.members[k], patch_.headers[k], original_.bytes + file->extent.offset,
                              file->extent.length, place, room);
        // not_read does not say why, so the fault and the file's number are kept for
        // pack_parts_patch to word the refusal from.
        if (fault_ != bps_fault::none) {
            faulty_ = k;
            return read_outcome::not_read;
        }
        return read_outcome::read;
    }

    // The member that did not make its file, and why: bps_fault::none when every one did.
    bps_fault fault() const { return fault_; }
    // Means something only when fault() is not bps_fault::none; otherwise it is 0, which is also a
    // region's number.
    std::size_t faulty() const { return faulty_; }

private:
    byte_source& archive_;
    const parts_patch& patch_;
    image_view original_;
    split_source split_;
    bps_fault fault_ = bps_fault::none;
    std::size_t faulty_ = 0;
};

} // namespace

// Looks only at the first bytes and checks nothing further. Each magic needs count to reach its
// length, so a file of three bytes is unknown rather than read past its end.
patch_kind tell_patch_kind(const unsigned char* first, std::size_t count)
{
    const auto begins = [first, count](const char* magic, std::size_t length) {
        return count >= length && std::memcmp(first, magic, length) == 0;
    };
    if (begins("BPS1", 4)) {
        return patch_kind::bps;
    }
    if (begins("PATCH", 5)) {
        return patch_kind::ips;
    }
    // The second signature is that of a zip's end record, with which a zip of no members begins.
    if (begins("PK\x03\x04", 4) || begins("PK\x05\x06", 4)) {
        return patch_kind::zip;
    }
    return patch_kind::unknown;
}

// Starts with the loaded bytes, and the blocks and holes that follow are added on top. A CRC
// depends on order, so they have to come in the file's order, without gaps, from where the loaded
// bytes end.
file_crc::file_crc(image_view image, std::size_t loaded) : crc_(crc32(image.bytes, loaded)) {}

void file_crc::take_blocks(const unsigned char* old_block, std::size_t old_count, const unsigned char* /*new_block*/,
                           std::size_t /*new_count*/)
{
    // Only the old file's block counts; the new one's is passed over.
    crc_ = crc32(old_block, old_count, crc_);
}

void file_crc::take_common_hole(std::uint64_t length)
{
    // A hole reads as zeros, so its length is enough to carry the CRC across it.
    crc_ = crc32_zeros(crc_, length);
}

void file_crc::take_lone_hole(bool /*in_old*/, std::uint64_t length)
{
    crc_ = crc32_zeros(crc_, length);
}

// *patch may be used only when the text returned is empty: a refusal partway leaves the members
// accepted before it in place, and the header of the refused one may be filled in too.
std::string read_parts_patch(byte_source& archive, std::uint64_t size, image_view image, const std::string& patch_name,
                             const std::string& image_name, parts_patch* patch)
{
    std::vector<zip_member> members;
    switch (read_zip_members(archive, size, &members)) {
    case zip_fault::none:
        break;
    case zip_fault::cannot_read:
        return cant_message(file_step::read, patch_name);
    case zip_fault::not_zip:
    case zip_fault::damaged:
        return shown_name(patch_name) + " is a damaged zip";
    }
    const split_plan plan = plan_split(image);
    *patch = parts_patch{};
    for (const zip_member& member : members) {
        const std::size_t k = patched_file(member.name);
        // k is tested before the lookup, as region_count + 1 stands for no file. A name that is a
        // proper file's but that this image's split does not have ends in the same refusal.
        const split_file* file = k <= region_count ? find_split_file(plan, k) : nullptr;
        if (file == nullptr) {
            return shown_name(patch_name) + " holds " + shown_name(member.name) + ", which patches no file of " +
                   shown_name(image_name);
        }
        // Has to come before check_member, which would write the second member's header over the
        // first's.
        if (patch->patched[k]) {
            return shown_name(patch_name) + " holds " + shown_name(member.name) + " twice";
        }
        if (std::string refusal = check_member(archive, member, image.bytes + file->extent.offset, file->extent, k,
                                               patch_name, image_name, &patch->headers[k]);
            !refusal.empty()) {
            return refusal;
        }
        // Set only once the member has passed its checks, as patched_split and apply_parts_member
        // take a set flag to mean that the header and the member are there. The member is copied,
        // since the list it comes from ends with this function.
        patch->patched[k] = true;
        patch->members[k] = member;
    }
    return std::string();
}

// The files are made while pack_image asks for them, so a patch that fails shows up as a file that
// could not be read. Its refusal is then replaced by one that names the member.
pack_result pack_parts_patch(byte_source& archive, const parts_patch& patch, image_view original, image_buffer image,
                             const std::string& patch_name, const std::string& image_name, std::size_t loaded,
                             std::uint64_t file_length)
{
    patched_split files(archive, patch, original);
    pack_result packed = pack_image(image, files, image_name, loaded, file_length);
    if (files.fault() != bps_fault::none) {
        packed.refusal = member_fault_message(files.fault(), patch.members[files.faulty()], files.faulty(), patch_name);
    }
    return packed;
}

std::string apply_parts_member(byte_source& archive, const parts_patch& patch, std::size_t k, image_view image,
                               const std::string& patch_name, std::vector<unsigned char>* made)
{
    const split_plan plan = plan_split(image);
    const split_file* file = find_split_file(plan, k);
    const zip_member& member = patch.members[k];
    // Both are needed: an extent to read the source from and a checked patch. k has to be a file's
    // number, region_count at most, as it indexes the patch's arrays.
    if (file == nullptr || !patch.patched[k]) {
        return shown_name(patch_name) + " holds no patch of " + file_name(k).data();
    }
    const std::uint64_t length = patch.headers[k].target_size;
    // The length is only what the header claims, so it is bounded before memory is taken for it
    // and before it is cast to std::size_t.
    if (length > image_size) {
        return in_patch(member, patch_name) + " makes a " + file_name(k).data() + " of " + std::to_string(length) +
               " bytes, more than any region holds";
    }
    made->assign(static_cast<std::size_t>(length), 0);
    // On a fault, *made keeps its full length with only part of the file in it, so it is of use
    // only when the text returned is empty.
    const bps_fault fault = apply_member(archive, member, patch.headers[k], image.bytes + file->extent.offset,
                                         file->extent.length, made->data(), made->size());
    return fault == bps_fault::none ? std::string() : member_fault_message(fault, member, k, patch_name);
}

std::string bps_source_refusal(bps_files& files, const bps_header& header, image_view image,
                               const image_listing& listing, const std::string& patch_name,
                               const std::string& image_name, std::uint64_t image_length, std::uint32_t image_crc)
{
    // Metadata longer than this is no tovrak-diff's, whose records take a few bytes each.
    constexpr std::uint64_t longest_metadata = std::uint64_t{1} << 16U;
    std::vector<part_sum> sums;
    bool has_parts = false;
    // Tested before the buffer is made, as the size is the patch's own claim. Longer metadata is
    // not an error: the message then goes without the parts.
    if (header.metadata_size <= longest_metadata) {
        std::vector<unsigned char> metadata(static_cast<std::size_t>(header.metadata_size));
        // A failed read and another tool's metadata both leave has_parts false, so the refusal
        // still comes out, with sizes and CRCs alone.
        has_parts = files.read_patch(header.metadata_offset, metadata.data(), metadata.size()) &&
                    read_parts_metadata(std::string(metadata.begin(), metadata.end()), &sums);
    }
    const std::string differing = has_parts ? differing_parts(image, listing, sums) : std::string();
    return bps_source_message(patch_name, header, image_name, image_length, image_crc, has_parts, differing);
}

std::string not_a_patch_message(const std::string& patch_name)
{
    return shown_name(patch_name) + " is not a BPS patch, an IPS patch or a zip of BPS patches";
}

std::string bps_fault_message(bps_fault fault, const std::string& patch_name, const bps_header& header,
                              const std::string& image_name, const std::string& new_name)
{
    const std::string damaged = shown_name(patch_name) + " is damaged: ";
    // Ends two of the messages below: a target_size of 4096 gives "its actions make fewer than the
    // 4096 bytes that it declares".
    const std::string declared = std::to_string(header.target_size) + " bytes that it declares";
    switch (fault) {
    case bps_fault::none:
        break;
    case bps_fault::not_bps:
        return damaged + "it is shorter than any BPS patch";
    case bps_fault::patch_crc:
        return damaged + "its CRC-32 does not check";
    case bps_fault::damaged:
        return damaged + "its header runs past its end";
    // The short form, without sizes or CRCs; bps_source_message words the same refusal in full.
    case bps_fault::source_size:
    case bps_fault::source_crc:
        return shown_name(patch_name) + " is not for " + shown_name(image_name);
    case bps_fault::outside:
        return damaged + "an action reaches past " + shown_name(image_name) + ", the patch or what it has made";
    case bps_fault::past_target:
        return damaged + "its actions make more than the " + declared;
    case bps_fault::target_short:
        return damaged + "its actions make fewer than the " + declared;
    case bps_fault::target_crc:
        return damaged + "what it makes has not the " + crc_text(header.target_crc) + " that it declares";
    case bps_fault::cannot_read:
        return cant_message(file_step::read, patch_name);
    case bps_fault::cannot_write:
        return cant_message(file_step::write, new_name);
    }
    // Reached for bps_fault::none, which has no message.
    return std::string();
}

std::string bps_source_message(const std::string& patch_name, const bps_header& header, const std::string& image_name,
                               std::uint64_t image_length, std::uint32_t image_crc, bool has_parts,
                               const std::string& differing)
{
    std::string message = shown_name(patch_name) + " is for a " + std::to_string(header.source_size) +
                          "-byte image with " + crc_text(header.source_crc) + "; " + shown_name(image_name) + " is " +
                          std::to_string(image_length) + " bytes with " + crc_text(image_crc);
    // An empty differing has two meanings, which has_parts tells apart: without metadata nothing
    // is known of the parts, and the message stops at the CRCs. With it, each part that the patch
    // changes is as it should be, so the images differ elsewhere, where a patch by parts does not
    // look.
    if (has_parts && !differing.empty()) {
        message += "; it differs from that image in " + differing;
    } else if (has_parts) {
        message += "; it differs from that image only where the patch changes nothing, so a patch by parts "
                   "(tovrak-diff --bps-parts) may apply";
    }
    return message;
}

std::string ips_fault_message(ips_fault fault, const std::string& patch_name)
{
    const std::string damaged = shown_name(patch_name) + " is damaged: ";
    switch (fault) {
    case ips_fault::none:
    // Being stopped gives an empty text just as no fault does, so a caller cannot tell the two
    // apart by the message.
    case ips_fault::stopped:
        break;
    case ips_fault::not_ips:
        // Worded as for a file of no known kind, rather than as a damaged IPS patch.
        return not_a_patch_message(patch_name);
    case ips_fault::cut_short:
        return damaged + "a record is cut short";
    case ips_fault::no_end:
        return damaged + "it ends without EOF";
    case ips_fault::trailing:
        return damaged + "bytes follow its end";
    case ips_fault::cannot_read:
        return cant_message(file_step::read, patch_name);
    }
    return std::string();
}

/*
 * Makes a zip of patches, one for each file of NEW's split that differs from OLD's, or returns the
 * reason why patching by parts cannot give NEW. To find out, it packs NEW's files into a scratch
 * copy of OLD and compares the result with NEW, layout and length included. Patches are built only
 * once that trial agrees. An empty string means that the zip was stored; on a refusal the caller's
 * zip is left as it was.
 */
#include "parts_maker.h"

#include "comparison.h"
#include "disk_image.h"
#include "listing.h"
#include "pack.h"
#include "patch_plan.h"
#include "zip.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string region_words(std::size_t k)
{
    return "region " + std::string(region_number(k).data());
}

// The first region that one image's split has and the other's has not, named; or nothing.
std::string lone_region(const split_plan& old_split, const split_plan& new_split)
{
    // The loop stops short of region_count, the main file's number, so only regions are compared;
    // the lowest mismatch is the one named.
    for (std::size_t k = 0; k < region_count; ++k) {
        const bool in_old = find_split_file(old_split, k) != nullptr;
        const bool in_new = find_split_file(new_split, k) != nullptr;
        if (in_old != in_new) {
            return region_words(k) + (in_new ? " is only in NEW" : " is only in OLD");
        }
    }
    return std::string();
}

// Why the packed image is not NEW: the first part where they differ, in the comparison's order.
std::string packed_difference(image_view packed, std::uint64_t packed_length, const parts_side& new_side)
{
    image_comparison comparison{};
    compare_buffers(packed, list_image(packed, listing_detail::layout_only), new_side.image,
                    list_image(new_side.image, listing_detail::layout_only), comparison_limits{0, false}, &comparison);
    if (!comparison.parts.empty()) {
        const part_difference& first = comparison.parts.front();
        switch (first.kind) {
        // The main region was packed from NEW's own file and differing tails were refused before
        // the pack, so neither gets words here; the length check below still runs.
        case part_kind::main_region:
        case part_kind::tail:
            break;
        case part_kind::table:
            return "the region table differs from what a pack makes of it";
        case part_kind::region:
            return region_words(first.number) + " does not lie where a pack puts it";
        case part_kind::loose:
            return "loose bytes differ";
        }
    }
    // Equal buffers do not settle the length: a pack never makes the image shorter than OLD's
    // file, so a NEW that is shorter ends here even when only zeros were dropped.
    if (packed_length != new_side.length) {
        return "NEW is " + std::to_string(new_side.length) + " bytes, where a pack makes " +
               std::to_string(packed_length);
    }
    return std::string();
}

// Whether file k of the two splits holds the same bytes.
bool same_file(const split_source& old_files, image_view old_image, const split_source& new_files, image_view new_image,
               std::size_t k)
{
    const split_file* old_file = old_files.find(k);
    const split_file* new_file = new_files.find(k);
    // The lengths are compared first, so that memcmp reads no further than either file.
    return old_file->extent.length == new_file->extent.length &&
           std::memcmp(old_image.bytes + old_file->extent.offset, new_image.bytes + new_file->extent.offset,
                       new_file->extent.length) == 0;
}

} // namespace

std::string make_parts_patch(parts_side old_side, parts_side new_side, bool tails_differ, unsigned char* scratch,
                             std::vector<unsigned char>* zip)
{
    if (tails_differ) {
        return "the tail differs";
    }
    // Each split planned once, for the checks, the pack and the patches.
    const split_source old_files(old_side.image);
    split_source new_files(new_side.image);
    const split_plan& old_split = old_files.plan();
    const split_plan& new_split = new_files.plan();
    if (old_split.stopped_at < region_count) {
        return out_of_range_message(old_split.stopped_at) + " in OLD";
    }
    if (new_split.stopped_at < region_count) {
        return out_of_range_message(new_split.stopped_at) + " in NEW";
    }
    // Must come before same_file and the patch loop, which use the result of find for both images
    // without testing it for null.
    if (std::string lone = lone_region(old_split, new_split); !lone.empty()) {
        return lone;
    }
    // The pack overwrites its buffer, while OLD's own bytes are needed again below as the source
    // of each patch. scratch must hold image_size bytes.
    std::memcpy(scratch, old_side.image.bytes, image_size);
    // OLD's lengths go in, not NEW's, since the trial must give what a pack into OLD's file would
    // give.
    const pack_result packed = pack_image(image_buffer{scratch}, new_files, "OLD", old_side.loaded, old_side.length);
    if (!packed.refusal.empty()) {
        return "tovrak-pack refuses NEW's files for OLD: " + packed.refusal;
    }
    if (std::string difference =
            packed_difference(image_view{scratch}, packed.head_length + packed.tail_length, new_side);
        !difference.empty()) {
        return difference;
    }

    // Each file that differs, main.x first, then the regions in order.
    std::vector<std::string> patches;
    std::vector<zip_entry> entries;
    for (std::size_t i = 0; i < new_split.file_count; ++i) {
        const std::size_t k = new_split.files[i].number;
        if (same_file(old_files, old_side.image, new_files, new_side.image, k)) {
            continue;
        }
        const region_extent from = old_files.find(k)->extent;
        const region_extent to = new_split.files[i].extent;
        patches.push_back(
            file_patch(old_side.image.bytes + from.offset, from.length, new_side.image.bytes + to.offset, to.length));
        entries.push_back(zip_entry{std::string(file_name(k).data()) + ".bps", nullptr, 0});
    }
    // The pointers are set only now that patches has stopped growing: a push_back may move the
    // strings, and a short string can keep its bytes inside the object, so earlier pointers could
    // dangle. Both vectors grew together, so entry i belongs to patch i.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].data = reinterpret_cast<const unsigned char*>(patches[i].data());
        entries[i].size = patches[i].size();
    }
    *zip = stored_zip(entries);
    // Also reached when no file differs; the zip is then made from an empty list of entries.
    return std::string();
}

// What a whole image's patch tells of the parts of the image it is for, OLD, so that applied to
// another image it can say where that image differs, rather than only that its CRC-32 does. It is
// the patch's metadata, which other tools pass over, and as short as it can be, as it is part of
// every patch:
//
//   "tvk" 0x01     the magic and the version
//   then a record for each part that the patch changes, in the order a comparison lists them:
//     k, crc             region k (0x00 to 0xfe) and the CRC-32 of its bytes in OLD
//     0xff 0x00, crc     main.x
//     0xff 0x01, crc     the region table
//     0xff 0x02, k       region k, which OLD does not hold: one that NEW adds
//
// each CRC-32 in four bytes, least significant first.

#ifndef TOVRAK_PATCH_PARTS_H
#define TOVRAK_PATCH_PARTS_H

#include "comparison.h"
#include "disk_image.h"
#include "listing.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The parts are numbered as files are (file_name), with the region table after main.x.
constexpr std::size_t table_part = region_count + 1;

// A part as an image holds it: whether it does, and the CRC-32 of its bytes there.
struct part_sum {
    std::size_t number;
    bool present;
    std::uint32_t crc;
};

// Returns image's sum of the part numbered number: main.x and the table are always there; a
// region when it is valid and inside the buffer, as the listing of image says.
part_sum image_part_sum(image_view image, const image_listing& listing, std::size_t number);

// Returns OLD's sums of the parts that the comparison finds changed, added or removed: those
// that a patch from OLD to NEW changes. A region that only moved is not one of them.
std::vector<part_sum> changed_part_sums(image_view old_image, const image_listing& old_listing,
                                        const image_comparison& comparison);

// Returns the metadata that tells the sums.
std::string parts_metadata(const std::vector<part_sum>& sums);

// Reads metadata as parts_metadata writes it into *sums; returns false for anything else, as
// another tool's metadata is.
bool read_parts_metadata(const std::string& metadata, std::vector<part_sum>* sums);

// Returns the parts whose sums in image are not those given, as a message names them: "main.x,
// the region table and region 07"; an empty text when none differs.
std::string differing_parts(image_view image, const image_listing& listing, const std::vector<part_sum>& sums);

#endif

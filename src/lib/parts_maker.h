// Making a patch by parts (patching.h) of OLD and NEW: one BPS patch, NAME.bps, for each file
// of NEW's split that differs from OLD's, in a zip. A patch by parts says what tovrak-pack would
// make of those files, so it is made only when packing OLD with NEW's files gives NEW exactly;
// otherwise it is refused, saying why.

#ifndef TOVRAK_PARTS_MAKER_H
#define TOVRAK_PARTS_MAKER_H

#include "disk_image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An image as a patch by parts is made from it: its buffer as loaded, loaded bytes of it from a
// file of length bytes.
struct parts_side {
    image_view image;
    std::size_t loaded;
    std::uint64_t length;
};

// Makes the patch by parts from OLD to NEW into *zip, given whether their bytes past the buffer
// differ (tails_differ), packing OLD with NEW's files in scratch, image_size bytes of the
// caller's. Returns why no patch by parts makes NEW of OLD ("loose bytes differ", "the tail
// differs", "region 29 is only in NEW", ...), without the newline, with *zip left alone; or an
// empty text.
std::string make_parts_patch(parts_side old_side, parts_side new_side, bool tails_differ, unsigned char* scratch,
                             std::vector<unsigned char>* zip);

#endif

// How tovrak-patch applies a patch of each kind to IMAGE and writes NEW: a whole image's BPS
// patch, an IPS patch, or a zip of BPS patches by parts, told apart by their first bytes.

#ifndef TOVRAK_APPLY_PATCH_H
#define TOVRAK_APPLY_PATCH_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// IMAGE and PATCH, both regular files, open for reading: IMAGE of image_length bytes, loaded of
// them in the buffer; PATCH of patch_size.
struct patch_inputs {
    std::FILE* image;
    std::uint64_t image_length;
    std::size_t loaded;
    std::FILE* patch;
    std::uint64_t patch_size;
};

// Applies PATCH to IMAGE and writes the result to NEW as tovrak-pack writes a new image; closes
// both inputs. Returns the message of the refusal or the failure, without the newline, or an
// empty text once NEW is written.
std::string apply_patch(const patch_inputs& inputs, const std::string& image_path, const std::string& patch_path,
                        const std::string& new_path);

#endif

// Writing a new image in place of a file, as tovrak-pack writes NEW: into a temporary file
// beside it, renamed over it only once whole and on the disk, so that NEW is either as it was or
// whole, and no other file is left behind, on any failure or interrupt.

#ifndef TOVRAK_NEW_IMAGE_H
#define TOVRAK_NEW_IMAGE_H

#include "disk_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Writes the first length bytes of head, and then the rest bytes of the image file past the
// buffer, read from image (the file named image_path, open for reading), to a new file beside
// new_path, and renames it to new_path; closes image. head's bytes carry the tail's on their way
// once written. Returns the message of what failed, without a newline, or an empty text: with
// no file left behind, or, when only the flush of the folder failed, with the new file in
// new_path's place.
std::string write_new_image(const std::string& new_path, image_buffer head, std::size_t length, std::FILE* image,
                            std::uint64_t rest, const std::string& image_path);

#endif

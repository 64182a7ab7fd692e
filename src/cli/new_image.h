// Writing a new image in place of a file, as tovrak-pack and tovrak-patch write NEW: into a
// temporary file beside it, renamed over it only once whole and on the disk, so that NEW is
// either as it was or whole, and no other file is left behind, on any failure or interrupt.

#ifndef TOVRAK_NEW_IMAGE_H
#define TOVRAK_NEW_IMAGE_H

#include "disk_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// What a new file is made of, as write_new_file writes it.
class new_file_content {
public:
    // Writes the whole of it to out, a file that create_file_beside made, open for reading and
    // writing and standing at its start. Returns the message of what failed, without a newline,
    // or an empty text.
    virtual std::string write(std::FILE* out) = 0;
    // Closes the files that it was read from, before the new file takes NEW's name: Windows
    // refuses to rename over a file that is still open, and NEW may be one of them.
    virtual void close_inputs() = 0;

    new_file_content() = default;
    new_file_content(const new_file_content&) = delete;
    new_file_content& operator=(const new_file_content&) = delete;

protected:
    ~new_file_content() = default;
};

// Writes content to a new file beside new_path, and renames it to new_path. Returns the message
// of what failed, without a newline, or an empty text: with no file left behind, or, when only
// the flush of the folder failed, with the new file in new_path's place. The content's inputs
// are closed on every path.
std::string write_new_file(const std::string& new_path, new_file_content& content);

// Writes the first length bytes of head, and then the rest bytes of the image file past the
// buffer, read from image (the file named image_path, open for reading), as write_new_file
// writes a file to new_path; closes image. head's bytes carry the tail's on their way once
// written.
std::string write_new_image(const std::string& new_path, image_buffer head, std::size_t length, std::FILE* image,
                            std::uint64_t rest, const std::string& image_path);

#endif

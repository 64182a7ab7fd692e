// Reading two images side by side, as a comparison does: both opened and loaded, OLD into the
// one buffer and NEW into a buffer of its own, and each tail read on from its stream.

#ifndef TOVRAK_IMAGES_H
#define TOVRAK_IMAGES_H

#include "comparison.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// An image's tail as its stream reads on past the buffer, passing over the holes that the
// system tells of.
class stream_tail final : public tail_source {
public:
    explicit stream_tail(std::FILE* stream) : stream_(stream) {}

    std::size_t read(unsigned char* block, std::size_t room, bool* failed) override;
    std::uint64_t next_data(std::uint64_t offset) override;
    bool skip_to(std::uint64_t offset) override;

private:
    std::FILE* stream_;
};

// Both images, open and loaded: OLD in the one buffer, NEW in a buffer of its own with room for a
// block of each tail after it, in one allocation that one large page can hold.
struct loaded_images {
    std::FILE* old_image = nullptr;
    std::FILE* new_image = nullptr;
    std::size_t old_loaded = 0;
    std::size_t new_loaded = 0;
    unsigned char* new_buffer = nullptr;
    // NEW is OLD's stream itself, one FIFO or pipe named twice: NEW is what OLD leaves of it, so
    // it is read only once OLD has been read to its end (load_new_after_old).
    bool one_stream = false;
};

// Opens and loads both images, but for NEW when it is OLD's stream; returns the message of what
// failed, without a newline, or nothing. Nothing is written to either image, so closing them
// cannot lose data: a failure leaves them to the exit.
std::string load_images(const std::string& old_path, const std::string& new_path, loaded_images* loaded);

// Loads NEW when it is OLD's stream, now that OLD's tail has been read to its end: it finds the
// stream ended. Returns the message of what failed, or nothing; a stream that a writer has since
// filled past the buffer fails too, as its tail could not be compared with OLD's any more.
std::string load_new_after_old(const std::string& new_path, loaded_images* loaded);

// Compares the loaded images into *comparison, as far as limits keeps: their tails read to their
// ends a block at a time, then NEW loaded if it is OLD's stream, then the buffers; closes both
// images. Returns the message of what could not be read, without a newline, or nothing.
std::string compare_loaded_images(loaded_images& images, const std::string& old_path, const std::string& new_path,
                                  comparison_limits limits, image_comparison* comparison);

#endif

// A whole image's patch, as tovrak-diff --bps makes it: a BPS patch (bps.h) whose source is the
// whole of OLD's file and whose target the whole of NEW's, planned from the layout rather than
// found by a search. Each byte of NEW is looked for where OLD holds the same part: a region's
// bytes in OLD's region of the same number, wherever it lies, and every other byte at its own
// offset, as patch_plan.h copies or carries them; so a region that only moved costs one copy, and
// so do all the regions that a grown one moved.
//
// The tails past the buffer are walked a block at a time, as a comparison walks them, and the
// patch is handed over a piece at a time, so that a tail of any length needs a bounded memory;
// holes in both tails cost neither a read nor a byte of the patch.

#ifndef TOVRAK_IMAGE_PATCH_H
#define TOVRAK_IMAGE_PATCH_H

#include "comparison.h"
#include "disk_image.h"
#include "listing.h"
#include "patch_plan.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Where a patch goes as it is made, a piece at a time, in order.
class patch_sink {
public:
    // Puts the next piece; returns false when it could not.
    virtual bool put(const std::string& piece) = 0;

    patch_sink() = default;
    patch_sink(const patch_sink&) = delete;
    patch_sink& operator=(const patch_sink&) = delete;

protected:
    ~patch_sink() = default;
};

class image_patch final : public tail_walk {
public:
    // Begins the patch from OLD's file, of old_length bytes, to NEW's, of new_length: the lengths
    // that the files will have been found to have, as the patch declares them first. Its pieces
    // go to sink, which must outlive it, as each step of the plan makes them.
    image_patch(std::uint64_t old_length, std::uint64_t new_length, const std::string& metadata, patch_sink& sink);

    // Plans NEW's bytes in the buffer, as far as its file reaches, from the buffers as loaded
    // and listed: old_loaded and new_loaded bytes of them came from the files. Once, before the
    // tails are walked.
    void add_buffers(image_view old_image, const image_listing& old_listing, std::size_t old_loaded,
                     image_view new_image, const image_listing& new_listing, std::size_t new_loaded);

    enum class outcome { written, not_written, length_changed };

    // Ends the patch, once the tails are walked, and puts its last piece. Returns not_written
    // when a piece could not be put, and length_changed, with no last piece put, when a file was
    // not as long as it was declared to be: it changed while it was read, and the patch would
    // not be its.
    outcome finish();

    // True when the two files are the same, byte for byte, as far as they have been walked.
    bool same() const { return !differs_; }

private:
    void take_blocks(const unsigned char* old_block, std::size_t old_count, const unsigned char* new_block,
                     std::size_t new_count) override;
    void take_common_hole(std::uint64_t length) override;
    void take_lone_hole(bool in_old, std::uint64_t length) override;

    // The bytes of NEW's buffer from from up to to, each looked for at its own offset in OLD.
    void add_in_place(image_view old_image, image_view new_image, std::size_t from, std::size_t to);
    // Puts the bytes made so far to the sink, unless a piece has failed already.
    void pass_on();

    patch_plan plan_;
    patch_sink& sink_;
    bool sink_failed_ = false;
    std::uint64_t old_length_;
    std::uint64_t new_length_;
    std::size_t old_loaded_ = 0;
    std::size_t new_loaded_ = 0;
    std::uint32_t old_crc_ = 0;
    std::uint32_t new_crc_ = 0;
    bool differs_ = false;
};

#endif

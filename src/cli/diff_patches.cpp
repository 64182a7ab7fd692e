/*
 * Makes a patch from two loaded images and sends it to standard output, in one of two ways. The
 * BPS patch streams: lengths are settled first, then the buffers and the files' tails pass through
 * image_patch, which hands its pieces to the sink. The patch by parts is built whole in memory and
 * written at the end. Failures go through fail, whose status is returned.
 */
#include "diff_patches.h"

#include "comparison.h"
#include "disk_image.h"
#include "image_patch.h"
#include "images.h"
#include "listing.h"
#include "parts_maker.h"
#include "patch_parts.h"
#include "platform.h"
#include "run_failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

// The header's extern declaration gives this const pointer external linkage; without it the name
// would be local to this source.
const char* const patch_to_terminal_message =
    "a patch is not for a terminal: send it to a file, as in tovrak-diff --bps OLD NEW > change.bps\n";

namespace {

// Standard output as a patch's pieces go out to it.
class standard_output_sink final : public patch_sink {
public:
    bool put(const std::string& piece) override { return write_standard_output_part(piece); }
};

// Stores the length of an image's file in *length: what the buffer took of a file that did not
// fill it, and otherwise the length of a regular file, as a patch declares it before its
// bytes. Returns the message of a file whose length cannot be told so, or nothing.
std::string image_length(std::FILE* image, std::size_t loaded, const std::string& path, std::uint64_t* length)
{
    *length = loaded;
    // A pipe that ended after 1000 bytes has that length, since its end was seen; one that filled
    // the buffer may go on, so only a regular file will do.
    if (loaded < image_size || regular_file_length(image, length)) {
        return std::string();
    }
    return cant_message(file_step::read, path) + " (not a regular file, whose length a patch tells before its bytes)";
}

} // namespace

int write_bps_patch(loaded_images& images, const std::string& old_path, const std::string& new_path,
                    const run_failure& fail, memory_use& memory)
{
    std::uint64_t old_length = 0;
    std::uint64_t new_length = 0;
    if (const std::string trouble = image_length(images.old_image, images.old_loaded, old_path, &old_length);
        !trouble.empty()) {
        return fail(trouble + "\n");
    }
    // One stream named twice: OLD did not fill the buffer, or it would be no regular file.
    if (const std::string trouble = load_new_after_old(new_path, &images); !trouble.empty()) {
        return fail(trouble + "\n");
    }
    // Only now can NEW's length be told, as new_loaded is set by the loading above.
    if (const std::string trouble = image_length(images.new_image, images.new_loaded, new_path, &new_length);
        !trouble.empty()) {
        return fail(trouble + "\n");
    }
    const image_view old_bytes = loaded_image();
    const image_view new_bytes{images.new_buffer};
    const image_listing old_listing = list_image(old_bytes, listing_detail::layout_only);
    const image_listing new_listing = list_image(new_bytes, listing_detail::layout_only);
    image_comparison comparison{};
    // This covers the buffers alone and serves only the metadata, which the patch takes before the
    // tails are read.
    compare_buffers(old_bytes, old_listing, new_bytes, new_listing, comparison_limits{0, false}, &comparison);

    memory.writing_standard_output();
    standard_output_sink out;
    image_patch patch(old_length, new_length, parts_metadata(changed_part_sums(old_bytes, old_listing, comparison)),
                      out);
    // BPS builds its target from front to back, so the buffers go in before the tails.
    patch.add_buffers(old_bytes, old_listing, images.old_loaded, new_bytes, new_listing, images.new_loaded);
    stream_tail old_tail(images.old_image);
    stream_tail new_tail(images.new_image);
    // A file that ended within its buffer has no tail and is passed as null. The blocks read go
    // into new_buffer beyond image_size, so that allocation must be larger than the image, whose
    // bytes stay as they are.
    const tail_outcome tails =
        compare_tails(images.old_loaded == image_size ? &old_tail : nullptr,
                      images.new_loaded == image_size ? &new_tail : nullptr, images.new_buffer + image_size, &patch);
    if (tails != tail_outcome::compared) {
        return fail(file_step::read, tails == tail_outcome::old_not_read ? old_path : new_path);
    }
    // From here on nothing may read through the two tails, finish included.
    static_cast<void>(std::fclose(images.old_image)); // only read
    static_cast<void>(std::fclose(images.new_image));
    // There is no default: an outcome added to image_patch needs its own case, or it goes on to
    // the close as if written.
    switch (patch.finish()) {
    case image_patch::outcome::written:
        break;
    case image_patch::outcome::not_written:
        return fail(file_step::write, "standard output");
    case image_patch::outcome::length_changed:
        return fail("an image changed while it was read: run again once nothing writes to it\n");
    }
    // A write error may show only at the close, so the status waits for it.
    if (!close_standard_output()) {
        return fail(file_step::write, "standard output");
    }
    // The patch is asked, not comparison, which knows nothing of the tails.
    return patch.same() ? 0 : 1;
}

int write_parts_patch(loaded_images& images, const std::string& old_path, const std::string& new_path,
                      const run_failure& fail, memory_use& memory)
{
    // The tails, read to their ends, tell whether they differ, and both files' lengths.
    image_comparison comparison{};
    if (const std::string trouble =
            compare_loaded_images(images, old_path, new_path, comparison_limits{0, false}, &comparison);
        !trouble.empty()) {
        return fail(trouble + "\n");
    }
    // Relies on the tail being the last part listed; the test for empty comes first because back()
    // on an empty vector is undefined.
    const bool tails_differ = !comparison.parts.empty() && comparison.parts.back().kind == part_kind::tail;
    const image_view old_bytes = loaded_image();
    const image_view new_bytes{images.new_buffer};

    memory.writing_standard_output();
    unsigned char* scratch = allocate_buffer(image_size);
    if (scratch == nullptr) {
        // Thrown so that this failure takes the same way out as a vector's or a string's own.
        throw std::bad_alloc();
    }
    std::vector<unsigned char> zip;
    // The zip is complete before a byte is written, so a refusal leaves standard output without
    // part of a patch.
    if (const std::string refusal = make_parts_patch(parts_side{old_bytes, images.old_loaded, comparison.old_length},
                                                     parts_side{new_bytes, images.new_loaded, comparison.new_length},
                                                     tails_differ, scratch, &zip);
        !refusal.empty()) {
        return fail("can't make a patch by parts: " + refusal + "; tovrak-diff --bps makes one of the whole image\n");
    }
    if (!write_standard_output_bytes(std::string(zip.begin(), zip.end()))) {
        return fail(file_step::write, "standard output");
    }
    // Here comparison has taken in the tails too, so it can give the status.
    return images_same(comparison) ? 0 : 1;
}

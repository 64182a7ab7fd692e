/*
 * Opens two images, loads one into the shared buffer and the other into an allocated one, and
 * passes both on for comparison together with readers for what lies past them. load_images has to
 * run first, as it fills the loaded_images that compare_loaded_images works from and whose streams
 * it closes on success. Each step returns an error text, and an empty one lets the next step go
 * on.
 */
#include "images.h"

#include "comparison.h"
#include "disk_image.h"
#include "listing.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

std::size_t stream_tail::read(unsigned char* block, std::size_t room, bool* failed)
{
    // A short count alone may just be the end of the file, so failed is set only when the stream's
    // error flag is up as well.
    const std::size_t count = std::fread(block, 1, room, stream_);
    *failed = count < room && std::ferror(stream_) != 0;
    return count;
}

std::uint64_t stream_tail::next_data(std::uint64_t offset)
{
    return ::next_data(stream_, offset);
}

bool stream_tail::skip_to(std::uint64_t offset)
{
    return seek_stream(stream_, offset);
}

static_assert(image_size + 2 * tail_block <= std::size_t{2} << 20U, "NEW's buffer and both blocks fit in a large page");

std::string load_images(const std::string& old_path, const std::string& new_path, loaded_images* loaded)
{
    loaded->old_image = open_image_file(old_path.c_str());
    if (loaded->old_image == nullptr) {
        return cant_message(file_step::open, old_path);
    }
    loaded->new_image = open_second_image_file(new_path.c_str(), loaded->old_image, &loaded->one_stream);
    if (loaded->new_image == nullptr) {
        return cant_message(file_step::open, new_path);
    }
    if (!load_image(loaded->old_image, &loaded->old_loaded)) {
        return cant_message(file_step::read, old_path);
    }
    loaded->new_buffer = allocate_buffer(image_size + 2 * tail_block);
    if (loaded->new_buffer == nullptr) {
        return cant_message(file_step::read, new_path);
    }
    // With one stream the load is put off and new_loaded stays 0, but the buffer is already there
    // for load_new_after_old to fill.
    if (!loaded->one_stream &&
        !load_image_into(image_buffer{loaded->new_buffer}, loaded->new_image, &loaded->new_loaded)) {
        return cant_message(file_step::read, new_path);
    }
    return std::string();
}

std::string load_new_after_old(const std::string& new_path, loaded_images* loaded)
{
    if (!loaded->one_stream) {
        return std::string();
    }
    if (!load_image_into(image_buffer{loaded->new_buffer}, loaded->new_image, &loaded->new_loaded) ||
        loaded->new_loaded == image_size) {
        return cant_message(file_step::read, new_path);
    }
    return std::string();
}

std::string compare_loaded_images(loaded_images& images, const std::string& old_path, const std::string& new_path,
                                  comparison_limits limits, image_comparison* comparison)
{
    // The tails: only a file that filled the buffer has one, and each is read once, to its end.
    stream_tail old_tail(images.old_image);
    stream_tail new_tail(images.new_image);
    tail_comparison tail(limits);
    // A null pointer stands for an image without a tail. With one stream new_loaded is still 0
    // here, so NEW passes null and only old_tail reads the stream. The blocks start at new_buffer
    // + image_size, which leaves NEW's loaded bytes intact.
    const tail_outcome tails =
        compare_tails(images.old_loaded == image_size ? &old_tail : nullptr,
                      images.new_loaded == image_size ? &new_tail : nullptr, images.new_buffer + image_size, &tail);
    if (tails != tail_outcome::compared) {
        return cant_message(file_step::read, tails == tail_outcome::old_not_read ? old_path : new_path);
    }
    // Has to come before NEW is listed below: with one stream, new_buffer holds nothing of NEW
    // until this call.
    if (std::string trouble = load_new_after_old(new_path, &images); !trouble.empty()) {
        return trouble;
    }
    const image_view old_bytes = loaded_image();
    const image_view new_bytes{images.new_buffer};
    compare_buffers(old_bytes, list_image(old_bytes, listing_detail::layout_only), new_bytes,
                    list_image(new_bytes, listing_detail::layout_only), limits, comparison);
    static_cast<void>(std::fclose(images.old_image)); // both only read
    static_cast<void>(std::fclose(images.new_image));
    // Needs the final new_loaded, which load_new_after_old may have set only after the tails were
    // compared.
    tail.finish(images.old_loaded, images.new_loaded, comparison);
    return std::string();
}

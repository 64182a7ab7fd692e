/*
 * Builds a file under a temporary name and gives it the target's name as the last step.
 * write_new_file sets the order for whatever content it is given: create, write, close the inputs,
 * sync, close, replace. packed_image is the content that write_new_image passes to it, a head from
 * memory followed by a tail from the image's file.
 */
#include "new_image.h"

#include "disk_image.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

std::string write_new_file(const std::string& new_path, new_file_content& content)
{
    file_beside out;
    if (!create_file_beside(new_path, &out)) {
        content.close_inputs();
        return cant_message(file_step::create, new_path);
    }
    std::string trouble = content.write(out.stream);
    content.close_inputs();
    // Skipped once writing has failed, so that trouble keeps the first message.
    if (trouble.empty() && !sync_file(out.stream)) {
        trouble = cant_message(file_step::write, new_path);
    }
    // The close stands first in the condition so that it runs even after a failure; its own
    // failure is reported only when nothing failed earlier.
    if (std::fclose(out.stream) != 0 && trouble.empty()) {
        trouble = cant_message(file_step::write, new_path);
    }
    if (!trouble.empty()) {
        remove_file(&out);
        return trouble;
    }
    switch (replace_file(&out)) {
    case replace_result::replaced:
        return std::string();
    case replace_result::not_replaced:
        break;
    // Returns without remove_file, since by now the new file has taken new_path's name.
    case replace_result::not_flushed:
        return cant_message(file_step::write, new_path);
    }
    remove_file(&out);
    return cant_message(file_step::create, new_path);
}

namespace {

// A packed image: the head from the buffer, then the tail copied from the image's file.
class packed_image final : public new_file_content {
public:
    packed_image(image_buffer head, std::size_t length, std::FILE* image, std::uint64_t rest,
                 const std::string& image_path, const std::string& new_path)
        : head_(head), length_(length), image_(image), rest_(rest), image_path_(image_path), new_path_(new_path)
    {
    }

    std::string write(std::FILE* out) override
    {
        if (!write_image_head(out, head_.bytes, length_, image_)) {
            return cant_message(file_step::write, new_path_);
        }
        // The tail is read from image_size on but lands at length_, so it moves when the head's
        // length differs from the buffer's. The head has to be written first, because head_.bytes
        // is overwritten as the copying buffer.
        switch (copy_file_part(image_, image_size, rest_, out, length_, head_.bytes, image_size)) {
        case copy_result::copied:
            return std::string();
        case copy_result::not_read:
            return cant_message(file_step::read, image_path_);
        case copy_result::not_written:
            break;
        }
        return cant_message(file_step::write, new_path_);
    }

    void close_inputs() override
    {
        static_cast<void>(std::fclose(image_)); // only read
    }

private:
    image_buffer head_;
    std::size_t length_;
    std::FILE* image_;
    std::uint64_t rest_;
    // Both paths are references, so the caller's strings must outlive this object.
    const std::string& image_path_;
    const std::string& new_path_;
};

} // namespace

std::string write_new_image(const std::string& new_path, image_buffer head, std::size_t length, std::FILE* image,
                            std::uint64_t rest, const std::string& image_path)
{
    packed_image content(head, length, image, rest, image_path, new_path);
    return write_new_file(new_path, content);
}

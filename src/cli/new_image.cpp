#include "new_image.h"

#include "disk_image.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

std::string write_new_image(const std::string& new_path, image_buffer head, std::size_t length, std::FILE* image,
                            std::uint64_t rest, const std::string& image_path)
{
    file_beside out;
    if (!create_file_beside(new_path, &out)) {
        static_cast<void>(std::fclose(image)); // only read
        return cant_message(file_step::create, new_path);
    }
    copy_result result =
        write_image_head(out.stream, head.bytes, length, image) ? copy_result::copied : copy_result::not_written;
    if (result == copy_result::copied) {
        result = copy_file_part(image, image_size, rest, out.stream, length, head.bytes, image_size);
    }
    // Closed before the rename, which Windows refuses for a file still open, as NEW may be IMAGE.
    static_cast<void>(std::fclose(image)); // only read
    if (result == copy_result::copied && !sync_file(out.stream)) {
        result = copy_result::not_written;
    }
    if (std::fclose(out.stream) != 0 && result == copy_result::copied) {
        result = copy_result::not_written;
    }
    if (result != copy_result::copied) {
        remove_file(&out);
        return result == copy_result::not_read ? cant_message(file_step::read, image_path)
                                               : cant_message(file_step::write, new_path);
    }
    switch (replace_file(&out)) {
    case replace_result::replaced:
        return std::string();
    case replace_result::not_replaced:
        break;
    case replace_result::not_flushed:
        return cant_message(file_step::write, new_path);
    }
    remove_file(&out);
    return cant_message(file_step::create, new_path);
}

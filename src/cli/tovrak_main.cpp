// tovrak IMAGE: splits a disk image into main.x and one numbered file per valid region of its
// region table, all in the current directory, listing each numbered file on standard output.
// Exits 0 when the table has been walked, 1 after a one-line diagnostic on standard error.

#include "disk_image.h"
#include "pack.h"
#include "platform.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace {

// Writes the diagnostic to standard error, after what has been listed so far; returns the exit
// status of a failed run.
int fail(const std::string& message)
{
    // Exit status 1 reports the failure even when neither stream can be written.
    static_cast<void>(std::fflush(stdout));
    write_standard_error(message + "\n");
    return 1;
}

// Writes the length bytes of disk_image from offset to the named file, in one write; returns 0, or
// the exit status of a failed run after its diagnostic.
int write_image_file(const char* name, std::size_t offset, std::size_t length)
{
    switch (write_output_file(name, disk_image + offset, length)) {
    case write_result::written:
        return 0;
    case write_result::not_created:
        return fail(cant_message(file_step::create, name));
    case write_result::not_written:
        break;
    }
    return fail(cant_message(file_step::write, name));
}

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    if (argc != 2) {
        return fail("tovrak <disk image>");
    }
    const char* image_path = argv[1];

    std::FILE* image = open_image_file(image_path);
    if (image == nullptr) {
        return fail(cant_message(file_step::open, image_path));
    }
    const bool loaded = load_image(image);
    // Nothing was written to the image, so closing it cannot lose data.
    static_cast<void>(std::fclose(image));
    if (!loaded) {
        return fail(cant_message(file_step::read, image_path));
    }

    // main.x first, unlisted; then each region's file, its name listed before it is made.
    const split_plan split = plan_split(loaded_image());
    for (std::size_t i = 0; i < split.file_count; ++i) {
        const split_file& file = split.files[i];
        const region_file_name_text name = file_name(file.number);
        if (file.number < region_count) {
            // A failed listing leaves the stream's error flag set; it is reported once the files are written.
            static_cast<void>(std::puts(name.data()));
        }
        if (const int status = write_image_file(name.data(), file.extent.offset, file.extent.length); status != 0) {
            return status;
        }
    }
    if (split.stopped_at < region_count) {
        return fail(out_of_range_message(split.stopped_at));
    }

    const bool listed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (std::fclose(stdout) != 0 || !listed) {
        write_standard_error(cant_message(file_step::write, "standard output") + "\n");
        return 1;
    }
    return 0;
}

// tovrak-list [--json] [--] IMAGE, or tovrak-list --version | --help: shows what IMAGE holds and what tovrak and
// tovrak-pack would make of it, without writing a file: how long it is, its regions and where the table ends, what a
// pack may change, and a row for the main region and each region of the table; with --json, the same as one JSON
// document. Loads IMAGE as tovrak does. Exits 0 once the listing is written, 1 after a one-line diagnostic on standard
// error.

#include "command_line.h"
#include "disk_image.h"
#include "listing.h"
#include "platform.h"
#include "run_failure.h"

#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr const char* usage = "tovrak-list [--json] [--] <disk image>\n";

constexpr run_failure fail{1};

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    constexpr program_help help{"tovrak-list", usage, "Lists a disk image's regions, without writing a file.",
                                "  --json  the listing as one JSON document\n"
                                "  --      the path follows, whatever it begins with\n",
                                "Looking inside an image"};
    if (int status = 0; answered_standard_option(argc, argv, help, fail, &status)) {
        return status;
    }
    const command_line line = read_command_line(argc, argv, {"--json"}, 1);
    if (!line.usable) {
        return fail(usage);
    }
    const bool json = line.option == 0;
    const std::string image_path = argv[line.first_path];

    std::FILE* image = open_image_file(image_path.c_str());
    if (image == nullptr) {
        return fail(file_step::open, image_path);
    }
    std::size_t loaded = 0;
    bool read = load_image(image, &loaded);
    // One byte past the buffer tells a file that fills it from a longer one; the rest is never read.
    bool longer = false;
    if (read && loaded == image_size) {
        longer = std::fgetc(image) != EOF;
        read = std::ferror(image) == 0;
    }
    // Nothing was written to the image, so closing it cannot lose data.
    static_cast<void>(std::fclose(image));
    if (!read) {
        return fail(file_step::read, image_path);
    }

    // Memory holds the listing of what was read, then the listing's text.
    memory_use memory(fail);
    memory.reading(image_path);
    try {
        const image_listing listing = list_image(loaded_image());
        memory.writing_standard_output();
        const bool written = json ? write_standard_output_bytes(listing_json(listing, image_path, loaded, longer))
                                  : write_standard_output(listing_text(listing, image_path, loaded, longer));
        if (!written) {
            return fail(file_step::write, "standard output");
        }
    } catch (const std::bad_alloc&) {
        return memory.failed();
    }
    return 0;
}

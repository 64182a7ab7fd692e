// tovrak-pack [--] IMAGE NEW, or tovrak-pack --version | --help: puts main.x and the numbered region files in the
// current directory, as tovrak split them from IMAGE and as they have been changed since, back into IMAGE's layout, and
// writes the result to NEW. Every byte that the table does not describe is IMAGE's own. Reads only regular files, whose
// sizes tell their lengths before they are read. Prints nothing and exits 0 once NEW is written and its folder flushed;
// exits 1 after a one-line message on standard error, with NEW as it was and no other file left behind, but when only
// that flush failed, and NEW is already in place.

#include "command_line.h"
#include "disk_image.h"
#include "folder_files.h"
#include "new_image.h"
#include "pack.h"
#include "platform.h"
#include "run_failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr run_failure refuse{1};

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    constexpr const char* usage = "tovrak-pack [--] <disk image> <new disk image>\n";
    constexpr program_help help{"tovrak-pack", usage, "Rebuilds a disk image from the files that tovrak split it into.",
                                "  --  the two paths follow, whatever they begin with\n", "Changing an image"};
    if (int status = 0; answered_standard_option(argc, argv, help, refuse, &status)) {
        return status;
    }
    // "--" before the paths lets them begin with a dash; any other argument is a path.
    const command_line line = read_command_line(argc, argv, {}, 2);
    if (!line.usable) {
        return refuse(usage);
    }
    const std::string image_path = argv[line.first_path];
    const std::string new_path = argv[line.first_path + 1];

    // The image stays open until NEW is written: what lies past the buffer is copied from it then.
    // A refusal leaves it to the exit to close.
    // Only a file will do: the rest of a stream, /dev/zero's say, would have no end.
    std::FILE* image = nullptr;
    std::uint64_t image_length = 0;
    switch (open_regular_file(image_path.c_str(), &image, &image_length)) {
    case open_result::opened:
        break;
    case open_result::not_opened:
        return refuse(file_step::open, image_path);
    case open_result::not_a_file:
        // Said, as the path alone would not say it: <(gzip -dc image.gz) is a pipe.
        return refuse(cant_message(file_step::read, image_path) + " (not a regular file)\n");
    }
    std::size_t loaded = 0;
    if (!load_image(image, &loaded)) {
        return refuse(file_step::read, image_path);
    }

    // A refusal writes nothing; the new image is written from the buffer, then the tail. Memory
    // holds the folder's names and the pack's plan, then NEW's names; a new file that was made
    // is removed before the run fails for want of memory.
    memory_use memory(refuse);
    memory.reading(image_path);
    try {
        folder_source folder;
        const pack_result packed = pack_image(loaded_image(), folder, image_path, loaded, image_length);
        if (!packed.refusal.empty()) {
            return refuse(packed.refusal + "\n");
        }
        memory.writing(new_path);
        const std::string trouble =
            write_new_image(new_path, loaded_image(), packed.head_length, image, packed.tail_length, image_path);
        return trouble.empty() ? 0 : refuse(trouble + "\n");
    } catch (const std::bad_alloc&) {
        return memory.failed();
    }
}

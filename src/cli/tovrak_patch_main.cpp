// tovrak-patch [--] IMAGE PATCH NEW, or tovrak-patch --version | --help: applies PATCH to IMAGE and
// writes the result to NEW. PATCH is told by its content: a BPS patch of a whole image, which
// must be for IMAGE by its length and CRC-32; an IPS patch, which carries no checksum and so
// applies to any file; or a zip of BPS patches by parts, one for each file of IMAGE's split that
// it changes, which applies wherever IMAGE's regions lie, the patched files packed back as
// tovrak-pack packs them. Prints nothing and exits 0 once NEW is written and its folder flushed;
// exits 1 after a one-line message on standard error, with NEW as it was and no other file left
// behind, but when only that flush failed, and NEW is already in place.

#include "apply_patch.h"
#include "command_line.h"
#include "disk_image.h"
#include "platform.h"
#include "run_failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr run_failure refuse{1};

// Opens a file that a patch reads, which only a regular file will do: its length must be known
// before it is read, and the rest of a stream may have no end. Returns the message of why it
// cannot be, without the newline, or nothing.
std::string open_input(const std::string& path, std::FILE** stream, std::uint64_t* length)
{
    switch (open_regular_file(path.c_str(), stream, length)) {
    case open_result::opened:
        return std::string();
    case open_result::not_opened:
        return cant_message(file_step::open, path);
    case open_result::not_a_file:
        break;
    }
    return cant_message(file_step::read, path) + " (not a regular file)";
}

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    constexpr const char* usage = "tovrak-patch [--] <disk image> <patch> <new disk image>\n";
    constexpr program_help help{
        "tovrak-patch", usage, "Applies a BPS or IPS patch, or a zip of BPS patches by parts, to a disk image.",
        "  --  the three paths follow, whatever they begin with\n", "Sharing a change: patches"};
    if (int status = 0; answered_standard_option(argc, argv, help, refuse, &status)) {
        return status;
    }
    const command_line line = read_command_line(argc, argv, {}, 3);
    if (!line.usable) {
        return refuse(usage);
    }
    const std::string image_path = argv[line.first_path];
    const std::string patch_path = argv[line.first_path + 1];
    const std::string new_path = argv[line.first_path + 2];

    // Both inputs stay open until NEW is written; a refusal leaves them to the exit to close.
    patch_inputs inputs{};
    if (const std::string trouble = open_input(image_path, &inputs.image, &inputs.image_length); !trouble.empty()) {
        return refuse(trouble + "\n");
    }
    if (!load_image(inputs.image, &inputs.loaded)) {
        return refuse(file_step::read, image_path);
    }
    if (const std::string trouble = open_input(patch_path, &inputs.patch, &inputs.patch_size); !trouble.empty()) {
        return refuse(trouble + "\n");
    }

    // Memory holds the patch's blocks and IMAGE's split, then NEW's head; a new file that was
    // made is removed before the run fails for want of memory.
    memory_use memory(refuse);
    memory.reading(patch_path);
    try {
        const std::string trouble = apply_patch(inputs, image_path, patch_path, new_path);
        return trouble.empty() ? 0 : refuse(trouble + "\n");
    } catch (const std::bad_alloc&) {
        return memory.failed();
    }
}

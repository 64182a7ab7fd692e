// tovrak-diff [--json | --bytes | --bps | --bps-parts] [--] OLD NEW, or tovrak-diff --version |
// --help: tells which parts of two disk images differ and how: main.x, the region table, each
// region by its number wherever it lies, the loose bytes and the tail past the buffer. With
// --bytes, the hex dump lines of each part's first runs; with --json, one JSON document. With
// --bps, a BPS patch that makes NEW of OLD instead; with --bps-parts, a zip of one for each file
// of NEW's split that differs from OLD's. Loads each image as tovrak
// does, OLD into the one buffer and NEW beside it, and reads both tails to their ends a block at
// a time. Exits as cmp does: 0 when the two files are the same, 1 when they differ, 2 after a
// one-line diagnostic on standard error.

#include "command_line.h"
#include "comparison.h"
#include "comparison_report.h"
#include "diff_patches.h"
#include "disk_image.h"
#include "images.h"
#include "listing.h"
#include "platform.h"
#include "run_failure.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr const char* usage = "tovrak-diff [--json | --bytes | --bps | --bps-parts] [--] <old image> <new image>\n";
enum option { json_option, bytes_option, bps_option, parts_option };

constexpr run_failure fail{2};

// Compares the loaded images, their tails read to their ends, and writes the comparison to
// standard output as the option asks; returns the status.
int write_comparison(loaded_images& images, const std::string& old_path, const std::string& new_path, int option,
                     memory_use& memory)
{
    const comparison_limits limits{listed_runs, option == bytes_option};
    // Memory holds what the comparison finds as both images are read, NEW the last of them, then
    // the report.
    memory.reading(new_path);
    image_comparison comparison{};
    if (const std::string trouble = compare_loaded_images(images, old_path, new_path, limits, &comparison);
        !trouble.empty()) {
        return fail(trouble + "\n");
    }

    memory.writing_standard_output();
    const bool written =
        option == json_option
            ? write_standard_output_bytes(comparison_json(comparison, old_path, new_path))
            : write_standard_output(comparison_text(comparison, old_path, new_path, limits.keep_lines));
    if (!written) {
        return fail(file_step::write, "standard output");
    }
    return images_same(comparison) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    constexpr program_help help{"tovrak-diff", usage, "Tells which parts of two disk images differ, and how.",
                                "  --json       the comparison as one JSON document\n"
                                "  --bytes      under each part's line, the hex dump lines of its first 10 runs\n"
                                "  --bps        a BPS patch that makes NEW of OLD, to standard output\n"
                                "  --bps-parts  a zip of a BPS patch for each file of NEW's split that differs\n"
                                "  --           the two paths follow, whatever they begin with\n",
                                "Comparing two images"};
    if (int status = 0; answered_standard_option(argc, argv, help, fail, &status)) {
        return status;
    }
    const command_line line = read_command_line(argc, argv, {"--json", "--bytes", "--bps", "--bps-parts"}, 2);
    if (!line.usable) {
        return fail(usage);
    }
    // A patch's bytes would only garble a terminal: refused before anything is read.
    const bool patch = line.option == bps_option || line.option == parts_option;
    if (patch && standard_output_is_terminal()) {
        return fail(patch_to_terminal_message);
    }
    const std::string old_path = argv[line.first_path];
    const std::string new_path = argv[line.first_path + 1];

    memory_use memory(fail);
    memory.reading(old_path);
    try {
        loaded_images images;
        if (const std::string trouble = load_images(old_path, new_path, &images); !trouble.empty()) {
            return fail(trouble + "\n");
        }
        if (patch) {
            return line.option == bps_option ? write_bps_patch(images, old_path, new_path, fail, memory)
                                             : write_parts_patch(images, old_path, new_path, fail, memory);
        }
        return write_comparison(images, old_path, new_path, line.option, memory);
    } catch (const std::bad_alloc&) {
        return memory.failed();
    }
}

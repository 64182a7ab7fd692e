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
    if ((line.option == bps_option || line.option == parts_option) && standard_output_is_terminal()) {
        return fail(patch_to_terminal_message);
    }
    const std::string old_path = argv[line.first_path];
    const std::string new_path = argv[line.first_path + 1];

    // Memory holds what the tails' comparison finds, then what the buffers' finds once NEW is
    // read, then the report.
    memory_use memory(fail);
    memory.reading(old_path);
    try {
        loaded_images images;
        if (const std::string trouble = load_images(old_path, new_path, &images); !trouble.empty()) {
            return fail(trouble + "\n");
        }
        if (line.option == bps_option) {
            return write_bps_patch(images, old_path, new_path, fail, memory);
        }
        if (line.option == parts_option) {
            return write_parts_patch(images, old_path, new_path, fail, memory);
        }
        const comparison_limits limits{listed_runs, line.option == bytes_option};

        // The tails: only a file that filled the buffer has one, and each is read once, to its end.
        stream_tail old_tail(images.old_image);
        stream_tail new_tail(images.new_image);
        tail_comparison tail(limits);
        const tail_outcome tails =
            compare_tails(images.old_loaded == image_size ? &old_tail : nullptr,
                          images.new_loaded == image_size ? &new_tail : nullptr, images.new_buffer + image_size, &tail);
        if (tails != tail_outcome::compared) {
            return fail(file_step::read, tails == tail_outcome::old_not_read ? old_path : new_path);
        }
        if (const std::string trouble = load_new_after_old(new_path, &images); !trouble.empty()) {
            return fail(trouble + "\n");
        }
        memory.reading(new_path);

        const image_view old_bytes = loaded_image();
        const image_view new_bytes{images.new_buffer};
        image_comparison comparison{};
        compare_buffers(old_bytes, list_image(old_bytes, listing_detail::layout_only), new_bytes,
                        list_image(new_bytes, listing_detail::layout_only), limits, &comparison);
        static_cast<void>(std::fclose(images.old_image));
        static_cast<void>(std::fclose(images.new_image));
        tail.finish(images.old_loaded, images.new_loaded, &comparison);

        memory.writing_standard_output();
        const bool written =
            line.option == json_option
                ? write_standard_output_bytes(comparison_json(comparison, old_path, new_path))
                : write_standard_output(comparison_text(comparison, old_path, new_path, limits.keep_lines));
        if (!written) {
            return fail(file_step::write, "standard output");
        }
        return images_same(comparison) ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return memory.failed();
    }
}

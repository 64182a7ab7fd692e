// tovrak-diff [--json | --bytes] [--] OLD NEW, or tovrak-diff --version | --help: tells which parts
// of two disk images differ and how: main.x, the region table, each region by its number
// wherever it lies, the loose bytes and the tail past the buffer. With --bytes, the hex dump
// lines of each part's first runs; with --json, one JSON document. Loads each image as tovrak
// does and reads both tails to their ends a block at a time. Exits as cmp does: 0 when the two
// files are the same, 1 when they differ, 2 after a one-line diagnostic on standard error.

#include "command_line.h"
#include "comparison.h"
#include "disk_image.h"
#include "listing.h"
#include "platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* usage = "tovrak-diff [--json | --bytes] [--] <old image> <new image>\n";

// How much of each tail is read at a time: a multiple of 16, so that no line of a dump
// straddles two blocks.
constexpr std::size_t tail_block = std::size_t{256} * 1024;
static_assert(tail_block % 16 == 0, "a block holds whole dump lines");
static_assert(image_size + 2 * tail_block <= std::size_t{2} << 20U, "OLD's buffer and both blocks fit in a large page");

// Writes the message to standard error; returns the exit status of a run in trouble.
int fail(const std::string& message)
{
    write_standard_error(message);
    return 2;
}

// Reads up to room bytes from the stream, to its end; a read that fails sets *failed.
std::size_t read_block(std::FILE* stream, unsigned char* block, std::size_t room, bool* failed)
{
    const std::size_t count = std::fread(block, 1, room, stream);
    *failed = count < room && std::ferror(stream) != 0;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    if (const std::string answer =
            standard_answer(argc, argv, "tovrak-diff", usage, "Tells which parts of two disk images differ, and how.");
        !answer.empty()) {
        return write_standard_output(answer) ? 0 : fail("can't write standard output\n");
    }
    // The options come first, each once, and "--" ends them; --json and --bytes exclude each
    // other, and either after a path is taken for a misplaced option rather than a path.
    bool json = false;
    bool bytes = false;
    int next = 1;
    for (; next < argc; ++next) {
        const std::string option = argv[next];
        if (option == "--json" && !json && !bytes) {
            json = true;
        } else if (option == "--bytes" && !json && !bytes) {
            bytes = true;
        } else if (option == "--json" || option == "--bytes") {
            return fail(usage);
        } else {
            next += option == "--" ? 1 : 0;
            break;
        }
    }
    const bool ended_by_dashes = next > 1 && std::strcmp(argv[next - 1], "--") == 0;
    if (argc - next != 2) {
        return fail(usage);
    }
    const std::string old_path = argv[next];
    const std::string new_path = argv[next + 1];
    if (!ended_by_dashes && (new_path == "--json" || new_path == "--bytes")) {
        return fail(usage);
    }

    std::FILE* old_image = open_image_file(old_path.c_str());
    if (old_image == nullptr) {
        return fail("can't open " + shown_name(old_path) + "\n");
    }
    std::FILE* new_image = open_second_image_file(new_path.c_str(), old_image);
    if (new_image == nullptr) {
        static_cast<void>(std::fclose(old_image));
        return fail("can't open " + shown_name(new_path) + "\n");
    }
    // Nothing is written to either image, so closing them cannot lose data.
    const auto close_both = [&]() {
        static_cast<void>(std::fclose(old_image));
        static_cast<void>(std::fclose(new_image));
    };

    // OLD is loaded and listed in the one buffer, then kept aside while NEW takes its place.
    std::size_t old_loaded = 0;
    if (!load_image(old_image, &old_loaded)) {
        close_both();
        return fail("can't read " + shown_name(old_path) + "\n");
    }
    const image_listing old_listing = list_image(listing_detail::layout_only);
    // OLD's buffer and a block of each tail, in one allocation that one large page can hold.
    unsigned char* const old_buffer = allocate_buffer(image_size + 2 * tail_block);
    if (old_buffer == nullptr) {
        close_both();
        return fail("can't read " + shown_name(old_path) + "\n");
    }
    std::memcpy(old_buffer, disk_image, image_size);
    std::memset(disk_image, 0, image_size);
    std::size_t new_loaded = 0;
    if (!load_image(new_image, &new_loaded)) {
        close_both();
        return fail("can't read " + shown_name(new_path) + "\n");
    }
    const image_listing new_listing = list_image(listing_detail::layout_only);

    const comparison_limits limits{listed_runs, bytes};
    image_comparison comparison{};
    compare_buffers(old_buffer, old_listing, disk_image, new_listing, limits, &comparison);

    // The tails, side by side, a block of each at a time: only a file that filled the buffer
    // has one, and each is read once, to its end.
    tail_comparison tail(limits);
    bool old_open = old_loaded == image_size;
    bool new_open = new_loaded == image_size;
    unsigned char* const old_block = old_buffer + image_size;
    unsigned char* const new_block = old_block + tail_block;
    while (old_open || new_open) {
        if (old_open && new_open) {
            // Where both files are holes, both hold zeros: the holes of two sparse images are
            // passed over rather than read, on both sides at once.
            const std::uint64_t at = image_size + tail.position();
            const std::uint64_t data = std::min(next_data(old_image, at), next_data(new_image, at));
            const std::uint64_t skipped = (data - at) / 16 * 16;
            if (skipped > 0) {
                if (!seek_stream(old_image, at + skipped)) {
                    close_both();
                    return fail("can't read " + shown_name(old_path) + "\n");
                }
                if (!seek_stream(new_image, at + skipped)) {
                    close_both();
                    return fail("can't read " + shown_name(new_path) + "\n");
                }
                tail.skip(skipped);
            }
        }
        bool old_failed = false;
        bool new_failed = false;
        const std::size_t old_count = old_open ? read_block(old_image, old_block, tail_block, &old_failed) : 0;
        if (old_failed) {
            close_both();
            return fail("can't read " + shown_name(old_path) + "\n");
        }
        const std::size_t new_count = new_open ? read_block(new_image, new_block, tail_block, &new_failed) : 0;
        if (new_failed) {
            close_both();
            return fail("can't read " + shown_name(new_path) + "\n");
        }
        tail.compare(old_block, old_count, new_block, new_count);
        old_open = old_open && old_count == tail_block;
        new_open = new_open && new_count == tail_block;
    }
    close_both();
    tail.finish(old_loaded, new_loaded, &comparison);

    const bool written = json ? write_standard_output_bytes(comparison_json(comparison, old_path, new_path))
                              : write_standard_output(comparison_text(comparison, old_path, new_path, bytes));
    if (!written) {
        return fail("can't write standard output\n");
    }
    return images_same(comparison) ? 0 : 1;
}

// tovrak-diff [--json | --bytes] [--] OLD NEW, or tovrak-diff --version | --help: tells which parts
// of two disk images differ and how: main.x, the region table, each region by its number
// wherever it lies, the loose bytes and the tail past the buffer. With --bytes, the hex dump
// lines of each part's first runs; with --json, one JSON document. Loads each image as tovrak
// does, OLD into the one buffer and NEW beside it, and reads both tails to their ends a block at
// a time. Exits as cmp does: 0 when the two files are the same, 1 when they differ, 2 after a
// one-line diagnostic on standard error.

#include "command_line.h"
#include "comparison.h"
#include "comparison_report.h"
#include "disk_image.h"
#include "listing.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr const char* usage = "tovrak-diff [--json | --bytes] [--] <old image> <new image>\n";
enum option { json_option, bytes_option };
static_assert(image_size + 2 * tail_block <= std::size_t{2} << 20U, "NEW's buffer and both blocks fit in a large page");

// Writes the message to standard error; returns the exit status of a run in trouble.
int fail(const std::string& message)
{
    write_standard_error(message);
    return 2;
}

int fail(file_step step, const std::string& name)
{
    return fail(cant_message(step, name) + "\n");
}

// An image's tail as its stream reads on past the buffer.
class stream_tail final : public tail_source {
public:
    explicit stream_tail(std::FILE* stream) : stream_(stream) {}

    std::size_t read(unsigned char* block, std::size_t room, bool* failed) override
    {
        const std::size_t count = std::fread(block, 1, room, stream_);
        *failed = count < room && std::ferror(stream_) != 0;
        return count;
    }
    std::uint64_t next_data(std::uint64_t offset) override { return ::next_data(stream_, offset); }
    bool skip_to(std::uint64_t offset) override { return seek_stream(stream_, offset); }

private:
    std::FILE* stream_;
};

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    if (const std::string answer =
            standard_answer(argc, argv, "tovrak-diff", usage, "Tells which parts of two disk images differ, and how.");
        !answer.empty()) {
        return write_standard_output(answer) ? 0 : fail(file_step::write, "standard output");
    }
    const command_line line = read_command_line(argc, argv, {"--json", "--bytes"}, 2);
    if (!line.usable) {
        return fail(usage);
    }
    const std::string old_path = argv[line.first_path];
    const std::string new_path = argv[line.first_path + 1];

    // Nothing is written to either image, so closing them cannot lose data: a failure leaves
    // them to the exit.
    std::FILE* old_image = open_image_file(old_path.c_str());
    if (old_image == nullptr) {
        return fail(file_step::open, old_path);
    }
    std::FILE* new_image = open_second_image_file(new_path.c_str(), old_image);
    if (new_image == nullptr) {
        return fail(file_step::open, new_path);
    }

    // OLD in the one buffer; NEW's buffer and a block of each tail in one allocation that one
    // large page can hold.
    std::size_t old_loaded = 0;
    if (!load_image(old_image, &old_loaded)) {
        return fail(file_step::read, old_path);
    }
    unsigned char* const new_buffer = allocate_buffer(image_size + 2 * tail_block);
    std::size_t new_loaded = 0;
    if (new_buffer == nullptr || !load_image_into(image_buffer{new_buffer}, new_image, &new_loaded)) {
        return fail(file_step::read, new_buffer == nullptr ? old_path : new_path);
    }
    const image_view old_bytes = loaded_image();
    const image_view new_bytes{new_buffer};

    const comparison_limits limits{listed_runs, line.option == bytes_option};
    image_comparison comparison{};
    compare_buffers(old_bytes, list_image(old_bytes, listing_detail::layout_only), new_bytes,
                    list_image(new_bytes, listing_detail::layout_only), limits, &comparison);

    // The tails: only a file that filled the buffer has one, and each is read once, to its end.
    stream_tail old_tail(old_image);
    stream_tail new_tail(new_image);
    tail_comparison tail(limits);
    switch (compare_tails(old_loaded == image_size ? &old_tail : nullptr,
                          new_loaded == image_size ? &new_tail : nullptr, new_buffer + image_size, &tail)) {
    case tail_outcome::compared:
        break;
    case tail_outcome::old_not_read:
        return fail(file_step::read, old_path);
    case tail_outcome::new_not_read:
        return fail(file_step::read, new_path);
    }
    static_cast<void>(std::fclose(old_image));
    static_cast<void>(std::fclose(new_image));
    tail.finish(old_loaded, new_loaded, &comparison);

    const bool written =
        line.option == json_option
            ? write_standard_output_bytes(comparison_json(comparison, old_path, new_path))
            : write_standard_output(comparison_text(comparison, old_path, new_path, limits.keep_lines));
    if (!written) {
        return fail(file_step::write, "standard output");
    }
    return images_same(comparison) ? 0 : 1;
}

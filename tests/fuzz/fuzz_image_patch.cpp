// libFuzzer target: two images made of any bytes, and the whole-image BPS patch that tovrak-diff
// --bps makes of them. The input's first byte chooses how they are made, as for fuzz_diff: two
// images split where its next bytes say, or one image and the same with a stretch cut out and a
// byte changed, so that regions move and grow and tails differ in length. The tails are walked
// in blocks of a size the input chooses, a block of zeros on both sides (or on the one side left)
// passed over as a hole. Aborts unless the patch is one piece after another that the suite's own
// reader applies to OLD to make NEW, and the library's applier makes NEW of it too.

#include "bps.h"
#include "bps_memory_files.h"
#include "bps_reader.h"
#include "comparison.h"
#include "disk_image.h"
#include "fuzz_support.h"
#include "image_patch.h"
#include "listing.h"
#include "patch_parts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using fuzz_support::check;
using bytes = std::vector<unsigned char>;

class string_sink final : public patch_sink {
public:
    bool put(const std::string& piece) override
    {
        check(!piece.empty(), "no piece is empty");
        patch += piece;
        return true;
    }
    std::string patch;
};

bool all_zero(const unsigned char* bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](unsigned char byte) { return byte == 0; });
}

struct loaded_copy {
    bytes buffer;
    image_listing listing;
    std::size_t loaded;
};

loaded_copy load(const bytes& file)
{
    loaded_copy image{{}, {}, fuzz_support::load(file.data(), file.size())};
    image.buffer.assign(disk_image, disk_image + image_size);
    image.listing = list_image(image_view{image.buffer.data()}, listing_detail::layout_only);
    return image;
}

void patch_images(const bytes& old_file, const bytes& new_file, std::size_t block)
{
    const loaded_copy old_image = load(old_file);
    const loaded_copy new_image = load(new_file);
    const image_view old_view{old_image.buffer.data()};
    const image_view new_view{new_image.buffer.data()};
    image_comparison comparison{};
    compare_buffers(old_view, old_image.listing, new_view, new_image.listing, comparison_limits{0, false}, &comparison);
    string_sink sink;
    image_patch patch(old_file.size(), new_file.size(),
                      parts_metadata(changed_part_sums(old_view, old_image.listing, comparison)), sink);
    patch.add_buffers(old_view, old_image.listing, old_image.loaded, new_view, new_image.listing, new_image.loaded);
    std::uint64_t at = image_size;
    while (at < std::max(old_file.size(), new_file.size())) {
        const auto piece = [&](const bytes& file) {
            return at < file.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(block, file.size() - at)) : 0;
        };
        const std::size_t old_count = piece(old_file);
        const std::size_t new_count = piece(new_file);
        const unsigned char* old_block = old_count > 0 ? old_file.data() + at : old_file.data();
        const unsigned char* new_block = new_count > 0 ? new_file.data() + at : new_file.data();
        const bool both_whole = old_count == block && new_count == block;
        if (both_whole && all_zero(old_block, block) && all_zero(new_block, block)) {
            patch.skip(block);
        } else if (old_count == 0 && new_count == block && all_zero(new_block, block)) {
            patch.pass_lone_hole(false, block);
        } else if (new_count == 0 && old_count == block && all_zero(old_block, block)) {
            patch.pass_lone_hole(true, block);
        } else {
            patch.compare(old_block, old_count, new_block, new_count);
        }
        at += block;
    }
    check(patch.finish() == image_patch::outcome::written, "the patch is whole");
    check(patch.same() == (old_file == new_file), "same exactly for the same files");
    const std::string source(old_file.begin(), old_file.end());
    const std::string target(new_file.begin(), new_file.end());
    const std::optional<std::string> made = test_bps::apply(sink.patch, source);
    check(made.has_value() && *made == target, "the suite's reader makes NEW of OLD");
    bps_memory_files files(sink.patch, source);
    check(files.apply() == bps_fault::none && files.target == target && !files.read_outside,
          "the library makes NEW of OLD, reading only what is there");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 8) {
        return 0;
    }
    const fuzz_support::image_pair pair = fuzz_support::pair_of(data, size);
    patch_images(pair.old_file, pair.new_file, pair.block);
    return 0;
}

#include "image_patch.h"

#include "bps.h"
#include "comparison.h"
#include "crc32.h"
#include "disk_image.h"
#include "listing.h"
#include "patch_plan.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A stretch of NEW's buffer that is looked for elsewhere in OLD: a region's bytes, over the
// length that both its sides have, and where the region of its number lies in OLD.
struct region_move {
    std::size_t new_start;
    std::size_t old_start;
    std::size_t length;
};

// The stretches of moves, in order of their places in NEW, each cut so that it begins after
// the one before it ends and ends within what both files hold (old_end and new_end bytes).
std::vector<region_move> keep_apart(const std::vector<region_move>& moves, std::size_t old_end, std::size_t new_end)
{
    std::vector<region_move> kept;
    std::size_t end = 0;
    for (region_move move : moves) {
        const std::size_t overlap = std::min(move.length, end > move.new_start ? end - move.new_start : 0);
        move.new_start += overlap;
        move.old_start += overlap;
        move.length -= overlap;
        move.length = std::min({move.length, new_end > move.new_start ? new_end - move.new_start : 0,
                                old_end > move.old_start ? old_end - move.old_start : 0});
        if (move.length > 0) {
            kept.push_back(move);
            end = move.new_start + move.length;
        }
    }
    return kept;
}

// The regions that lie inside both buffers at different places, as stretches in the order of
// their places in NEW, none over another, and each within what both files hold (old_end and
// new_end bytes).
std::vector<region_move> find_moves(const image_listing& old_listing, const image_listing& new_listing,
                                    std::size_t old_end, std::size_t new_end)
{
    std::array<bool, region_count> in_old{};
    std::array<region_extent, region_count> old_extents{};
    for (const held_extent& held : listing_extents(old_listing)) {
        if (held.holder == holder_kind::region) {
            in_old[held.number] = true;
            old_extents[held.number] = held.extent;
        }
    }
    std::vector<region_move> moves;
    for (const held_extent& held : listing_extents(new_listing)) {
        if (held.holder == holder_kind::region && in_old[held.number] &&
            old_extents[held.number].offset != held.extent.offset) {
            const region_extent& old = old_extents[held.number];
            moves.push_back(region_move{held.extent.offset, old.offset, std::min(old.length, held.extent.length)});
        }
    }
    std::sort(moves.begin(), moves.end(),
              [](const region_move& a, const region_move& b) { return a.new_start < b.new_start; });
    return keep_apart(moves, old_end, new_end);
}

} // namespace

image_patch::image_patch(std::uint64_t old_length, std::uint64_t new_length, const std::string& metadata,
                         patch_sink& sink)
    : plan_(old_length, new_length, metadata), sink_(sink), old_length_(old_length), new_length_(new_length)
{
}

void image_patch::pass_on()
{
    const std::string piece = plan_.take();
    sink_failed_ = sink_failed_ || (!piece.empty() && !sink_.put(piece));
}

void image_patch::add_buffers(image_view old_image, const image_listing& old_listing, std::size_t old_loaded,
                              image_view new_image, const image_listing& new_listing, std::size_t new_loaded)
{
    old_loaded_ = old_loaded;
    new_loaded_ = new_loaded;
    old_crc_ = crc32(old_image.bytes, old_loaded);
    new_crc_ = crc32(new_image.bytes, new_loaded);
    differs_ = old_length_ != new_length_ || std::memcmp(old_image.bytes, new_image.bytes, new_loaded) != 0;
    std::size_t at = 0;
    for (const region_move& move : find_moves(old_listing, new_listing, old_loaded, new_loaded)) {
        add_in_place(old_image, new_image, at, move.new_start);
        plan_.add_stretch(old_image.bytes + move.old_start, new_image.bytes + move.new_start, move.length,
                          move.old_start);
        at = move.new_start + move.length;
    }
    add_in_place(old_image, new_image, at, new_loaded);
    pass_on();
}

void image_patch::add_in_place(image_view old_image, image_view new_image, std::size_t from, std::size_t to)
{
    // OLD has the bytes at their own offsets as far as its file reaches.
    const std::size_t in_old = std::min(to, std::max(from, old_loaded_));
    plan_.add_stretch(old_image.bytes + from, new_image.bytes + from, in_old - from, from);
    plan_.add_literal(new_image.bytes + in_old, to - in_old);
}

void image_patch::take_blocks(const unsigned char* old_block, std::size_t old_count, const unsigned char* new_block,
                              std::size_t new_count)
{
    old_crc_ = crc32(old_block, old_count, old_crc_);
    new_crc_ = crc32(new_block, new_count, new_crc_);
    if (old_seen() != new_seen()) {
        plan_.add_literal(new_block, new_count); // OLD has ended
        pass_on();
        return;
    }
    const std::size_t common = std::min(old_count, new_count);
    differs_ = differs_ || std::memcmp(old_block, new_block, common) != 0;
    plan_.add_stretch(old_block, new_block, common, image_size + old_seen());
    plan_.add_literal(new_block + common, new_count - common);
    pass_on();
}

void image_patch::take_common_hole(std::uint64_t length)
{
    old_crc_ = crc32_zeros(old_crc_, length);
    new_crc_ = crc32_zeros(new_crc_, length);
    plan_.add_source_zeros(length);
}

void image_patch::take_lone_hole(bool in_old, std::uint64_t length)
{
    if (in_old) {
        old_crc_ = crc32_zeros(old_crc_, length);
        return;
    }
    new_crc_ = crc32_zeros(new_crc_, length);
    plan_.add_zeros(length);
}

image_patch::outcome image_patch::finish()
{
    if (old_loaded_ + old_seen() != old_length_ || new_loaded_ + new_seen() != new_length_ ||
        plan_.target_length() != new_length_) {
        return outcome::length_changed;
    }
    const std::string last = plan_.finish(old_crc_, new_crc_);
    return !sink_failed_ && sink_.put(last) ? outcome::written : outcome::not_written;
}

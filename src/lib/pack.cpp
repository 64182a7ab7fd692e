/*
 * Packs numbered files into an image buffer in place and gives either the new lengths or the words
 * of a refusal. pack_image first reads the region table into a span, which the later steps work
 * from, because the files are then read over the old bytes. As the files go in, it adds up their
 * padded lengths, and that total is checked before rewrite_span writes the new entries.
 * split_source supplies such files from an image in memory, and the message functions turn region
 * numbers, offsets and lengths into text.
 */
#include "pack.h"

#include "disk_image.h"
#include "hex_text.h"
#include "packing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The refusal for a file that could not be read, or nothing.
std::string read_refusal(pack_source::read_outcome outcome, std::size_t k)
{
    switch (outcome) {
    case pack_source::read_outcome::read:
        break;
    case pack_source::read_outcome::not_opened:
        return cant_message(file_step::open, file_name(k).data());
    case pack_source::read_outcome::not_read:
        return cant_message(file_step::read, file_name(k).data());
    }
    return std::string();
}

// The lowest region that is not valid but whose file holds a byte: region_count when none does.
// An empty file drops nothing, as it is what a split leaves of a region since emptied.
std::size_t find_stray_file(pack_source& source, const region_span& span)
{
    // Goes through all region numbers, not just those before the table's end: find_region_span
    // leaves valid false from table_end on, so a file with bytes numbered there is caught too. A
    // length of UINT64_MAX, for one that cannot be told, counts as holding bytes.
    for (std::size_t k = 0; k < region_count; ++k) {
        if (span.valid[k]) {
            continue;
        }
        if (const pack_source::presence file = source.look(k); file.present && file.length > 0) {
            return k;
        }
    }
    return region_count;
}

pack_result refused(std::string message)
{
    return pack_result{std::move(message), 0, 0};
}

} // namespace

pack_result pack_image(image_buffer image, pack_source& source, const std::string& image_name, std::size_t loaded,
                       std::uint64_t file_length)
{
    region_span span{};
    std::size_t out_of_range = 0;
    if (!find_region_span(image, &span, &out_of_range)) {
        return refused(out_of_range_message(out_of_range));
    }

    // Each file is read straight into its place in the new image; whatever a check needs of the
    // old image has been read before.
    std::uint64_t main_length = 0;
    if (std::string refusal = read_refusal(
            source.read(region_count, image.bytes + main_region_offset, main_region_size, &main_length), region_count);
        !refusal.empty()) {
        return refused(std::move(refusal));
    }
    // The read stores the file's whole length even when that exceeds the room, so this refuses a
    // longer file as well as a shorter one.
    if (main_length != main_region_size) {
        return refused(main_length_message(main_length));
    }

    std::array<std::uint64_t, region_count> lengths{};
    wide_length new_length{0, 0};
    for (std::size_t k = 0; k < span.table_end; ++k) {
        if (!span.valid[k]) {
            continue;
        }
        // The slot begins after the padded lengths so far: with an alignment of 1,024, a first
        // file of 1,500 bytes counts as 2,048, so the next is read at span.start + 2,048. Once the
        // room is used up the slot is null with room 0, yet the loop goes on, so that the excess
        // counts every valid region.
        const span_slot slot = next_span_slot(image, span, new_length);
        if (std::string refusal = read_refusal(source.read(k, slot.place, slot.room, &lengths[k]), k);
            !refusal.empty()) {
            return refused(std::move(refusal));
        }
        new_length = add_region_length(span, new_length, lengths[k]);
    }

    if (const std::size_t k = find_stray_file(source, span); k < region_count) {
        return refused(stray_file_message(k, image_name));
    }
    // This must pass before rewrite_span, which pads and clears by these lengths without checking
    // the room itself.
    if (const span_verdict verdict = check_new_span(span, new_length); verdict.refusal != span_refusal::none) {
        return refused(verdict_message(verdict));
    }

    rewrite_span(image, span, lengths);
    // A file 100 bytes longer than image_size gives a head of image_size and a tail of 100.
    if (file_length > image_size) {
        return pack_result{std::string(), image_size, file_length - image_size};
    }
    return pack_result{std::string(), packed_length(image, loaded), 0};
}

split_source::split_source(image_view image) : image_(image), plan_(plan_split(image)) {}

pack_source::presence split_source::look(std::size_t k)
{
    const split_file* file = find(k);
    return file != nullptr ? presence{true, file->extent.length} : presence{false, 0};
}

pack_source::read_outcome split_source::read(std::size_t k, unsigned char* place, std::size_t room,
                                             std::uint64_t* length)
{
    const split_file* file = find(k);
    if (file == nullptr) {
        return read_outcome::not_opened;
    }
    *length = file->extent.length;
    // A pack whose room is used up gives no place for the bytes, which it refuses for their length.
    if (const std::size_t n = std::min(room, file->extent.length); n > 0) {
        // Skipped when n is 0, as place may then be null, which memcpy does not allow even for no
        // bytes.
        std::memcpy(place, image_.bytes + file->extent.offset, n);
    }
    return read_outcome::read;
}

std::string verdict_message(const span_verdict& verdict)
{
    // value is a region number, an offset or a byte count, depending on the refusal. Only an
    // excess can need both halves; check_new_span sets high to 0 for the others, so low alone is
    // enough.
    switch (verdict.refusal) {
    case span_refusal::none:
        break;
    case span_refusal::overlaps:
        return overlap_message(static_cast<std::size_t>(verdict.value.low));
    case span_refusal::excess:
        return excess_message(verdict.value);
    case span_refusal::overwrite:
        return overwrite_message(static_cast<std::size_t>(verdict.value.low));
    case span_refusal::table_end:
        return table_end_message(static_cast<std::size_t>(verdict.value.low));
    }
    return std::string();
}

std::string out_of_range_message(std::size_t k)
{
    return "region " + std::string(region_number(k).data()) + " out of range";
}

std::string overlap_message(std::size_t k)
{
    return "region " + std::string(region_number(k).data()) + " overlaps the region table or " + main_file_name;
}

std::string main_length_message(std::uint64_t length)
{
    return std::string(main_file_name) + " is " + std::to_string(length) + " bytes, not " +
           std::to_string(main_region_size);
}

std::string stray_file_message(std::size_t k, const std::string& image)
{
    return std::string(region_file_name(k).data()) + " is not a region of " + shown_name(image);
}

std::string excess_message(const wide_length& excess)
{
    return "regions don't fit: " + decimal_text(excess) + " bytes too many";
}

std::string overwrite_message(std::size_t offset)
{
    // Lower-case hex digits without leading zeros.
    return "regions would overwrite data at 0x" + hex_text(offset, 0);
}

std::string table_end_message(std::size_t k)
{
    return "the region table would not end at region " + std::string(region_number(k).data());
}

/*
 * Turns the parts that a patch changes into short metadata, and turns that metadata back into a
 * message of where another image differs. On the making side, changed_part_sums picks the parts
 * from a comparison and parts_metadata writes them. On the applying side, read_parts_metadata
 * reads them back and differing_parts takes the same sums of the image at hand and names those
 * that do not match. Both sides get their sums from image_part_sum, so what counts as a part's
 * bytes has to change for both at once. The writer and the reader share the constants below.
 */
#include "patch_parts.h"

#include "comparison.h"
#include "crc32.h"
#include "disk_image.h"
#include "listing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr const char* metadata_magic = "tvk\x01";
constexpr std::size_t magic_length = 4;
// Told apart from a region's number by value alone: a record that begins with this byte has its
// kind in the next one, so no region may be numbered 0xFF.
constexpr unsigned char other_part = 0xFF;
constexpr unsigned char main_record = 0x00;
constexpr unsigned char table_record = 0x01;
constexpr unsigned char absent_record = 0x02;
constexpr std::size_t crc_length = 4;

void append_crc(std::string& out, std::uint32_t crc)
{
    // Least significant byte first whatever the machine's own order: 0x12345678 goes out as 78 56
    // 34 12.
    for (unsigned shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((crc >> shift) & 0xFFU));
    }
}

// Reads a CRC-32 at at, moving at past it; false when the metadata ends within it.
bool read_crc(const std::string& metadata, std::size_t* at, std::uint32_t* crc)
{
    // The subtraction cannot wrap, as read_record moves at one byte at a time and not past the
    // end.
    if (metadata.size() - *at < crc_length) {
        return false;
    }
    *crc = 0;
    for (std::size_t i = 0; i < crc_length; ++i) {
        *crc |= std::uint32_t{static_cast<unsigned char>(metadata[*at + i])} << (8 * i);
    }
    *at += crc_length;
    return true;
}

// Reads one record at at into *sum, moving at past it; false for a record that is none.
bool read_record(const std::string& metadata, std::size_t* at, part_sum* sum)
{
    // Needs at least one byte left at at, which the loop in read_parts_metadata sees to.
    const auto first = static_cast<unsigned char>(metadata[(*at)++]);
    if (first != other_part) {
        *sum = part_sum{first, true, 0};
        return read_crc(metadata, at, &sum->crc);
    }
    if (*at == metadata.size()) {
        return false;
    }
    const auto kind = static_cast<unsigned char>(metadata[(*at)++]);
    if (kind == main_record || kind == table_record) {
        *sum = part_sum{kind == main_record ? region_count : table_part, true, 0};
        return read_crc(metadata, at, &sum->crc);
    }
    // The end is tested before the byte is looked at. Only a region can be absent, so a number
    // from region_count up is refused.
    if (kind != absent_record || *at == metadata.size() || static_cast<unsigned char>(metadata[*at]) >= region_count) {
        return false;
    }
    *sum = part_sum{static_cast<unsigned char>(metadata[(*at)++]), false, 0};
    return true;
}

// A part as a message names it: main.x, the region table, or region 07.
std::string shown_part(std::size_t number)
{
    if (number == table_part) {
        return "the region table";
    }
    return number == region_count ? std::string(main_file_name) : "region " + std::string(region_number(number).data());
}

} // namespace

// A region that is listed but not valid, or has no extent in the buffer, gives the same sum as one
// that is not there: present false and a CRC of 0. Two absent sums are therefore equal in
// differing_parts.
part_sum image_part_sum(image_view image, const image_listing& listing, std::size_t number)
{
    if (number == table_part) {
        return part_sum{number, true,
                        crc32(image.bytes + region_table_offset, region_table_entries * region_table_entry_size)};
    }
    if (number == region_count) {
        return part_sum{number, true, crc32(image.bytes + main_region_offset, main_region_size)};
    }
    for (std::size_t r = 1; r < listing.row_count; ++r) {
        const listing_row& row = listing.rows[r];
        region_extent extent{};
        if (row.number == number && row.kind == row_kind::valid &&
            find_region_extent(region{row.number, row.start, row.end}, &extent)) {
            return part_sum{number, true, crc32(image.bytes + extent.offset, extent.length)};
        }
    }
    return part_sum{number, false, 0};
}

std::vector<part_sum> changed_part_sums(image_view old_image, const image_listing& old_listing,
                                        const image_comparison& comparison)
{
    // The sums come from OLD's listing, so a region that only NEW holds gets present false, which
    // parts_metadata writes as an absent record. Loose bytes and the tail have no record.
    std::vector<part_sum> sums;
    for (const part_difference& part : comparison.parts) {
        switch (part.kind) {
        case part_kind::main_region:
            sums.push_back(image_part_sum(old_image, old_listing, region_count));
            break;
        case part_kind::table:
            sums.push_back(image_part_sum(old_image, old_listing, table_part));
            break;
        case part_kind::region:
            if (part.change != part_change::moved) {
                sums.push_back(image_part_sum(old_image, old_listing, part.number));
            }
            break;
        case part_kind::loose:
        case part_kind::tail:
            break;
        }
    }
    return sums;
}

// A region takes five bytes, main.x or the table six, and an absent region three: region 7 with
// CRC-32 0x12345678 becomes 07 78 56 34 12.
std::string parts_metadata(const std::vector<part_sum>& sums)
{
    std::string text(metadata_magic, magic_length);
    for (const part_sum& sum : sums) {
        // Comes first because an absent part has no CRC to write; its number goes out as one byte,
        // so it has to be a region's.
        if (!sum.present) {
            text += {static_cast<char>(other_part), static_cast<char>(absent_record), static_cast<char>(sum.number)};
            continue;
        }
        if (sum.number >= region_count) {
            text += {static_cast<char>(other_part),
                     static_cast<char>(sum.number == region_count ? main_record : table_record)};
        } else {
            text.push_back(static_cast<char>(sum.number));
        }
        append_crc(text, sum.crc);
    }
    return text;
}

bool read_parts_metadata(const std::string& metadata, std::vector<part_sum>* sums)
{
    if (metadata.size() < magic_length || metadata.compare(0, magic_length, metadata_magic, magic_length) != 0) {
        return false;
    }
    // Gathered apart from *sums, so that metadata that goes wrong halfway leaves the caller's list
    // alone. The magic with no record after it is read as an empty list.
    std::vector<part_sum> read;
    for (std::size_t at = magic_length; at < metadata.size();) {
        part_sum sum{};
        if (!read_record(metadata, &at, &sum)) {
            return false;
        }
        read.push_back(sum);
    }
    *sums = read;
    return true;
}

std::string differing_parts(image_view image, const image_listing& listing, const std::vector<part_sum>& sums)
{
    std::vector<std::string> names;
    for (const part_sum& sum : sums) {
        const part_sum own = image_part_sum(image, listing, sum.number);
        if (own.present != sum.present || own.crc != sum.crc) {
            names.push_back(shown_part(sum.number));
        }
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names become "A, B and C": nothing before the first, a comma before the second,
        // "and" before the last. Two become "A and B".
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

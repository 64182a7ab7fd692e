#include "patch_parts.h"

#include "comparison.h"
#include "crc32.h"
#include "disk_image.h"
#include "hex_text.h"
#include "listing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr const char* metadata_start = "tovrak parts:";
constexpr const char* table_name = "table";

std::string part_name(std::size_t number)
{
    return number == table_part ? std::string(table_name) : std::string(file_name(number).data());
}

// Returns the part that a name in the metadata names, or region_count + 2 for none.
std::size_t part_of_name(const std::string& name)
{
    if (name == table_name) {
        return table_part;
    }
    if (name == main_file_name) {
        return region_count;
    }
    const std::size_t k = region_of_file_name(name);
    return k < region_count ? k : region_count + 2;
}

// Reads eight lower-case hex digits; false for anything else.
bool read_crc(const std::string& text, std::uint32_t* crc)
{
    if (text.size() != 8) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && (c < 'a' || c > 'f')) {
            return false;
        }
        value = value << 4U | static_cast<std::uint32_t>(digit ? c - '0' : c - 'a' + 10);
    }
    *crc = value;
    return true;
}

} // namespace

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

std::string parts_metadata(const std::vector<part_sum>& sums)
{
    std::string text = metadata_start;
    for (const part_sum& sum : sums) {
        text += ' ' + part_name(sum.number) + '=' + (sum.present ? hex_text(sum.crc, 8) : std::string("-"));
    }
    return text;
}

bool read_parts_metadata(const std::string& metadata, std::vector<part_sum>* sums)
{
    const std::string start = metadata_start;
    if (metadata.compare(0, start.size(), start) != 0) {
        return false;
    }
    std::vector<part_sum> read;
    for (std::size_t at = start.size(); at < metadata.size();) {
        const std::size_t end = std::min(metadata.find(' ', at + 1), metadata.size());
        const std::size_t equals = metadata.find('=', at);
        if (metadata[at] != ' ' || equals >= end) {
            return false;
        }
        const std::size_t number = part_of_name(metadata.substr(at + 1, equals - at - 1));
        const std::string value = metadata.substr(equals + 1, end - equals - 1);
        part_sum sum{number, value != "-", 0};
        if (number > table_part || (sum.present && !read_crc(value, &sum.crc))) {
            return false;
        }
        read.push_back(sum);
        at = end;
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
            names.push_back(sum.number == table_part     ? std::string("the region table")
                            : sum.number == region_count ? std::string(main_file_name)
                                                         : "region " + std::string(region_number(sum.number).data()));
        }
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

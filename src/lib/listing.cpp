#include "listing.h"

#include "crc32.h"
#include "disk_image.h"
#include "hex_text.h"
#include "json_writer.h"
#include "pack.h"
#include "packing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::string signed_hex(std::int64_t value)
{
    // The magnitude, taken unsigned, holds even that of the most negative value.
    const auto bits = static_cast<std::uint64_t>(value);
    const std::uint64_t magnitude = value < 0 ? 0 - bits : bits;
    return (value < 0 ? "-0x" : "0x") + hex_text(magnitude, 8);
}

image_listing list_image(image_view image, listing_detail detail)
{
    const bool crcs = detail == listing_detail::with_crcs;
    image_listing listing{};
    listing.rows[0] = listing_row{row_kind::main_region, region_count, static_cast<std::int32_t>(main_region_offset),
                                  static_cast<std::int32_t>(main_region_offset + main_region_size),
                                  crcs ? crc32(image.bytes + main_region_offset, main_region_size) : 0};
    listing.row_count = 1;
    listing.table_end = region_count;
    for (std::size_t k = 0; k < region_count; ++k) {
        const region r = region_bounds(image, k);
        listing_row& row = listing.rows[listing.row_count++];
        row = listing_row{row_kind::valid, k, r.start, r.end, 0};
        switch (classify_region(r.start, r.end)) {
        case region_state::empty:
            row.kind = row_kind::empty;
            ++listing.empty;
            continue;
        case region_state::end_of_table:
            row.kind = row_kind::end_of_table;
            listing.table_end = k;
            break;
        case region_state::valid: {
            ++listing.valid;
            region_extent extent{};
            if (find_region_extent(r, &extent)) {
                row.crc = crcs ? crc32(image.bytes + extent.offset, extent.length) : 0;
            } else {
                row.kind = row_kind::out_of_range;
            }
            continue;
        }
        }
        break;
    }

    region_span span{};
    std::size_t out_of_range = region_count;
    if (!find_region_span(image, &span, &out_of_range)) {
        listing.verdict = pack_verdict::out_of_range;
        listing.refused_region = out_of_range;
    } else if (span.overlapping < region_count) {
        listing.verdict = pack_verdict::overlaps;
        listing.refused_region = span.overlapping;
    } else {
        listing.verdict = pack_verdict::packable;
        listing.alignment = span.alignment;
        listing.span_length = static_cast<std::uint64_t>(std::int64_t{span.end} - span.start);
        listing.bounds = find_span_bounds(span);
    }
    return listing;
}

std::vector<held_extent> listing_extents(const image_listing& listing)
{
    std::vector<held_extent> held;
    held.reserve(listing.row_count + 1);
    held.push_back(
        {holder_kind::region_table, region_count, {region_table_offset, main_region_offset - region_table_offset}});
    held.push_back({holder_kind::main_region, region_count, {main_region_offset, main_region_size}});
    for (std::size_t i = 1; i < listing.row_count; ++i) {
        const listing_row& row = listing.rows[i];
        region_extent extent{};
        if (row.kind == row_kind::valid && find_region_extent(region{row.number, row.start, row.end}, &extent)) {
            held.push_back({holder_kind::region, row.number, extent});
        }
    }
    return held;
}

std::vector<byte_run> find_gaps(std::vector<held_extent> held)
{
    std::sort(held.begin(), held.end(),
              [](const held_extent& a, const held_extent& b) { return a.extent.offset < b.extent.offset; });
    std::vector<byte_run> gaps;
    std::size_t at = 0;
    for (const held_extent& part : held) {
        if (part.extent.offset > at) {
            gaps.push_back(byte_run{at, part.extent.offset});
        }
        at = std::max(at, part.extent.offset + part.extent.length);
    }
    if (at < image_size) {
        gaps.push_back(byte_run{at, image_size});
    }
    return gaps;
}

std::vector<byte_run> find_loose_data(image_view image, const image_listing& listing, std::size_t gap)
{
    // Each gap is scanned on its own: a run never reaches over a byte that some part holds.
    std::vector<byte_run> runs;
    for (const byte_run& stretch : find_gaps(listing_extents(listing))) {
        bool joinable = false;
        for (std::size_t i = stretch.start; i < stretch.end; ++i) {
            if (image.bytes[i] == 0) {
                continue;
            }
            if (joinable && i - runs.back().end < gap) {
                runs.back().end = i + 1;
            } else {
                runs.push_back(byte_run{i, i + 1});
                joinable = true;
            }
        }
    }
    return runs;
}

std::string listing_refusal(const image_listing& listing)
{
    switch (listing.verdict) {
    case pack_verdict::out_of_range:
        return out_of_range_message(listing.refused_region);
    case pack_verdict::overlaps:
        return overlap_message(listing.refused_region);
    case pack_verdict::packable:
        break;
    }
    return std::string();
}

row_cells decide_cells(const listing_row& row)
{
    std::string region = row.kind == row_kind::main_region ? "main" : region_number(row.number).data();
    switch (row.kind) {
    case row_kind::main_region:
        return row_cells{"main", std::move(region), true, true, main_file_name};
    case row_kind::valid:
        return row_cells{"valid", std::move(region), true, true, std::string(region_file_name(row.number).data())};
    case row_kind::empty:
        return row_cells{"empty", std::move(region), true, false, "empty"};
    case row_kind::end_of_table:
        return row_cells{"end_of_table", std::move(region), false, false, "end of table"};
    case row_kind::out_of_range:
        break;
    }
    return row_cells{"out_of_range", std::move(region), true, false, "out of range"};
}

namespace {

std::string crc_text(std::uint32_t crc)
{
    return hex_text(crc, 8);
}

} // namespace

std::array<std::string, 6> text_cells(const listing_row& row)
{
    const row_cells cells = decide_cells(row);
    return {cells.region,
            signed_hex(row.start),
            signed_hex(row.end),
            cells.has_length ? std::to_string(std::int64_t{row.end} - row.start) : "-",
            cells.has_file ? crc_text(row.crc) : "-",
            cells.file};
}

namespace {

// One line of the table, as printf("%-6s  %11s  %11s  %10s  %-8s  %s\n") would write it.
std::string table_line(const std::array<std::string, 6>& cells)
{
    const auto& [region, start, end, bytes, crc, file] = cells;
    const auto pad_left = [](const std::string& text, std::size_t width) {
        return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
    };
    const auto pad_right = [](const std::string& text, std::size_t width) {
        return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
    };
    return pad_right(region, 6) + "  " + pad_left(start, 11) + "  " + pad_left(end, 11) + "  " + pad_left(bytes, 10) +
           "  " + pad_right(crc, 8) + "  " + file + "\n";
}

} // namespace

std::string listing_text(const image_listing& listing, const std::string& name, std::uint64_t file_length,
                         bool longer_than_buffer)
{
    // The summary's three lines and the header, then a row of 66 characters or fewer each.
    std::string text;
    text.reserve(4 * name.size() + 400 + listing.row_count * 66);
    text += "image: " + shown_name(name) + ", " +
            (longer_than_buffer ? "more than " + std::to_string(image_size) : std::to_string(file_length)) +
            (!longer_than_buffer && file_length == 1 ? " byte\n" : " bytes\n");
    text += "regions: " + std::to_string(listing.valid) + " valid, " + std::to_string(listing.empty) + " empty; " +
            (listing.table_end < region_count
                 ? "the table ends at region " + std::string(region_number(listing.table_end).data())
                 : "the table runs through region " + std::string(region_number(region_count - 1).data())) +
            "\n";
    if (listing.verdict == pack_verdict::packable) {
        text += "pack: alignment " + std::to_string(listing.alignment) + "; the regions take " +
                std::to_string(listing.span_length) + (listing.span_length == 1 ? " byte" : " bytes") +
                " and may take " + std::to_string(listing.bounds.min) + " to " + std::to_string(listing.bounds.max) +
                "\n";
    } else {
        text += "pack: " + listing_refusal(listing) + "\n";
    }
    text += "\n" + table_line({"region", "start", "end", "bytes", "crc32", "file"});
    for (std::size_t i = 0; i < listing.row_count; ++i) {
        text += table_line(text_cells(listing.rows[i]));
    }
    return text;
}

void append_row_json(json_record& record, const listing_row& row)
{
    const row_cells cells = decide_cells(row);
    record.text("region", cells.region).text("kind", cells.kind).integer("start", row.start).integer("end", row.end);
    if (cells.has_length) {
        record.integer("bytes", std::int64_t{row.end} - row.start);
    } else {
        record.null("bytes");
    }
    record.text_or_null("crc32", cells.has_file, crc_text(row.crc)).text_or_null("file", cells.has_file, cells.file);
}

std::string listing_json(const image_listing& listing, const std::string& name, std::uint64_t file_length,
                         bool longer_than_buffer)
{
    std::string json;
    json.reserve(2 * name.size() + 400 + listing.row_count * 150);
    json += "{\n  \"tovrak_list\": 1,\n  \"image\": ";
    json_record(json)
        .text("path", name)
        .number_or_null("bytes", !longer_than_buffer, file_length)
        .truth("longer_than_buffer", longer_than_buffer)
        .close();
    json += ",\n  \"regions\": ";
    json_record(json)
        .number("valid", listing.valid)
        .number("empty", listing.empty)
        .text_or_null("table_end", listing.table_end < region_count, region_number(listing.table_end).data())
        .close();
    json += ",\n  \"pack\": ";
    const bool packable = listing.verdict == pack_verdict::packable;
    json_record(json)
        .text_or_null("refusal", !packable, listing_refusal(listing))
        .number_or_null("alignment", packable, listing.alignment)
        .number_or_null("bytes", packable, listing.span_length)
        .number_or_null("min_bytes", packable, listing.bounds.min)
        .number_or_null("max_bytes", packable, listing.bounds.max)
        .close();
    json += ",\n  \"rows\": ";
    json_lines rows(json, "    ");
    for (std::size_t i = 0; i < listing.row_count; ++i) {
        json_record row(rows.next());
        append_row_json(row, listing.rows[i]);
        row.close();
    }
    rows.close("  ");
    json += "\n}\n";
    return json;
}

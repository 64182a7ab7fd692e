// libFuzzer target: any bytes at all, taken as an image file and loaded through load_image, then
// listed as tovrak-list lists them, under a name made of the input's first bytes, which need be
// no UTF-8. Aborts unless the listing's JSON document parses as strict JSON (valid UTF-8, known
// escapes, integer numbers, nothing after the value) and says what list_image(loaded_image()) says, field for
// field and row for row. Listing costs a CRC-32 of every region, so this runs apart from the
// walk's target, on fewer inputs.

#include "disk_image.h"
#include "fuzz_support.h"
#include "json_reader.h"
#include "listing.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using fuzz_support::check;

std::string hex(unsigned value, int digits)
{
    char text[16] = {};
    static_cast<void>(std::snprintf(text, sizeof text, "%0*x", digits, value));
    return text;
}

bool is_null(const json_reader::value* v)
{
    return v != nullptr && v->type == json_reader::value::kind::null;
}

bool is_integer(const json_reader::value* v, std::int64_t expected)
{
    return v != nullptr && v->type == json_reader::value::kind::integer && v->integer == expected;
}

bool is_string(const json_reader::value* v, const std::string& expected)
{
    return v != nullptr && v->type == json_reader::value::kind::string && v->text == expected;
}

// The document of the listing, read back, against the listing itself.
void check_document(const std::uint8_t* data, std::size_t size)
{
    const image_listing listing = list_image(loaded_image());
    const std::string name(reinterpret_cast<const char*>(data), size < 24 ? size : 24);
    const bool longer = size > image_size;
    json_reader::value document;
    check(json_reader::read(listing_json(listing, name, size, longer), &document), "the document parses");
    check(is_integer(document.get("tovrak_list"), 1), "the document's version");
    const json_reader::value* image = document.get("image");
    check(
        image != nullptr && image->get("path") != nullptr &&
            image->get("path")->type == json_reader::value::kind::string &&
            (longer ? is_null(image->get("bytes")) : is_integer(image->get("bytes"), static_cast<std::int64_t>(size))),
        "the image's path and length");
    const json_reader::value* regions = document.get("regions");
    check(regions != nullptr && is_integer(regions->get("valid"), static_cast<std::int64_t>(listing.valid)) &&
              is_integer(regions->get("empty"), static_cast<std::int64_t>(listing.empty)) &&
              (listing.table_end == region_count
                   ? is_null(regions->get("table_end"))
                   : is_string(regions->get("table_end"), hex(static_cast<unsigned>(listing.table_end), 2))),
          "the counts and the table's end");
    const json_reader::value* pack = document.get("pack");
    check(pack != nullptr && pack->get("refusal") != nullptr, "a pack object");
    if (listing.verdict == pack_verdict::packable) {
        check(is_null(pack->get("refusal")) &&
                  is_integer(pack->get("alignment"), static_cast<std::int64_t>(listing.alignment)) &&
                  is_integer(pack->get("bytes"), static_cast<std::int64_t>(listing.span_length)) &&
                  is_integer(pack->get("min_bytes"), static_cast<std::int64_t>(listing.bounds.min)) &&
                  is_integer(pack->get("max_bytes"), static_cast<std::int64_t>(listing.bounds.max)),
              "a packable image's numbers");
    } else {
        check(pack->get("refusal")->type == json_reader::value::kind::string && is_null(pack->get("alignment")) &&
                  is_null(pack->get("bytes")) && is_null(pack->get("min_bytes")) && is_null(pack->get("max_bytes")),
              "a refusal, and no numbers");
    }
    const json_reader::value* rows = document.get("rows");
    check(rows != nullptr && rows->items.size() == listing.row_count, "a row for each row of the listing");
    const char* kinds[] = {"main", "valid", "empty", "end_of_table", "out_of_range"};
    for (std::size_t i = 0; i < listing.row_count; ++i) {
        const listing_row& row = listing.rows[i];
        const json_reader::value& got = rows->items[i];
        const bool has_bytes = row.kind == row_kind::main_region || row.kind == row_kind::valid;
        const std::string file =
            row.kind == row_kind::main_region ? "main.x" : hex(static_cast<unsigned>(row.number), 2) + ".bin";
        check(is_string(got.get("region"), i == 0 ? "main" : hex(static_cast<unsigned>(row.number), 2)) &&
                  is_string(got.get("kind"), kinds[static_cast<int>(row.kind)]) &&
                  is_integer(got.get("start"), row.start) && is_integer(got.get("end"), row.end) &&
                  (row.kind == row_kind::end_of_table
                       ? is_null(got.get("bytes"))
                       : is_integer(got.get("bytes"), std::int64_t{row.end} - row.start)) &&
                  (has_bytes ? is_string(got.get("crc32"), hex(row.crc, 8)) : is_null(got.get("crc32"))) &&
                  (has_bytes ? is_string(got.get("file"), file) : is_null(got.get("file"))),
              "each row says what the listing's row says");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::load(data, size);
    check_document(data, size);
    return 0;
}

#include "disk_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

unsigned char disk_image[image_size];

std::int32_t read_be32(const unsigned char* p)
{
    const std::int64_t value = std::int64_t{p[0]} << 24U | std::int64_t{p[1]} << 16U | std::int64_t{p[2]} << 8U | p[3];
    // Two's complement by arithmetic, not by a conversion whose result C++17 leaves to the
    // compiler: the sign bit counts -2^31 rather than 2^31, and the result always fits.
    return static_cast<std::int32_t>(value - ((value & 0x80000000) << 1U));
}

void write_be32(unsigned char* p, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(bits >> 24U);
    p[1] = static_cast<unsigned char>(bits >> 16U);
    p[2] = static_cast<unsigned char>(bits >> 8U);
    p[3] = static_cast<unsigned char>(bits);
}

bool load_image(std::FILE* stream, std::size_t* loaded)
{
    return load_image_into(loaded_image(), stream, loaded);
}

bool load_image_into(image_buffer image, std::FILE* stream, std::size_t* loaded)
{
    // A short file leaves the rest of the buffer zero; only the stream's error flag tells a read
    // that failed from one that met the end of the file.
    const std::size_t count = std::fread(image.bytes, 1, image_size, stream);
    if (loaded != nullptr) {
        *loaded = count;
    }
    return std::ferror(stream) == 0;
}

region region_bounds(image_view image, std::size_t k)
{
    const unsigned char* entry = image.bytes + region_table_offset + k * region_table_entry_size;
    return region{k, read_be32(entry), read_be32(entry + region_table_entry_size)};
}

region_state classify_region(std::int32_t start, std::int32_t end)
{
    if (end == start) {
        return region_state::empty;
    }
    if (end > start) {
        return region_state::valid;
    }
    return region_state::end_of_table;
}

bool next_valid_region(image_view image, std::size_t from, region* found)
{
    for (std::size_t k = from; k < region_count; ++k) {
        const region r = region_bounds(image, k);
        switch (classify_region(r.start, r.end)) {
        case region_state::empty:
            break;
        case region_state::valid:
            *found = r;
            return true;
        case region_state::end_of_table:
            return false;
        }
    }
    return false;
}

bool find_region_extent(const region& r, region_extent* extent)
{
    // Widen before comparing: end - start can exceed what 32 bits hold.
    const std::int64_t start = r.start;
    const std::int64_t end = r.end;
    if (start < 0 || end > static_cast<std::int64_t>(image_size) || end <= start) {
        return false;
    }
    extent->offset = static_cast<std::size_t>(start);
    extent->length = static_cast<std::size_t>(end - start);
    return true;
}

// The number is below 256, so the text always fits and the count need not be read.
region_number_text region_number(std::size_t k)
{
    constexpr const char* hex_digits = "0123456789abcdef";
    return region_number_text{hex_digits[(k >> 4U) & 0xFU], hex_digits[k & 0xFU], '\0'};
}

region_file_name_text region_file_name(std::size_t k)
{
    const region_number_text number = region_number(k);
    return region_file_name_text{number[0], number[1], '.', 'b', 'i', 'n', '\0'};
}

region_file_name_text file_name(std::size_t k)
{
    if (k < region_count) {
        return region_file_name(k);
    }
    region_file_name_text name{};
    std::memcpy(name.data(), main_file_name, std::strlen(main_file_name) + 1);
    return name;
}
static_assert(sizeof "main.x" <= sizeof(region_file_name_text), "main.x's name fits where a region file's does");

std::size_t region_of_file_name(const std::string& name)
{
    // Two lower-case hex digits, then ".bin": the name must be region_file_name's own.
    const auto digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (name.size() != 6 || !digit(name[0]) || !digit(name[1])) {
        return region_count;
    }
    const auto value = [](char c) { return static_cast<std::size_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    const std::size_t k = value(name[0]) * 16 + value(name[1]);
    return k < region_count && name == region_file_name(k).data() ? k : region_count;
}

split_plan plan_split(image_view image)
{
    split_plan plan{};
    plan.files[0] = split_file{region_count, region_extent{main_region_offset, main_region_size}};
    plan.file_count = 1;
    plan.stopped_at = region_count;
    region r{};
    for (std::size_t k = 0; next_valid_region(image, k, &r); k = r.number + 1) {
        region_extent extent{};
        if (!find_region_extent(r, &extent)) {
            plan.stopped_at = r.number;
            break;
        }
        plan.files[plan.file_count++] = split_file{r.number, extent};
    }
    return plan;
}

const split_file* find_split_file(const split_plan& plan, std::size_t k)
{
    const auto end = plan.files.begin() + static_cast<std::ptrdiff_t>(plan.file_count);
    const auto found = std::find_if(plan.files.begin(), end, [k](const split_file& file) { return file.number == k; });
    return found != end ? &*found : nullptr;
}

std::string cant_message(file_step step, const std::string& name)
{
    const char* what = "create";
    switch (step) {
    case file_step::open:
        what = "open";
        break;
    case file_step::read:
        what = "read";
        break;
    case file_step::write:
        what = "write";
        break;
    case file_step::create:
        break;
    }
    return std::string("can't ") + what + " " + shown_name(name);
}

namespace {

// What a lead byte of UTF-8 asks of the bytes that follow it: how many there are with it, none
// for a byte that leads nothing, and the range the second must fall in. The range rules out
// overlong forms, surrogates and code points past U+10FFFF.
struct utf8_lead {
    std::size_t length;
    unsigned low;
    unsigned high;
};

utf8_lead lead_of(unsigned lead)
{
    if (lead >= 0xC2U && lead <= 0xDFU) {
        return {2, 0x80U, 0xBFU};
    }
    if (lead >= 0xE0U && lead <= 0xEFU) {
        return {3, lead == 0xE0U ? 0xA0U : 0x80U, lead == 0xEDU ? 0x9FU : 0xBFU};
    }
    if (lead >= 0xF0U && lead <= 0xF4U) {
        return {4, lead == 0xF0U ? 0x90U : 0x80U, lead == 0xF4U ? 0x8FU : 0xBFU};
    }
    return {0, 0, 0};
}

} // namespace

std::size_t read_utf8(const std::string& text, std::size_t at, bool* complete)
{
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0U;
    };
    *complete = byte(0) < 0x80U;
    if (*complete) {
        return 1;
    }
    const utf8_lead lead = lead_of(byte(0));
    if (lead.length == 0 || byte(1) < lead.low || byte(1) > lead.high) {
        return 1;
    }
    std::size_t taken = 2;
    while (taken < lead.length && byte(taken) >= 0x80U && byte(taken) <= 0xBFU) {
        ++taken;
    }
    *complete = taken == lead.length;
    return taken;
}

std::uint32_t utf8_code_point(const std::string& text, std::size_t at, std::size_t length)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(text[at + i]));
    };
    if (length == 1) {
        return byte(0);
    }
    // The lead byte keeps 7 - length bits; each continuation byte gives six.
    std::uint32_t code = byte(0) & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code = code << 6U | (byte(i) & 0x3FU);
    }
    return code;
}

bool hidden_control(std::uint32_t code_point)
{
    return code_point < 0x20U || (code_point >= 0x7FU && code_point <= 0x9FU) || code_point == 0x061CU ||
           code_point == 0x200EU || code_point == 0x200FU || (code_point >= 0x202AU && code_point <= 0x202EU) ||
           (code_point >= 0x2066U && code_point <= 0x2069U);
}

namespace {

void put_escaped_byte(std::string& shown, unsigned char c)
{
    constexpr char digits[] = "0123456789abcdef";
    switch (c) {
    case '\n':
        shown += "\\n";
        return;
    case '\t':
        shown += "\\t";
        return;
    case '\r':
        shown += "\\r";
        return;
    default:
        break;
    }
    shown += "\\x";
    shown += digits[c >> 4U];
    shown += digits[c & 0xFU];
}

} // namespace

std::string shown_name(const std::string& name)
{
    std::string shown;
    shown.reserve(name.size());
    std::size_t at = 0;
    while (at < name.size()) {
        const auto c = static_cast<unsigned char>(name[at]);
        bool complete = false;
        const std::size_t length = read_utf8(name, at, &complete);
        if (!complete) {
            // A byte that is no character of UTF-8: itself, but for those that would be C1.
            if (c >= 0x80 && c <= 0x9F) {
                put_escaped_byte(shown, c);
            } else {
                shown += name[at];
            }
            ++at;
            continue;
        }
        const bool control = hidden_control(utf8_code_point(name, at, length));
        for (std::size_t i = 0; i < length; ++i) {
            if (control) {
                put_escaped_byte(shown, static_cast<unsigned char>(name[at + i]));
            } else {
                shown += name[at + i];
            }
        }
        at += length;
    }
    return shown;
}

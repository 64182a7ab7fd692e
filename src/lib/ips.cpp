#include "ips.h"

#include "byte_source.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t magic_length = 5;
constexpr std::size_t end_length = 3;
constexpr std::size_t header_length = 5;
constexpr std::size_t run_length = 3;
constexpr std::size_t cut_length = 3;

std::uint32_t be16(const unsigned char* at)
{
    return std::uint32_t{at[0]} << 8U | std::uint32_t{at[1]};
}

std::uint32_t be24(const unsigned char* at)
{
    return std::uint32_t{at[0]} << 16U | be16(at + 1);
}

// Reads what follows "EOF" at at: nothing, or the length the file is cut to.
ips_fault read_end(byte_source& patch, std::uint64_t size, std::uint64_t at, ips_summary* summary)
{
    const std::uint64_t rest = size - at;
    if (rest == 0) {
        return ips_fault::none;
    }
    if (rest != cut_length) {
        return ips_fault::trailing;
    }
    std::array<unsigned char, cut_length> length{};
    if (!patch.read(at, length.data(), length.size())) {
        return ips_fault::cannot_read;
    }
    summary->has_length = true;
    summary->length = be24(length.data());
    return ips_fault::none;
}

// Reads the record that begins at *at, past its first three bytes, which are not "EOF", into
// *record, and moves *at past it.
ips_fault read_record(byte_source& patch, std::uint64_t size, std::uint64_t* at, ips_record* record)
{
    std::array<unsigned char, header_length> header{};
    if (size - *at < header_length) {
        return ips_fault::cut_short;
    }
    if (!patch.read(*at, header.data(), header.size())) {
        return ips_fault::cannot_read;
    }
    *record = ips_record{be24(header.data()), be16(header.data() + 3), false, 0, *at + header_length};
    if (record->length > 0) {
        if (size - record->bytes_at < record->length) {
            return ips_fault::cut_short;
        }
        *at = record->bytes_at + record->length;
        return ips_fault::none;
    }
    std::array<unsigned char, run_length> run{};
    if (size - record->bytes_at < run_length) {
        return ips_fault::cut_short;
    }
    if (!patch.read(record->bytes_at, run.data(), run.size())) {
        return ips_fault::cannot_read;
    }
    record->run = true;
    record->length = be16(run.data());
    record->value = run[2];
    *at = record->bytes_at + run_length;
    return ips_fault::none;
}

// Reads what lies at *at: "EOF" and what follows it, which ends the walk (*ended), or a record,
// moving *at past it.
ips_fault read_next(byte_source& patch, std::uint64_t size, std::uint64_t* at, ips_record* record, ips_summary* summary,
                    bool* ended)
{
    if (size - *at < end_length) {
        return size == *at ? ips_fault::no_end : ips_fault::cut_short;
    }
    std::array<unsigned char, end_length> field{};
    if (!patch.read(*at, field.data(), field.size())) {
        return ips_fault::cannot_read;
    }
    if (std::equal(field.begin(), field.end(), "EOF")) {
        *ended = true;
        return read_end(patch, size, *at + end_length, summary);
    }
    return read_record(patch, size, at, record);
}

} // namespace

ips_fault walk_ips(byte_source& patch, std::uint64_t size, ips_visitor* visitor, ips_summary* summary)
{
    *summary = ips_summary{};
    std::array<unsigned char, magic_length> magic{};
    if (size < magic_length) {
        return ips_fault::not_ips;
    }
    if (!patch.read(0, magic.data(), magic.size())) {
        return ips_fault::cannot_read;
    }
    if (!std::equal(magic.begin(), magic.end(), "PATCH")) {
        return ips_fault::not_ips;
    }
    for (std::uint64_t at = magic_length;;) {
        ips_record record{};
        bool ended = false;
        if (const ips_fault fault = read_next(patch, size, &at, &record, summary, &ended);
            fault != ips_fault::none || ended) {
            return fault;
        }
        if (record.length > 0) {
            summary->reach = std::max<std::uint64_t>(summary->reach, std::uint64_t{record.offset} + record.length);
        }
        if (visitor != nullptr && !visitor->take(record)) {
            return ips_fault::stopped;
        }
    }
}

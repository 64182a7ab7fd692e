#include "ips.h"

#include "file_bytes.h"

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
ips_fault read_end(file_bytes& patch, std::uint64_t size, std::uint64_t at, ips_summary* summary)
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

} // namespace

ips_fault walk_ips(file_bytes& patch, std::uint64_t size, ips_visitor* visitor, ips_summary* summary)
{
    *summary = ips_summary{};
    std::array<unsigned char, header_length + run_length> field{};
    if (size < magic_length) {
        return ips_fault::not_ips;
    }
    if (!patch.read(0, field.data(), magic_length)) {
        return ips_fault::cannot_read;
    }
    if (!std::equal(field.begin(), field.begin() + magic_length, "PATCH")) {
        return ips_fault::not_ips;
    }
    for (std::uint64_t at = magic_length;;) {
        if (size - at < end_length) {
            return size == at ? ips_fault::no_end : ips_fault::cut_short;
        }
        if (!patch.read(at, field.data(), end_length)) {
            return ips_fault::cannot_read;
        }
        if (std::equal(field.begin(), field.begin() + end_length, "EOF")) {
            return read_end(patch, size, at + end_length, summary);
        }
        if (size - at < header_length) {
            return ips_fault::cut_short;
        }
        if (!patch.read(at, field.data(), header_length)) {
            return ips_fault::cannot_read;
        }
        ips_record record{be24(field.data()), be16(field.data() + 3), false, 0, at + header_length};
        if (record.length == 0) {
            if (size - record.bytes_at < run_length) {
                return ips_fault::cut_short;
            }
            if (!patch.read(record.bytes_at, field.data() + header_length, run_length)) {
                return ips_fault::cannot_read;
            }
            record.run = true;
            record.length = be16(field.data() + header_length);
            record.value = field[header_length + 2];
            at = record.bytes_at + run_length;
        } else {
            if (size - record.bytes_at < record.length) {
                return ips_fault::cut_short;
            }
            at = record.bytes_at + record.length;
        }
        if (record.length > 0) {
            summary->reach = std::max<std::uint64_t>(summary->reach, std::uint64_t{record.offset} + record.length);
        }
        if (visitor != nullptr && !visitor->take(record)) {
            return ips_fault::stopped;
        }
    }
}

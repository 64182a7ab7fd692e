#include "patch_plan.h"

#include "bps.h"
#include "byte_runs.h"
#include "crc32.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The shortest stretch of the same bytes that the patch copies rather than carries in the
// literal around it: a SourceRead costs its number and the literal after it another; a
// SourceCopy also the number of its offset's move.
constexpr std::uint64_t shortest_read = 3;
constexpr std::uint64_t shortest_copy = 5;
// The shortest run of one byte value that copies its first byte on rather than going as it is:
// a TargetCopy costs two numbers, and the literal after it another.
constexpr std::size_t shortest_repeat = 12;

} // namespace

patch_plan::patch_plan(std::uint64_t source_size, std::uint64_t target_size, const std::string& metadata)
    : writer_(source_size, target_size, metadata)
{
}

void patch_plan::add_stretch(const unsigned char* old_bytes, const unsigned char* new_bytes, std::uint64_t length,
                             std::uint64_t from)
{
    const bool in_place = from == writer_.target_length();
    const std::uint64_t shortest = in_place ? shortest_read : shortest_copy;
    std::uint64_t literal_from = 0;
    for (std::uint64_t i = 0; i < length;) {
        const std::uint64_t same_end = skip_same(old_bytes, new_bytes, i, length);
        if (same_end - i >= shortest) {
            add_literal(new_bytes + literal_from, static_cast<std::size_t>(i - literal_from));
            if (in_place) {
                writer_.source_read(same_end - i);
            } else {
                writer_.source_copy(from + i, same_end - i);
            }
            has_last_ = true;
            last_ = new_bytes[same_end - 1];
            literal_from = same_end;
        }
        i = skip_different(old_bytes, new_bytes, same_end, length);
    }
    add_literal(new_bytes + literal_from, static_cast<std::size_t>(length - literal_from));
}

void patch_plan::add_literal(const unsigned char* bytes, std::size_t length)
{
    std::size_t from = 0; // the first byte not yet in the patch
    for (std::size_t i = 0; i < length;) {
        std::size_t run_end = i + 1;
        while (run_end < length && bytes[run_end] == bytes[i]) {
            ++run_end;
        }
        if (run_end - i >= shortest_repeat) {
            // The run's first byte is the target's last already, or goes with the literal before it.
            std::size_t copied_from = i;
            if (i != from || !has_last_ || last_ != bytes[i]) {
                writer_.target_read(bytes + from, i + 1 - from);
                copied_from = i + 1;
            }
            writer_.target_copy(writer_.target_length() - 1, run_end - copied_from);
            has_last_ = true;
            last_ = bytes[i];
            from = run_end;
        }
        i = run_end;
    }
    if (from < length) {
        writer_.target_read(bytes + from, length - from);
        has_last_ = true;
        last_ = bytes[length - 1];
    }
}

void patch_plan::add_zeros(std::uint64_t length)
{
    if (length == 0) {
        return;
    }
    if (!has_last_ || last_ != 0) {
        static constexpr unsigned char zero = 0;
        writer_.target_read(&zero, 1);
        has_last_ = true;
        last_ = 0;
        --length;
    }
    writer_.target_copy(writer_.target_length() - 1, length);
}

void patch_plan::add_source_zeros(std::uint64_t length)
{
    if (length == 0) {
        return;
    }
    writer_.source_read(length);
    has_last_ = true;
    last_ = 0;
}

std::string file_patch(const unsigned char* old_bytes, std::size_t old_length, const unsigned char* new_bytes,
                       std::size_t new_length)
{
    patch_plan plan(old_length, new_length, std::string());
    const std::size_t common = std::min(old_length, new_length);
    plan.add_stretch(old_bytes, new_bytes, common, 0);
    plan.add_literal(new_bytes + common, new_length - common);
    return plan.take() + plan.finish(crc32(old_bytes, old_length), crc32(new_bytes, new_length));
}

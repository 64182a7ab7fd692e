// The POSIX layer's writing of a new image: its head, with its blocks of zeros as holes where the
// image has holes; and the copy of the image's tail, its data only, where the system tells holes
// from data, so that a sparse image stays sparse; the system's own copy where it has one, and
// the caller's buffer otherwise.

#include "platform.h"
#include "posix_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

// The blocks that a head's holes are made of: a page, the smallest block of the usual file systems.
constexpr std::size_t hole_block = 4096;

bool zero_block(const unsigned char* bytes)
{
    return std::all_of(bytes, bytes + hole_block, [](unsigned char byte) { return byte == 0; });
}

// Whether the file open as stream is a regular file with holes: fewer blocks than its length.
bool has_holes(std::FILE* stream)
{
    struct stat info {};
    return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
           static_cast<std::uint64_t>(info.st_blocks) * 512 < static_cast<std::uint64_t>(info.st_size);
}

// Writes [from, to) of head to out where it stands; false when the write falls short.
bool write_run(std::FILE* out, const unsigned char* head, std::size_t from, std::size_t to)
{
    return std::fwrite(head + from, 1, to - from, out) == to - from;
}

} // namespace

bool write_image_head(std::FILE* out, const unsigned char* head, std::size_t length, std::FILE* image)
{
    if (!has_holes(image)) {
        return write_run(out, head, 0, length);
    }
    // Each run of data blocks in one write, after one seek past the run of zero blocks before it.
    std::size_t data_from = 0;
    std::size_t at = 0;
    const auto write_data = [&](std::size_t to) {
        return data_from == to || ((data_from == 0 || fseeko(out, static_cast<off_t>(data_from), SEEK_SET) == 0) &&
                                   write_run(out, head, data_from, to));
    };
    for (; at + hole_block <= length; at += hole_block) {
        if (zero_block(head + at)) {
            if (!write_data(at)) {
                return false;
            }
            data_from = at + hole_block;
        }
    }
    if (data_from < length) {
        return write_data(length);
    }
    // Ended in a hole: the length that a write would have given.
    return std::fflush(out) == 0 && ftruncate(fileno(out), static_cast<off_t>(length)) == 0;
}

namespace {

// Copies as much of [*from, end) of in to out at *to as the system's own copy will, moving both
// on; it may share the blocks rather than copy them, and spares the round trip through a
// buffer. It stops at the first call that copies nothing, for whatever reason.
void copy_by_system(int in, std::uint64_t* from, std::uint64_t end, int out, std::uint64_t* to)
{
    while (*from < end) {
        auto in_at = static_cast<off_t>(*from);
        auto out_at = static_cast<off_t>(*to);
        const std::uint64_t wanted = std::min<std::uint64_t>(end - *from, std::uint64_t{1} << 30U);
        const ssize_t copied = posix_system::copy_between(in, &in_at, out, &out_at, static_cast<std::size_t>(wanted));
        if (copied <= 0) {
            return; // an end met early, or no copy here: the buffer tells which
        }
        *from += static_cast<std::uint64_t>(copied);
        *to += static_cast<std::uint64_t>(copied);
    }
}

// Writes the count bytes at buffer to out at to; a write interrupted by a signal is made again.
bool write_all(int out, const unsigned char* buffer, std::size_t count, std::uint64_t to)
{
    std::size_t put_count = 0;
    while (put_count < count) {
        const ssize_t put = pwrite(out, buffer + put_count, count - put_count, static_cast<off_t>(to + put_count));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        put_count += static_cast<std::size_t>(put);
    }
    return true;
}

// Copies [from, end) of descriptor in to out at to: by the system's own copy first, then
// whatever it left through buffer, whose reads and writes tell which side failed. A read
// interrupted by a signal is made again.
copy_result copy_range(int in, std::uint64_t from, std::uint64_t end, int out, std::uint64_t to, unsigned char* buffer,
                       std::size_t room)
{
    copy_by_system(in, &from, end, out, &to);
    while (from < end) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end - from, room));
        const ssize_t got = pread(in, buffer, wanted, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return copy_result::not_read;
        }
        const auto count = static_cast<std::size_t>(got);
        if (!write_all(out, buffer, count, to)) {
            return copy_result::not_written;
        }
        from += count;
        to += count;
    }
    return copy_result::copied;
}

// Copies the data of [*at, end) of in to out, where the system tells holes from data: data,
// then the hole after it, to the end, the holes left unwritten, moving *at on. A system that
// cannot tell (EINVAL) leaves *at where it stopped telling, for the rest to be copied whole.
// out's offsets are to at in's offset from.
copy_result copy_data(int in, std::uint64_t* at, std::uint64_t end, std::uint64_t from, int out, std::uint64_t to,
                      unsigned char* buffer, std::size_t room)
{
    while (*at < end) {
        const off_t data = posix_system::seek_data(in, static_cast<off_t>(*at));
        if (data < 0 && errno == ENXIO) {
            *at = end; // no data from here on: a hole to the end, or a file cut short, told after
            break;
        }
        if (data < 0) {
            break;
        }
        const off_t hole = posix_system::seek_hole(in, data);
        if (hole < 0) {
            break;
        }
        if (static_cast<std::uint64_t>(data) >= end) {
            *at = end; // a hole to the end
            break;
        }
        const auto data_start = static_cast<std::uint64_t>(data);
        const std::uint64_t data_end = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), end);
        if (const copy_result result =
                copy_range(in, data_start, data_end, out, to + (data_start - from), buffer, room);
            result != copy_result::copied) {
            return result;
        }
        *at = data_end;
    }
    return copy_result::copied;
}

} // namespace

copy_result copy_file_part(std::FILE* in, std::uint64_t from, std::uint64_t length, std::FILE* out, std::uint64_t to,
                           unsigned char* buffer, std::size_t room)
{
    if (length == 0) {
        return copy_result::copied;
    }
    const int in_fd = fileno(in);
    const int out_fd = fileno(out);
    if (std::fflush(out) != 0) {
        return copy_result::not_written;
    }
    const std::uint64_t end = from + length;
    std::uint64_t at = from;
    if (const copy_result result = copy_data(in_fd, &at, end, from, out_fd, to, buffer, room);
        result != copy_result::copied) {
        return result;
    }
    if (const copy_result result = copy_range(in_fd, at, end, out_fd, to + (at - from), buffer, room);
        result != copy_result::copied) {
        return result;
    }
    // The holes read as zeros only as far as in reaches: one that ends early was cut short.
    struct stat info {};
    if (fstat(in_fd, &info) != 0 || info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) < end) {
        return copy_result::not_read;
    }
    if (ftruncate(out_fd, static_cast<off_t>(to + length)) != 0) {
        return copy_result::not_written;
    }
    return copy_result::copied;
}

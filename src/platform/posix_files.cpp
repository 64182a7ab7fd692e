// The POSIX layer's files: opening images and region files, writing the split's files and
// the standard streams, the memory of a second image, and where a file's data lies.

#include "platform.h"
#include "posix_system.h"

#include <fcntl.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

char** start_platform(int* /*argc*/, char** argv)
{
    posix_system::ignore_file_size_signal();
    return argv;
}

std::FILE* open_image_file(const char* path)
{
    std::FILE* stream = std::fopen(path, "rb");
    // One read fills the whole buffer, so a stream buffer would only add a copy and a query of
    // the file; should this fail, the stream stays buffered and reads the same bytes.
    if (stream != nullptr) {
        static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    }
    return stream;
}

std::FILE* open_second_image_file(const char* path, std::FILE* first, bool* one_stream)
{
    struct stat named {};
    struct stat opened {};
    *one_stream = stat(path, &named) == 0 && S_ISFIFO(named.st_mode) && fstat(fileno(first), &opened) == 0 &&
                  named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (*one_stream && posix_system::fifo_opens_at_once) {
        // Opened without waiting, then read as any other: blocking, to the end of the writing.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return nullptr;
        }
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            close(fd); // only opened: nothing to lose
            return nullptr;
        }
        std::FILE* stream = fdopen(fd, "rb");
        if (stream == nullptr) {
            close(fd);
            return nullptr;
        }
        static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
        return stream;
    }
    return open_image_file(path);
}

namespace {

// Opens path for reading, which must be a regular file, and stores its size. O_NONBLOCK: a FIFO
// opens at once instead of waiting for a writer, and is then turned away; it changes nothing for
// a regular file. Where a FIFO's open waits all the same, a file is looked at before it is opened.
open_result open_regular_descriptor(const char* path, int* fd, std::uint64_t* size)
{
    struct stat before {};
    if (!posix_system::fifo_opens_at_once && stat(path, &before) == 0 && !S_ISREG(before.st_mode)) {
        return open_result::not_a_file;
    }
    *fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (*fd < 0) {
        // ENXIO: a socket, or a device with nothing behind it; it exists, but holds no file.
        return errno == ENXIO ? open_result::not_a_file : open_result::not_opened;
    }
    struct stat info {};
    if (fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(*fd); // only opened: nothing to lose
        return open_result::not_a_file;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return open_result::opened;
}

} // namespace

open_result open_regular_file(const char* path, std::FILE** stream, std::uint64_t* size)
{
    int fd = -1;
    const open_result result = open_regular_descriptor(path, &fd, size);
    if (result != open_result::opened) {
        return result;
    }
    *stream = fdopen(fd, "rb");
    if (*stream == nullptr) {
        close(fd); // only opened: nothing to lose
        return open_result::not_opened;
    }
    static_cast<void>(std::setvbuf(*stream, nullptr, _IONBF, 0));
    return open_result::opened;
}

read_result read_regular_file(const char* path, unsigned char* place, std::size_t room, std::uint64_t* length)
{
    int fd = -1;
    switch (open_regular_descriptor(path, &fd, length)) {
    case open_result::opened:
        break;
    case open_result::not_opened:
        return read_result::not_opened;
    case open_result::not_a_file:
        return read_result::not_read;
    }
    // Straight from the file into its place: no stream, and so no copy and no query of the file
    // beyond the one that gave its size. A file too long for its room is not read at all: its
    // size is all that the caller needs to know of it.
    const std::size_t wanted = *length <= room ? static_cast<std::size_t>(*length) : 0;
    std::size_t count = 0;
    while (count < wanted) {
        const ssize_t got = read(fd, place + count, wanted - count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            close(fd); // only read: nothing to lose
            return read_result::not_read;
        }
        if (got == 0) {
            break; // cut short since its size was taken
        }
        count += static_cast<std::size_t>(got);
    }
    close(fd); // only read: nothing to lose
    if (count < wanted) {
        *length = count;
    }
    return read_result::read;
}

write_result write_output_file(const char* path, const unsigned char* data, std::size_t length)
{
    // O_NOFOLLOW, as O_CREAT through a symbolic link that dangles would create the file it names:
    // a file outside the set that a run writes. A link fails with ELOOP, and is then opened again
    // without O_CREAT, which writes through it to a file that exists and fails for one that does
    // not. A plain file or no file at all takes the one open.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ELOOP) {
        fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    if (fd < 0) {
        return write_result::not_created;
    }
    // One write, straight from the caller's bytes; another only when the system took fewer.
    bool written = true;
    std::size_t count = 0;
    while (count < length) {
        const ssize_t put = write(fd, data + count, length - count);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            written = false;
            break;
        }
        count += static_cast<std::size_t>(put);
    }
    const bool closed = close(fd) == 0;
    return written && closed ? write_result::written : write_result::not_written;
}

bool write_standard_output(const std::string& text)
{
    // Unbuffered, the text goes out in one write, and no buffer is set up for it.
    static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return std::fclose(stdout) == 0 && written && flushed;
}

bool write_standard_output_bytes(const std::string& bytes)
{
    // Nothing converts what goes out here.
    return write_standard_output(bytes);
}

#ifdef __EMSCRIPTEN__
// Under Node, the C library takes every standard stream for a terminal; Node itself knows.
EM_JS(int, node_stdout_is_terminal, (), { return process.stdout.isTTY ? 1 : 0; });
#endif

bool standard_output_is_terminal()
{
#ifdef __EMSCRIPTEN__
    return node_stdout_is_terminal() != 0;
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
}

bool write_standard_output_part(const std::string& bytes)
{
    // Set once, before the first piece: each piece is one write of its own.
    static const bool unbuffered = std::setvbuf(stdout, nullptr, _IONBF, 0) == 0;
    static_cast<void>(unbuffered);
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0 &&
           std::ferror(stdout) == 0;
}

bool close_standard_output()
{
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return std::fclose(stdout) == 0 && flushed;
}

void write_standard_error(const std::string& message)
{
    // Standard error is unbuffered, so this is the one write of the message.
    static_cast<void>(std::fwrite(message.data(), 1, message.size(), stderr));
}

unsigned char* allocate_buffer(std::size_t size)
{
    // Mapped with a large page's worth to spare, so that the buffer can begin on a boundary of
    // one and be backed by large pages throughout.
    constexpr std::size_t large_page = std::size_t{2} << 20U;
    if (posix_system::large_pages && size <= SIZE_MAX - 2 * large_page) {
        const std::size_t mapped = (size + 2 * large_page - 1) / large_page * large_page;
        // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes no file: -1 is what it asks for
        void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            auto* bytes = static_cast<unsigned char*>(map);
            const std::size_t skip = (large_page - reinterpret_cast<std::uintptr_t>(bytes) % large_page) % large_page;
            posix_system::ask_for_large_pages(bytes + skip, mapped - skip);
            return bytes + skip;
        }
    }
    return static_cast<unsigned char*>(std::calloc(size, 1));
}

std::uint64_t next_data(std::FILE* stream, std::uint64_t offset)
{
    const int fd = fileno(stream);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return offset;
    }
    const off_t data = posix_system::seek_data(fd, static_cast<off_t>(offset));
    if (data >= 0) {
        // The stream reads on from the descriptor's offset, which the question moved.
        return lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? offset
                                                                   : std::max(offset, static_cast<std::uint64_t>(data));
    }
    // A hole to the end, but for a file cut short since.
    struct stat info {};
    if (errno == ENXIO && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) > offset) {
        return static_cast<std::uint64_t>(info.st_size);
    }
    return offset;
}

bool seek_stream(std::FILE* stream, std::uint64_t offset)
{
    return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
           fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool regular_file_length(std::FILE* stream, std::uint64_t* length)
{
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return false;
    }
    *length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

namespace {

// The offsets that a read or a write at an offset may reach: under Node, those past 2 GiB come
// back wrong, and are refused rather than trusted.
#ifdef __EMSCRIPTEN__
constexpr std::uint64_t farthest_offset = INT32_MAX;
#else
constexpr auto farthest_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
#endif

bool reachable(std::uint64_t offset, std::size_t count)
{
    return offset <= farthest_offset && count <= farthest_offset - offset;
}

} // namespace

bool read_file_at(std::FILE* stream, std::uint64_t offset, unsigned char* into, std::size_t count)
{
    if (!reachable(offset, count)) {
        return false;
    }
    const int fd = fileno(stream);
    while (count > 0) {
        const ssize_t got = pread(fd, into, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        into += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_file_at(std::FILE* out, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    const int fd = fileno(out);
    if (!reachable(offset, count) || std::fflush(out) != 0) {
        return false;
    }
    while (count > 0) {
        const ssize_t put = pwrite(fd, bytes, count, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        offset += static_cast<std::uint64_t>(put);
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

bool set_file_length(std::FILE* out, std::uint64_t length)
{
    return reachable(length, 0) && std::fflush(out) == 0 && ftruncate(fileno(out), static_cast<off_t>(length)) == 0 &&
           fseeko(out, static_cast<off_t>(length), SEEK_SET) == 0;
}

bool file_names_ignore_case()
{
    return false;
}

#include "platform.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <random>
#include <string>

char** start_platform(int* /*argc*/, char** argv)
{
#ifndef __EMSCRIPTEN__
    // A write past a limit on file sizes (ulimit -f) would otherwise end the run by SIGXFSZ, with
    // no message and, during a pack, the temporary file left; ignored, the write fails with EFBIG
    // and is reported as any failed write is.
    static_cast<void>(signal(SIGXFSZ, SIG_IGN));
#endif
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

std::FILE* open_second_image_file(const char* path, std::FILE* first)
{
#ifndef __EMSCRIPTEN__
    struct stat named {};
    struct stat opened {};
    if (stat(path, &named) == 0 && S_ISFIFO(named.st_mode) && fstat(fileno(first), &opened) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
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
#else
    static_cast<void>(first);
#endif
    return open_image_file(path);
}

namespace {

// Opens path for reading, which must be a regular file, and stores its size. O_NONBLOCK: a FIFO
// opens at once instead of waiting for a writer, and is then turned away; it changes nothing for
// a regular file.
open_result open_regular_descriptor(const char* path, int* fd, std::uint64_t* size)
{
#ifdef __EMSCRIPTEN__
    // Node's file system waits for a FIFO's writer whatever the flags say: there a file is looked
    // at before it is opened.
    struct stat before {};
    if (stat(path, &before) == 0 && !S_ISREG(before.st_mode)) {
        return open_result::not_a_file;
    }
#endif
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

void write_standard_error(const std::string& message)
{
    // Standard error is unbuffered, so this is the one write of the message.
    static_cast<void>(std::fwrite(message.data(), 1, message.size(), stderr));
}

namespace {

// The signals that end a run from outside, and after which no temporary file may stay.
constexpr std::array<int, 5> interrupts = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary file that an interrupt removes: its name, or nullptr, in the folder armed_folder.
// Set and cleared only while the interrupts are blocked, so that the handler never sees a name
// half made, nor one whose file has not been created by this run or has already been renamed.
// Globals, because a signal handler can reach nothing else.
const char* volatile armed_name = nullptr;
volatile int armed_folder = -1;

extern "C" void remove_and_end(int signal_number)
{
    if (armed_name != nullptr) {
        static_cast<void>(unlinkat(armed_folder, armed_name, 0));
    }
    // SA_RESETHAND has put back the default action, and the signal is blocked while this runs:
    // raised again, it ends the run as soon as the handler returns.
    static_cast<void>(raise(signal_number));
}

sigset_t interrupt_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : interrupts) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Catches the interrupts, but for those ignored when the run began: whoever started it chose
// that they should not end it. Called with the interrupts held, so that an ignored one cannot
// arrive in the moment before it is ignored again.
void catch_interrupts()
{
    static bool caught = false;
    if (caught) {
        return;
    }
    caught = true;
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    action.sa_mask = interrupt_set();
    action.sa_flags = static_cast<int>(SA_RESETHAND); // an unsigned constant in glibc
    for (const int signal_number : interrupts) {
        struct sigaction old_action {};
        if (sigaction(signal_number, &action, &old_action) == 0 && old_action.sa_handler == SIG_IGN) {
            static_cast<void>(sigaction(signal_number, &old_action, nullptr));
        }
    }
}

// Holds the interrupts back for as long as it lives.
class interrupts_held {
public:
    interrupts_held()
    {
        const sigset_t set = interrupt_set();
        static_cast<void>(sigprocmask(SIG_BLOCK, &set, &old_mask_));
    }
    ~interrupts_held() { static_cast<void>(sigprocmask(SIG_SETMASK, &old_mask_, nullptr)); }
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;

private:
    sigset_t old_mask_{};
};

// Twelve letters and digits that nobody can guess, for a name that nobody else takes; nothing
// when the system has no source of randomness to give.
std::string random_part()
{
    constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part(12, 'a');
    try {
        std::random_device source;
        std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
        for (char& c : part) {
            c = alphabet[pick(source)];
        }
    } catch (const std::exception&) {
        return std::string();
    }
    return part;
}

#ifdef __EMSCRIPTEN__
// Node's own umask, or the usual 022 where there is no process.
// clang-format off
EM_JS(int, process_umask, (), { return typeof process === 'object' ? process.umask() : 18; });
// clang-format on
#endif

// The permission bits that a new file goes without: the process's umask, which can only be read
// by setting it. Compiled for Node, the C library keeps a umask of its own, 0777, apart from the
// process's.
mode_t current_umask()
{
#ifdef __EMSCRIPTEN__
    return static_cast<mode_t>(process_umask());
#else
    const mode_t mask = umask(077);
    static_cast<void>(umask(mask));
    return mask;
#endif
}

// What the file of that name in the folder is to a file that replaces it.
enum class target_kind { replaceable, regular, other };

target_kind inspect_target(int folder, const std::string& name, struct stat* info)
{
    if (fstatat(folder, name.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info->st_mode)) {
        return target_kind::replaceable; // absent, or a name only: the creation decides
    }
    return S_ISREG(info->st_mode) ? target_kind::regular : target_kind::other;
}

// Closes the folder that create_file_beside opened; it was only read.
void close_folder(file_beside* file)
{
    close(file->folder);
    file->folder = -1;
}

} // namespace

bool create_file_beside(const std::string& path, file_beside* file)
{
    // The folder with its final slash, or the current one; and the name in it, which a path that
    // ends in a slash, a folder's, lacks.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    file->target = slash == std::string::npos ? path : path.substr(slash + 1);
    if (file->target.empty()) {
        return false;
    }
    file->folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    file->flushable = file->folder >= 0;
#ifdef O_PATH
    // A folder that may be written and searched but not read (mode 0333) opens for its names
    // alone: the file is made, renamed and removed in it all the same, but the folder cannot be
    // flushed.
    if (file->folder < 0 && errno == EACCES) {
        file->folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
#endif
    if (file->folder < 0) {
        return false;
    }
    struct stat target {};
    const target_kind kind = inspect_target(file->folder, file->target, &target);
    if (kind == target_kind::other) {
        close_folder(file);
        return false;
    }
    // Every permission bit of the file replaced, the sticky bit among them, but for set-user-ID
    // and set-group-ID, which would lend the rights of its owner or group to bytes that this run
    // wrote.
    mode_t mode = 0;
    if (kind == target_kind::regular) {
        mode = target.st_mode & 01777U;
    } else {
        mode = 0666U & ~current_umask();
    }

    int fd = -1;
    // A clash with an existing name, a leftover or another run's file, is all but impossible and
    // only costs another try.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        static std::string armed;
        const std::string part = random_part();
        if (part.empty()) {
            close_folder(file);
            return false;
        }
        file->name = ".tovrak-pack-" + part + ".tmp";
        const interrupts_held held;
        catch_interrupts();
        // Readable by its owner alone until its mode is set: nobody can open it for reading
        // before then and keep reading what is written later.
        fd = openat(file->folder, file->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            armed = file->name;
            armed_folder = file->folder;
            armed_name = armed.c_str();
        } else if (errno != EEXIST) {
            close_folder(file);
            return false;
        }
    }
    if (fd < 0) {
        close_folder(file);
        return false;
    }
    // Only root may give a file away; an owner may still keep the group when a member of it.
    // When neither can be kept, the new file is the run's own, as any file it creates would be.
    const bool owner_kept = kind == target_kind::regular && (fchown(fd, target.st_uid, target.st_gid) == 0 ||
                                                             fchown(fd, static_cast<uid_t>(-1), target.st_gid) == 0);
    static_cast<void>(owner_kept);
    file->stream = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (file->stream == nullptr) {
        close(fd); // nothing written: nothing to lose
        remove_file(file);
        return false;
    }
    // Each write goes from the caller's buffer to the file directly; should this fail, the stream
    // stays buffered and writes the same bytes.
    static_cast<void>(std::setvbuf(file->stream, nullptr, _IONBF, 0));
    return true;
}

namespace {

// Copies [from, end) of descriptor in to out at to, through buffer; a read interrupted by a
// signal is made again. The system's own copy goes first where it has one: it may share the
// blocks rather than copy them, and spares the round trip through the buffer. Should it fail,
// for any reason, the rest goes through the buffer, whose reads and writes tell which side failed.
copy_result copy_range(int in, std::uint64_t from, std::uint64_t end, int out, std::uint64_t to, unsigned char* buffer,
                       std::size_t room)
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    while (from < end) {
        auto in_at = static_cast<off_t>(from);
        auto out_at = static_cast<off_t>(to);
        const std::uint64_t wanted = std::min<std::uint64_t>(end - from, std::uint64_t{1} << 30U);
        const ssize_t copied = copy_file_range(in, &in_at, out, &out_at, static_cast<std::size_t>(wanted), 0);
        if (copied <= 0) {
            break; // an end met early, or no copy here: the buffer tells which
        }
        from += static_cast<std::uint64_t>(copied);
        to += static_cast<std::uint64_t>(copied);
    }
#endif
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
        std::size_t put_count = 0;
        while (put_count < count) {
            const ssize_t put = pwrite(out, buffer + put_count, count - put_count, static_cast<off_t>(to + put_count));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return copy_result::not_written;
            }
            put_count += static_cast<std::size_t>(put);
        }
        from += count;
        to += count;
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
    // Where the copy stands, in in and in out.
    std::uint64_t at = from;
    std::uint64_t out_at = to;
#if defined(SEEK_DATA) && defined(SEEK_HOLE) && !defined(__EMSCRIPTEN__)
    // Data, then the hole after it, to the end: holes are left unwritten, and out's length set at
    // the end makes them holes in it too. A system that cannot tell (EINVAL) has everything
    // copied, from where it stopped telling.
    while (at < end) {
        const off_t data = lseek(in_fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            at = end; // no data from here on: a hole to the end, or a file cut short, told below
            break;
        }
        if (data < 0) {
            break;
        }
        const off_t hole = lseek(in_fd, data, SEEK_HOLE);
        if (hole < 0) {
            break;
        }
        if (static_cast<std::uint64_t>(data) >= end) {
            at = end; // a hole to the end
            break;
        }
        const auto data_start = static_cast<std::uint64_t>(data);
        const std::uint64_t data_end = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), end);
        const copy_result result =
            copy_range(in_fd, data_start, data_end, out_fd, to + (data_start - from), buffer, room);
        if (result != copy_result::copied) {
            return result;
        }
        at = data_end;
        out_at = to + (data_end - from);
    }
#endif
    const copy_result result = copy_range(in_fd, at, end, out_fd, out_at, buffer, room);
    if (result != copy_result::copied) {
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

unsigned char* allocate_buffer(std::size_t size)
{
#if defined(MADV_HUGEPAGE) && !defined(__EMSCRIPTEN__)
    // Mapped with a large page's worth to spare, so that the buffer can begin on a boundary of
    // one and be backed by large pages throughout.
    constexpr std::size_t large_page = std::size_t{2} << 20U;
    if (size <= SIZE_MAX - 2 * large_page) {
        const std::size_t mapped = (size + 2 * large_page - 1) / large_page * large_page;
        void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map != MAP_FAILED) {
            auto* bytes = static_cast<unsigned char*>(map);
            const std::size_t skip = (large_page - reinterpret_cast<std::uintptr_t>(bytes) % large_page) % large_page;
            // Advice only: without large pages, the buffer works all the same.
            static_cast<void>(madvise(bytes + skip, mapped - skip, MADV_HUGEPAGE));
            return bytes + skip;
        }
    }
#endif
    return static_cast<unsigned char*>(std::calloc(size, 1));
}

std::uint64_t next_data(std::FILE* stream, std::uint64_t offset)
{
#if defined(SEEK_DATA) && !defined(__EMSCRIPTEN__)
    const int fd = fileno(stream);
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return offset;
    }
    const off_t data = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    const int error = errno;
    // The stream reads on from the descriptor's offset, which the question moved.
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return offset;
    }
    if (data >= 0) {
        return std::max(offset, static_cast<std::uint64_t>(data));
    }
    struct stat info {};
    if (error == ENXIO && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) > offset) {
        return static_cast<std::uint64_t>(info.st_size);
    }
#else
    static_cast<void>(stream);
#endif
    return offset;
}

bool seek_stream(std::FILE* stream, std::uint64_t offset)
{
    return offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
           fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool sync_file(std::FILE* stream)
{
    return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
}

replace_result replace_file(file_beside* file)
{
    struct stat info {};
    if (inspect_target(file->folder, file->target, &info) == target_kind::other) {
        return replace_result::not_replaced;
    }
    {
        const interrupts_held held;
        if (renameat(file->folder, file->name.c_str(), file->folder, file->target.c_str()) != 0) {
            return replace_result::not_replaced;
        }
        armed_name = nullptr;
    }
    // The rename lives in the folder's own data, which reaches the disk only when the folder is
    // flushed. A file system that cannot flush a folder says EINVAL: there is nothing to wait for.
    const bool flushed = !file->flushable || fsync(file->folder) == 0 || errno == EINVAL;
    close_folder(file);
    return flushed ? replace_result::replaced : replace_result::not_flushed;
}

void remove_file(file_beside* file)
{
    {
        const interrupts_held held;
        static_cast<void>(unlinkat(file->folder, file->name.c_str(), 0));
        armed_name = nullptr;
    }
    close_folder(file);
}

bool file_names_ignore_case()
{
    return false;
}

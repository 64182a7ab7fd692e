#include "posix_system.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

namespace posix_system {

#ifdef __EMSCRIPTEN__

// Node's own umask, or the usual 022 where there is no process.
// clang-format off
EM_JS(int, process_umask, (), { return typeof process === 'object' ? process.umask() : 18; });
// clang-format on

const bool fifo_opens_at_once = false;
const bool large_pages = false;

void ignore_file_size_signal() {}

mode_t umask_now()
{
    return static_cast<mode_t>(process_umask());
}

#else

const bool fifo_opens_at_once = true;
#ifdef MADV_HUGEPAGE
const bool large_pages = true;
#else
const bool large_pages = false;
#endif

void ignore_file_size_signal()
{
    static_cast<void>(signal(SIGXFSZ, SIG_IGN));
}

mode_t umask_now()
{
    // It can only be read by setting it.
    const mode_t mask = umask(077);
    static_cast<void>(umask(mask));
    return mask;
}

#endif

int names_only()
{
#ifdef O_PATH
    return O_PATH;
#else
    return 0;
#endif
}

#if defined(SEEK_DATA) && defined(SEEK_HOLE) && !defined(__EMSCRIPTEN__)
off_t seek_data(int fd, off_t offset)
{
    return lseek(fd, offset, SEEK_DATA);
}

off_t seek_hole(int fd, off_t offset)
{
    return lseek(fd, offset, SEEK_HOLE);
}
#else
// No hole is told from data here: the answer of a Linux file system that cannot tell them.
off_t seek_data(int /*fd*/, off_t /*offset*/)
{
    errno = EINVAL;
    return -1;
}

off_t seek_hole(int /*fd*/, off_t /*offset*/)
{
    errno = EINVAL;
    return -1;
}
#endif

ssize_t copy_between(int in, off_t* in_at, int out, off_t* out_at, std::size_t length)
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    return copy_file_range(in, in_at, out, out_at, length, 0);
#else
    static_cast<void>(in);
    static_cast<void>(in_at);
    static_cast<void>(out);
    static_cast<void>(out_at);
    static_cast<void>(length);
    return -1;
#endif
}

void ask_for_large_pages(void* place, std::size_t length)
{
#if defined(MADV_HUGEPAGE) && !defined(__EMSCRIPTEN__)
    // Advice only: without large pages, the memory works all the same.
    static_cast<void>(madvise(place, length, MADV_HUGEPAGE));
#else
    static_cast<void>(place);
    static_cast<void>(length);
#endif
}

} // namespace posix_system

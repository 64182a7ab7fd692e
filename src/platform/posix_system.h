// What the system under the POSIX layer offers beyond POSIX, told in this one place. Linux has it
// all. Built with emscripten for Node, the C library stands on Node's file system, which lacks
// some of it: there a FIFO's open waits for a writer whatever its flags say, no signal tells of a
// write past a limit on file sizes, the C library keeps a umask of its own, holes are not told
// from data, and there is no copy of the system's own nor large pages. The rest of the layer
// (posix_files.cpp, posix_replace.cpp, posix_copy.cpp) asks here, and reads the same on both.

#ifndef TOVRAK_POSIX_SYSTEM_H
#define TOVRAK_POSIX_SYSTEM_H

#include <sys/types.h>

#include <cstddef>

namespace posix_system {

// Whether a FIFO opened with O_NONBLOCK opens at once, rather than when a writer comes.
extern const bool fifo_opens_at_once;

// Ignores SIGXFSZ where a write past a limit on file sizes (ulimit -f) raises it: it would end
// the run with no message and, during a pack, the temporary file left; ignored, the write fails
// with EFBIG and is reported as any failed write is.
void ignore_file_size_signal();

// The permission bits that a new file goes without: the process's umask.
mode_t umask_now();

// The flag that opens a folder for its names alone, for one that may not be read (mode 0333),
// or 0 where there is none.
int names_only();

// As lseek with SEEK_DATA and SEEK_HOLE: where data, or a hole, next lies in fd at or after
// offset; -1 with errno ENXIO when a hole runs from offset to the end of the file, and -1 with
// errno EINVAL where the system cannot tell holes from data.
off_t seek_data(int fd, off_t offset);
off_t seek_hole(int fd, off_t offset);

// The system's own copy of length bytes from in at *in_at to out at *out_at, as
// copy_file_range: the count copied, or -1 where the system has none.
ssize_t copy_between(int in, off_t* in_at, int out, off_t* out_at, std::size_t length);

// Whether the system backs memory by large pages when asked, and asks it for the length bytes
// at place, which begin at a large page's boundary.
extern const bool large_pages;
void ask_for_large_pages(void* place, std::size_t length);

} // namespace posix_system

#endif

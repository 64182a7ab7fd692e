// What the programs need from the operating system beyond standard C++.
// Everything that differs between Windows and other systems lives behind these
// functions: platform_posix.cpp and platform_windows.cpp implement them.

#ifndef TOVRAK_PLATFORM_H
#define TOVRAK_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Prepares the process and returns its arguments as UTF-8, updating *argc. On Windows they come
// from the wide-character command line, so a path in any script survives, and standard error is
// put in binary mode so that messages end in a bare newline as elsewhere. Elsewhere argv is
// returned unchanged, and SIGXFSZ is ignored, so that a write past a limit on file sizes fails
// and is reported instead of ending the run.
char** start_platform(int* argc, char** argv);

// Opens the file at the UTF-8 path for unbuffered binary reading; returns nullptr when it cannot.
// Anything that opens will do, a pipe or a device as much as a file.
std::FILE* open_image_file(const char* path);

// Opens the file at the UTF-8 path as open_image_file does, for a second image beside first,
// which is open already. When both name the same FIFO or pipe, it says so in one_stream: the
// two are then one stream of bytes, of which the second has what the first leaves. It does not
// wait for a writer then: the one that first waited for may have written and gone by now, and no
// other may come. The FIFO then reads on from wherever first left it, or as ended when no writer
// has it open.
std::FILE* open_second_image_file(const char* path, std::FILE* first, bool* one_stream);

enum class open_result { opened, not_opened, not_a_file };

// Opens the file at the UTF-8 path for unbuffered binary reading when it is a regular file or a
// symbolic link to one, and stores its size in *size: a file whose length is known before it is
// read, and whose reading ends. Returns not_a_file for anything else that exists (a directory,
// a FIFO, a device, a socket), without waiting for a FIFO's writer; not_opened when there is
// nothing to open or it may not be opened.
open_result open_regular_file(const char* path, std::FILE** stream, std::uint64_t* size);

enum class read_result { read, not_opened, not_read };

// Reads the file at the UTF-8 path, opened as open_regular_file opens it, into place: the whole
// file when it holds at most room bytes, and none of it when it holds more, as its size alone
// tells. Stores the file's length in *length: its size, or what it held when it was cut short
// while being read. A read interrupted by a signal is made again. Returns not_opened as
// open_regular_file does, and not_read when it is not a regular file or reading it failed.
read_result read_regular_file(const char* path, unsigned char* place, std::size_t room, std::uint64_t* length);

enum class write_result { written, not_created, not_written };

// Creates the file at the UTF-8 path, or truncates the one there, writes the length bytes at data
// to it and closes it, with no buffer in between: on POSIX systems, one open, one write and one
// close. A symbolic link there is written through when it leads to a file, as cp does, but never
// made to create the file it names: a link that dangles gives not_created, as does anything else
// that cannot be opened for writing. Returns not_written when a write fell short or the close
// failed.
write_result write_output_file(const char* path, const unsigned char* data, std::size_t length);

// Writes UTF-8 text to standard output and closes it; a Windows console shows it in its own
// characters, and elsewhere on Windows each newline becomes CR LF. Returns false when any of it
// could not be written.
bool write_standard_output(const std::string& text);

// Writes bytes to standard output exactly as they are, to a Windows console too, with no line
// end or character converted (for text that programs read), and closes it. Returns false when
// any of it could not be written.
bool write_standard_output_bytes(const std::string& bytes);

// True when standard output is a terminal, which bytes that are no text must not reach.
bool standard_output_is_terminal();

// Writes bytes to standard output exactly as they are, as write_standard_output_bytes does, but
// leaves it open for more: a long output goes out a piece at a time. Returns false when any of
// it could not be written.
bool write_standard_output_part(const std::string& bytes);

// Closes standard output once its pieces are written; returns false when what was written
// could not all be put out.
bool close_standard_output();

// Writes a UTF-8 message to standard error; a Windows console shows it in its own characters.
// A message that cannot be written is lost without a report: it only ever accompanies exit
// status 1, which tells of the failure on its own.
void write_standard_error(const std::string& message);

// A new file made beside the file that it is to replace, from create_file_beside until
// replace_file or remove_file is done with it.
struct file_beside {
    std::FILE* stream = nullptr; // open for unbuffered binary writing, and reading; closed by the caller
    int folder = -1;             // the folder that both lie in, opened once (but on Windows)
    bool flushable = true;       // false for a folder opened for its names only, unreadable
    std::string name;            // the new file's name in the folder (its whole path on Windows)
    std::string target;          // the name of the file it replaces there (its path on Windows)
};

// Creates a file in the folder of the UTF-8 path, under an unpredictable name that no file there
// has, and fills in *file. The folder is opened once and the file made, renamed and removed
// relative to it, so that whatever the length of the folder's path, any path that can be opened
// can be replaced, and the rename stays in that folder if it is renamed meanwhile. When path is
// a regular file, the new file takes its permission bits (without set-user-ID and set-group-ID)
// and, where the run may set them, its owner and group, before a byte is written; otherwise it
// gets what a new file gets. Until replace_file or remove_file, an interrupt (SIGINT, SIGQUIT,
// SIGTERM, SIGHUP or SIGPIPE; Ctrl+C, Ctrl+Break or closing the console on Windows) removes the file and
// then ends the run as it would have without it. Returns false, leaving no file, when path is
// neither a regular file, a symbolic link nor absent, or when the file cannot be made.
bool create_file_beside(const std::string& path, file_beside* file);

enum class copy_result { copied, not_read, not_written };

// Copies the length bytes of the file open as in that lie from offset from to the end of out, a
// file created by create_file_beside that ends, and stands, at offset to. Where the system tells
// a file's holes from its data, only the data is read and written, and out is then given its
// length, so that the holes stay holes and a sparse image stays sparse; elsewhere, or when it
// cannot tell, each byte is read into buffer (room bytes at a time) and written. Returns
// not_read when in cannot be read or ends before from + length, not_written when out cannot be
// written.
copy_result copy_file_part(std::FILE* in, std::uint64_t from, std::uint64_t length, std::FILE* out, std::uint64_t to,
                           unsigned char* buffer, std::size_t room);

// Writes the length bytes at head from the start of out, a file that create_file_beside made, and
// gives it at least length bytes. Where image (open for reading) has holes, as a sparse file has
// where the system tells them, each whole block of zeros in head is passed over and stays a
// hole, as a sparse copy of image would have it; elsewhere head goes in one write. Returns false
// when out cannot be written.
bool write_image_head(std::FILE* out, const unsigned char* head, std::size_t length, std::FILE* image);

// Returns size bytes of zeros that last as long as the run, or nullptr when there is no memory
// for them: room for a second image beside disk_image. Where the system has large pages, it is
// asked to back them so, as the one fault of a large page costs a fraction of the hundreds of
// small ones that the same bytes would take.
unsigned char* allocate_buffer(std::size_t size);

// Returns where the data of the file open as stream next lies at or after offset, where the
// system tells a file's holes from its data: offset itself when data lies there, the end of the
// file when a hole runs to it, and offset too when the system cannot tell (a pipe, a device, a
// system without SEEK_DATA). Leaves the stream where it stood.
std::uint64_t next_data(std::FILE* stream, std::uint64_t offset);

// Stores the length of the file open as stream when it is a regular file, whose length is known
// before it is read to its end; returns false for anything else, a pipe or a device.
bool regular_file_length(std::FILE* stream, std::uint64_t* length);

// Reads the count bytes of the file open as stream that lie at offset into place, wherever the
// stream stands, and leaves it standing there: a file opened for reading, or one that
// create_file_beside made, which is read back as it is written. Returns false when they cannot
// all be read.
bool read_file_at(std::FILE* stream, std::uint64_t offset, unsigned char* into, std::size_t count);

// Writes the count bytes at bytes to out, a file that create_file_beside made, at offset,
// wherever it stands, and leaves it standing there; a gap between the file's end and offset
// reads as zeros. Returns false when they cannot all be written.
bool write_file_at(std::FILE* out, std::uint64_t offset, const unsigned char* bytes, std::size_t count);

// Makes out, a file that create_file_beside made, length bytes long, cutting it or adding
// zeros, a hole where the system has holes, and stands it at its new end. Returns false when it
// cannot.
bool set_file_length(std::FILE* out, std::uint64_t length);

// Moves the stream, open for reading, to offset; returns false when it cannot.
bool seek_stream(std::FILE* stream, std::uint64_t offset);

// Asks the system to put what was written to stream on the disk; returns false when it cannot.
bool sync_file(std::FILE* stream);

enum class replace_result { replaced, not_replaced, not_flushed };

// Renames the file made by create_file_beside, its stream closed, to the name it replaces,
// replacing a regular file or a symbolic link of that name rather than the file a link points
// to, and then flushes the folder so that the rename survives a power loss, but for a folder
// that this run may not read, which cannot be flushed. Returns
// not_replaced when the target is left as it was (among others when it has become something
// other than a regular file or a link), and the file is then still there for remove_file; and
// not_flushed when the rename is done but the folder could not be flushed.
replace_result replace_file(file_beside* file);

// Removes the file made by create_file_beside, its stream closed; a file that cannot be removed
// is not reported.
void remove_file(file_beside* file);

// True where the system takes names that differ only in the case of letters for one name.
bool file_names_ignore_case();

#endif

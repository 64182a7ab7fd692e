// What the programs need from the operating system beyond standard C++.
// Everything that differs between Windows and other systems lives behind these
// functions: platform_posix.cpp and platform_windows.cpp implement them.

#ifndef TOVRAK_PLATFORM_H
#define TOVRAK_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

// Prepares the process and returns its arguments as UTF-8, updating *argc. On Windows they come
// from the wide-character command line, so a path in any script survives, and standard error is
// put in binary mode so that messages end in a bare newline as elsewhere. Elsewhere argv is
// returned unchanged.
char** start_platform(int* argc, char** argv);

// Opens the file at the UTF-8 path for unbuffered binary reading; returns nullptr when it cannot.
// Anything that opens will do, a pipe or a device as much as a file.
std::FILE* open_image_file(const char* path);

enum class open_result { opened, not_opened, not_a_file };

// Opens the file at the UTF-8 path for unbuffered binary reading when it is a regular file or a
// symbolic link to one, and stores its size in *size: a file whose length is known before it is
// read, and whose reading ends. Returns not_a_file for anything else that exists (a directory,
// a FIFO, a device, a socket), without waiting for a FIFO's writer; not_opened when there is
// nothing to open or it may not be opened.
open_result open_regular_file(const char* path, std::FILE** stream, std::uint64_t* size);

enum class read_result { read, not_opened, not_read };

// Reads the file at the UTF-8 path, opened as open_regular_file opens it, into place: the whole
// file when it holds at most room bytes, and otherwise none of it past room bytes. Stores the
// file's length in *length: its size, or what it held when it was cut short while being read.
// Returns not_opened as open_regular_file does, and not_read when it is not a regular file or
// reading it failed.
read_result read_regular_file(const char* path, unsigned char* place, std::size_t room, std::uint64_t* length);

// Writes UTF-8 text to standard output and closes it; a Windows console shows it in its own
// characters, and elsewhere on Windows each newline becomes CR LF. Returns false when any of it
// could not be written.
bool write_standard_output(const std::string& text);

// Writes a UTF-8 message to standard error; a Windows console shows it in its own characters.
// A message that cannot be written is lost without a report: it only ever accompanies exit
// status 1, which tells of the failure on its own.
void write_standard_error(const std::string& message);

// Creates a file in the folder of the UTF-8 path, under an unpredictable name that no file there
// has, open for unbuffered binary writing, and stores its name in *name. When path is a regular
// file, the new file takes its permission bits (without set-user-ID and set-group-ID) and, where
// the run may set them, its owner and group, before a byte is written; otherwise it gets what a
// new file gets. Until replace_file or remove_file, an interrupt (SIGINT, SIGTERM, SIGHUP or
// SIGPIPE; Ctrl+C, Ctrl+Break or closing the console on Windows) removes the file and then ends
// the run as it would have without it. Returns nullptr, leaving no file, when path is neither a
// regular file, a symbolic link nor absent, or when the file cannot be made.
std::FILE* create_file_beside(const std::string& path, std::string* name);

// Asks the system to put what was written to stream on the disk; returns false when it cannot.
bool sync_file(std::FILE* stream);

enum class replace_result { replaced, not_replaced, not_flushed };

// Renames the file from, made by create_file_beside, to to, replacing a regular file or a
// symbolic link of that name rather than the file a link points to, and then flushes to's folder
// so that the rename survives a power loss. Returns not_replaced when to is left as it was
// (among others when it has become something other than a regular file or a link), and
// not_flushed when the rename is done but the folder could not be flushed.
replace_result replace_file(const std::string& from, const std::string& to);

// Removes the file at path, made by create_file_beside; a file that cannot be removed is not
// reported.
void remove_file(const std::string& path);

// True where the system takes names that differ only in the case of letters for one name.
bool file_names_ignore_case();

#endif

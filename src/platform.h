// What the programs need from the operating system beyond standard C++.
// Everything that differs between Windows and other systems lives behind these
// functions: platform_posix.cpp and platform_windows.cpp implement them.

#ifndef TOVRAK_PLATFORM_H
#define TOVRAK_PLATFORM_H

#include <cstdio>
#include <string>

// Prepares the process and returns its arguments as UTF-8, updating *argc. On Windows they come
// from the wide-character command line, so a path in any script survives, and standard error is
// put in binary mode so that messages end in a bare newline as elsewhere. Elsewhere argv is
// returned unchanged.
char** start_platform(int* argc, char** argv);

// Opens the file at the UTF-8 path for unbuffered binary reading; returns nullptr when it cannot.
std::FILE* open_image_file(const char* path);

// Writes a UTF-8 message to standard error; a Windows console shows it in its own characters.
// A message that cannot be written is lost without a report: it only ever accompanies exit
// status 1, which tells of the failure on its own.
void write_standard_error(const std::string& message);

// Creates a file in the folder of the UTF-8 path, under a name no file there has, with the
// permissions that a new file gets, open for unbuffered binary writing; stores its name in *name.
// Returns nullptr, leaving no file, when it cannot.
std::FILE* create_file_beside(const std::string& path, std::string* name);

// Asks the system to put what was written to stream on the disk; returns false when it cannot.
bool sync_file(std::FILE* stream);

// Renames the file from to to, replacing a file or a symbolic link of that name rather than the
// file a link points to; returns false when it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Removes the file at path; a file that cannot be removed is not reported.
void remove_file(const std::string& path);

// True where the system takes names that differ only in the case of letters for one name.
bool file_names_ignore_case();

#endif

// What the run needs from the operating system beyond standard C++.
// Everything that differs between Windows and other systems lives behind these
// three functions: platform_posix.cpp and platform_windows.cpp implement them.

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

#endif

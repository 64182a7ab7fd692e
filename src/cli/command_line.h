// What the programs that take options answer on their own: --version and --help, each given
// as the one argument. A path named like either goes after "--".

#ifndef TOVRAK_COMMAND_LINE_H
#define TOVRAK_COMMAND_LINE_H

#include <string>

// The release that these programs belong to, as "1.3.0".
const char* tovrak_version();

// Returns what the program prints on standard output when its only argument is --version (its
// name and the release) or --help (its usage, what it does and where to read on and report a
// fault); an empty string for any other command line, which the program reads itself. summary
// is one line on what the program does.
std::string standard_answer(int argc, const char* const* argv, const char* program, const char* usage,
                            const char* summary);

#endif

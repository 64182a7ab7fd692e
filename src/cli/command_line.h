// What the programs share on their command lines: --version and --help, each given as the one
// argument (a path named like either goes after "--"), and the options that come before the
// paths.

#ifndef TOVRAK_COMMAND_LINE_H
#define TOVRAK_COMMAND_LINE_H

#include <cstddef>
#include <initializer_list>
#include <string>

// The release that these programs belong to, as "1.4.0".
const char* tovrak_version();

// What --help tells of a program: its name, its usage line (ending in '\n'), one line on what it
// does, its options, a line each ("  --json  ...\n"), and the README's section on it.
struct program_help {
    const char* program;
    const char* usage;
    const char* summary;
    const char* options;
    const char* section;
};

// Returns what the program prints on standard output when its only argument is --version (its
// name and the release) or --help (its usage, what it does and what its options do, and where
// to read on and report a fault); an empty string for any other command line, which the
// program reads itself.
std::string standard_answer(int argc, const char* const* argv, const program_help& help);

// What a command line holds: which of the options it was given (its place in the list, or
// none), and where its paths begin; usable is false for a command line that only the usage
// line answers.
struct command_line {
    bool usable;
    int option;
    int first_path;
};
constexpr int no_option = -1;

// Reads a command line of at most one of options, then exactly paths paths. The options come
// first, and "--" ends them, so that the paths after it may be spelled as anything. An option
// given twice, two of them, or a path spelled as one of them without "--" before it (an option
// misplaced after a path) leaves it unusable.
command_line read_command_line(int argc, const char* const* argv, std::initializer_list<const char*> options,
                               int paths);

#endif

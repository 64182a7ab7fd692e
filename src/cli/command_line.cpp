/*
 * Answers the two standard options with ready text, and reads any other command line into one
 * option and the place of its first path. A caller can ask standard_answer first and go on to
 * read_command_line when it returns an empty string. Neither keeps state between calls, and the
 * paths stay in argv, where first_path finds them.
 */
#include "command_line.h"

#include "report.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

const char* tovrak_version()
{
    return TOVRAK_VERSION;
}

std::string standard_answer(int argc, const char* const* argv, const program_help& help)
{
    // A path spelled --help comes as "-- --help", which makes argc 3 and so gets no answer here.
    if (argc != 2) {
        return std::string();
    }
    const std::string option = argv[1];
    const std::string program = help.program;
    if (option == "--version") {
        return program + " " + tovrak_version() + "\n";
    }
    if (option == "--help") {
        // tovrak itself takes the image alone, and so has no --help of its own to say so.
        return std::string(help.usage) + program + " --version | --help\n\n" + help.summary + "\n\n" + help.options +
               "\ntovrak, which splits an image, takes no option: tovrak <disk image>.\n"
               "The manual: man " +
               program + ", or the README's section \"" + help.section + "\".\nReport a fault to " + TOVRAK_REPORT +
               ".\n";
    }
    return std::string();
}

namespace {

// The place of argument in options, or no_option.
int option_of(const char* argument, std::initializer_list<const char*> options)
{
    const auto found = std::find_if(options.begin(), options.end(),
                                    [argument](const char* option) { return std::strcmp(argument, option) == 0; });
    return found == options.end() ? no_option : static_cast<int>(found - options.begin());
}

} // namespace

command_line read_command_line(int argc, const char* const* argv, std::initializer_list<const char*> options, int paths)
{
    command_line line{true, no_option, 1};
    // The options: at most one of them, once.
    for (int option = no_option; line.first_path < argc; ++line.first_path) {
        option = option_of(argv[line.first_path], options);
        if (option == no_option) {
            break;
        }
        // Tested before option is stored: a first option finds no_option here, while a second,
        // even the same one, ends the reading as unusable.
        line.usable = line.option == no_option;
        line.option = option;
        if (!line.usable) {
            return line;
        }
    }
    const bool after_dashes = line.first_path < argc && std::strcmp(argv[line.first_path], "--") == 0;
    line.first_path += after_dashes ? 1 : 0;
    // With two paths wanted, "--json OLD NEW" has argc 4 and first_path 2, and 4 - 2 fits.
    line.usable = argc - line.first_path == paths;
    for (int i = line.first_path; line.usable && !after_dashes && i < argc; ++i) {
        line.usable = option_of(argv[i], options) == no_option;
    }
    return line;
}

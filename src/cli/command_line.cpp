#include "command_line.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

const char* tovrak_version()
{
    return TOVRAK_VERSION;
}

std::string standard_answer(int argc, const char* const* argv, const char* program, const char* usage,
                            const char* summary)
{
    if (argc != 2) {
        return std::string();
    }
    const std::string option = argv[1];
    if (option == "--version") {
        return std::string(program) + " " + tovrak_version() + "\n";
    }
    if (option == "--help") {
        return std::string(usage) + std::string(program) + " --version | --help\n\n" + summary + "\n" +
               "The manual: man " + program + ". Faults go to the issue tracker of the project's repository.\n";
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
        line.usable = line.option == no_option;
        line.option = option;
        if (!line.usable) {
            return line;
        }
    }
    const bool after_dashes = line.first_path < argc && std::strcmp(argv[line.first_path], "--") == 0;
    line.first_path += after_dashes ? 1 : 0;
    line.usable = argc - line.first_path == paths;
    for (int i = line.first_path; line.usable && !after_dashes && i < argc; ++i) {
        line.usable = option_of(argv[i], options) == no_option;
    }
    return line;
}

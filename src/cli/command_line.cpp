#include "command_line.h"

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

/*
 * Ends a failed run with its message and exit status, and answers the standard options before a
 * program reads its own arguments.
 */
#include "run_failure.h"

#include "command_line.h"
#include "disk_image.h"
#include "platform.h"

#include <string>

int run_failure::operator()(const std::string& message) const
{
    write_standard_error(message);
    return status;
}

int run_failure::operator()(file_step step, const std::string& name) const
{
    // Adds the line end, which the other overload expects its caller to supply.
    return (*this)(cant_message(step, name) + "\n");
}

bool answered_standard_option(int argc, const char* const* argv, const program_help& help, const run_failure& fail,
                              int* status)
{
    const std::string answer = standard_answer(argc, argv, help);
    if (answer.empty()) {
        return false;
    }
    *status = write_standard_output(answer) ? 0 : fail(file_step::write, "standard output");
    return true;
}

// How tovrak-pack, tovrak-list and tovrak-diff end a run that fails: one message on standard
// error, then the exit status that each gives for a failure (1, or tovrak-diff's 2, as cmp's).

#ifndef TOVRAK_RUN_FAILURE_H
#define TOVRAK_RUN_FAILURE_H

#include "disk_image.h"

#include <string>

struct run_failure {
    int status;

    // Writes the message, line end and all, to standard error; returns status.
    int operator()(const std::string& message) const;
    // Writes "can't STEP NAME", the name as messages show it, as a line; returns status.
    int operator()(file_step step, const std::string& name) const;
};

// Answers --version or --help, given as the one argument, on standard output, as standard_answer
// words it: returns true when it did, with *status 0, or fail's status when standard output could
// not be written; false for any other command line, which the program reads itself.
bool answered_standard_option(int argc, const char* const* argv, const char* program, const char* usage,
                              const char* summary, const run_failure& fail, int* status);

#endif

// How tovrak-pack, tovrak-list and tovrak-diff end a run that fails: one message on standard
// error, then the exit status that each gives for a failure (1, or tovrak-diff's 2, as cmp's).

#ifndef TOVRAK_RUN_FAILURE_H
#define TOVRAK_RUN_FAILURE_H

#include "command_line.h"
#include "disk_image.h"

#include <string>

struct run_failure {
    int status;

    // Writes the message, line end and all, to standard error; returns status.
    int operator()(const std::string& message) const;
    // Writes "can't STEP NAME", the name as messages show it, as a line; returns status.
    int operator()(file_step step, const std::string& name) const;
};

// What a run's memory is for as it goes on, so that an allocation that fails ends the run as the
// failure to read or to write what the memory was to hold: "can't read NAME" while the run takes
// NAME in, "can't write NAME" while it makes what it writes to NAME. An allocation never aborts.
class memory_use {
public:
    explicit memory_use(const run_failure& fail) : fail_(fail) {}

    // From now on, memory holds what is read from name, which must outlive this.
    void reading(const std::string& name)
    {
        name_ = name.c_str();
        step_ = file_step::read;
    }
    // From now on, memory holds what is written to name, which must outlive this.
    void writing(const std::string& name)
    {
        name_ = name.c_str();
        step_ = file_step::write;
    }
    void writing_standard_output()
    {
        name_ = "standard output";
        step_ = file_step::write;
    }
    // Ends the run whose allocation failed with the message of where it stood; returns the
    // status. What the run held is given back by then, so the message's few bytes can be had.
    int failed() const { return fail_(step_, name_); }

private:
    const run_failure& fail_;
    const char* name_ = "";
    file_step step_ = file_step::read;
};

// Answers --version or --help, given as the one argument, on standard output, as standard_answer
// words it: returns true when it did, with *status 0, or fail's status when standard output could
// not be written; false for any other command line, which the program reads itself.
bool answered_standard_option(int argc, const char* const* argv, const program_help& help, const run_failure& fail,
                              int* status);

#endif

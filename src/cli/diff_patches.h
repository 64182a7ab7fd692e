// The patches that tovrak-diff makes of two images instead of telling how they differ: --bps,
// one BPS patch from OLD's whole file to NEW's, sent to standard output a piece at a time as it
// is made; and --bps-parts, a zip of one BPS patch for each file of NEW's split that differs from
// OLD's.

#ifndef TOVRAK_DIFF_PATCHES_H
#define TOVRAK_DIFF_PATCHES_H

#include "images.h"
#include "run_failure.h"

#include <string>

// What a patch must not be written to, standard output being a terminal, in its message's words.
extern const char* const patch_to_terminal_message;

// Writes the BPS patch of the loaded images to standard output, and closes it; returns the
// status: 0 when the two files are the same, 1 when they differ, or fail's after its message.
// memory is told what the run's memory holds as it goes on.
int write_bps_patch(loaded_images& images, const std::string& old_path, const std::string& new_path,
                    const run_failure& fail, memory_use& memory);

// Writes the patch by parts of the loaded images to standard output, and closes it; returns the
// status as write_bps_patch does, and fail's after the reason why no patch by parts makes NEW
// of OLD.
int write_parts_patch(loaded_images& images, const std::string& old_path, const std::string& new_path,
                      const run_failure& fail, memory_use& memory);

#endif

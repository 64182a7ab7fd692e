// The files of a pack as the current folder holds them, where tovrak split them: main.x and the
// region files, for the library's pack (pack.h) to read.

#ifndef TOVRAK_FOLDER_FILES_H
#define TOVRAK_FOLDER_FILES_H

#include "disk_image.h"
#include "pack.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// Which files are there is told by one listing of the folder, made when it is first asked; a
// folder that cannot be listed is asked name by name. Asked of the file itself rather than of
// the listing, which on some systems calls every entry a regular file: a regular file, or a link
// to one, is there; a file whose size cannot be told is taken to hold bytes.
class folder_source final : public pack_source {
public:
    presence look(std::size_t k) override;
    read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) override;

private:
    void list();

    bool listed_ = false;
    bool readable_ = false;
    // The entries whose names are each region's file: more than one where the system takes
    // names in any case for one but the folder holds names that differ in case.
    std::array<std::vector<std::filesystem::path>, region_count> entries_;
};

#endif

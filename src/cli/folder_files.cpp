#include "folder_files.h"

#include "disk_image.h"
#include "pack.h"
#include "platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace {

// Returns the region whose file the name in the folder is, "00.bin" to "fe.bin", or region_count
// for any other name. Where the system takes names in any case for one, "01.BIN" is 01.bin too.
std::size_t region_of_folder_name(const std::filesystem::path::string_type& name)
{
    std::string narrow;
    for (const auto c : name) {
        const std::uint32_t code = static_cast<std::make_unsigned_t<std::filesystem::path::value_type>>(c);
        // Beyond ASCII no letter can be part of a region file's name; cut to a char, one might seem so.
        if (code > 0x7FU || narrow.size() == 6) {
            return region_count;
        }
        narrow += static_cast<char>(file_names_ignore_case() && code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code);
    }
    return region_of_file_name(narrow);
}

} // namespace

pack_source::presence folder_source::look(std::size_t k)
{
    if (!listed_) {
        list();
    }
    presence found{false, 0};
    const auto take = [&found](const std::filesystem::path& path) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            const std::uintmax_t length = std::filesystem::file_size(path, error);
            found.present = true;
            found.length = std::max<std::uint64_t>(found.length, error ? UINT64_MAX : length);
        }
    };
    if (!readable_) {
        take(region_file_name(k).data());
    }
    for (const std::filesystem::path& path : entries_[k]) {
        take(path);
    }
    return found;
}

pack_source::read_outcome folder_source::read(std::size_t k, unsigned char* place, std::size_t room,
                                              std::uint64_t* length)
{
    switch (read_regular_file(file_name(k).data(), place, room, length)) {
    case read_result::read:
        return read_outcome::read;
    case read_result::not_opened:
        return read_outcome::not_opened;
    case read_result::not_read:
        break;
    }
    return read_outcome::not_read;
}

void folder_source::list()
{
    listed_ = true;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(".", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::size_t k = region_of_folder_name(entry->path().filename().native());
        if (k < region_count) {
            entries_[k].push_back(entry->path());
        }
    }
    readable_ = !error;
}

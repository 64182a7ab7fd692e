// tovrak-pack [--] IMAGE NEW, or tovrak-pack --version | --help: puts main.x and the numbered region files in the
// current directory, as tovrak split them from IMAGE and as they have been changed since, back into IMAGE's layout, and
// writes the result to NEW. Every byte that the table does not describe is IMAGE's own. Reads only regular files, whose
// sizes tell their lengths before they are read. Prints nothing and exits 0 once NEW is written and its folder flushed;
// exits 1 after a one-line message on standard error, with NEW as it was and no other file left behind, but when only
// that flush failed, and NEW is already in place.

#include "command_line.h"
#include "disk_image.h"
#include "pack.h"
#include "packing.h"
#include "platform.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace {

// Writes the message to standard error; returns the exit status of a refused run.
int refuse(const std::string& message)
{
    write_standard_error(message);
    return 1;
}

// Writes what went wrong and with which file, as messages show names; returns the exit status of
// a refused run.
int refuse(file_step step, const std::string& name)
{
    return refuse(cant_message(step, name) + "\n");
}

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

// The files of a pack as the current directory holds them. Which files are there is told by one
// listing of the folder, made when it is first asked; a folder that cannot be listed is asked
// name by name. Asked of the file itself rather than of the listing, which on some systems calls
// every entry a regular file: a regular file, or a link to one, is there; a file whose size
// cannot be told is taken to hold bytes.
class folder_source final : public pack_source {
public:
    presence look(std::size_t k) override
    {
        if (!listed) {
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
        if (!readable) {
            take(region_file_name(k).data());
        }
        for (const std::filesystem::path& path : entries[k]) {
            take(path);
        }
        return found;
    }

    read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) override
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

private:
    void list()
    {
        listed = true;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(".", error);
             !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
            const std::size_t k = region_of_folder_name(entry->path().filename().native());
            if (k < region_count) {
                entries[k].push_back(entry->path());
            }
        }
        readable = !error;
    }

    bool listed = false;
    bool readable = false;
    // The entries whose names are each region's file: more than one where the system takes
    // names in any case for one but the folder holds names that differ in case.
    std::array<std::vector<std::filesystem::path>, region_count> entries;
};

// Writes the first length bytes of disk_image and then the rest bytes of the image file past the
// buffer to a new file beside new_path; closes the image and renames the new file to new_path.
// Returns 0, or the exit status after the message: with no file left behind, or, when only the
// flush of the folder failed, with the new file in new_path's place.
int write_new_image(const std::string& new_path, std::size_t length, std::FILE* image, std::uint64_t rest,
                    const std::string& image_path)
{
    file_beside out;
    if (!create_file_beside(new_path, &out)) {
        static_cast<void>(std::fclose(image)); // only read
        return refuse(file_step::create, new_path);
    }
    copy_result result =
        std::fwrite(disk_image, 1, length, out.stream) == length ? copy_result::copied : copy_result::not_written;
    if (result == copy_result::copied) {
        // The buffer's bytes are written by then, so it carries the tail's.
        result = copy_file_part(image, image_size, rest, out.stream, length, disk_image, image_size);
    }
    // Closed before the rename, which Windows refuses for a file still open, as NEW may be IMAGE.
    static_cast<void>(std::fclose(image)); // only read
    if (result == copy_result::copied && !sync_file(out.stream)) {
        result = copy_result::not_written;
    }
    if (std::fclose(out.stream) != 0 && result == copy_result::copied) {
        result = copy_result::not_written;
    }
    if (result != copy_result::copied) {
        remove_file(&out);
        return result == copy_result::not_read ? refuse(file_step::read, image_path) : refuse(file_step::write, new_path);
    }
    switch (replace_file(&out)) {
    case replace_result::replaced:
        return 0;
    case replace_result::not_replaced:
        break;
    case replace_result::not_flushed:
        return refuse(file_step::write, new_path);
    }
    remove_file(&out);
    return refuse(file_step::create, new_path);
}

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    constexpr const char* usage = "tovrak-pack [--] <disk image> <new disk image>\n";
    if (const std::string answer = standard_answer(argc, argv, "tovrak-pack", usage,
                                                   "Rebuilds a disk image from the files that tovrak split it into.");
        !answer.empty()) {
        return write_standard_output(answer) ? 0 : refuse(file_step::write, "standard output");
    }
    // "--" before the paths lets them begin with a dash; any other argument is a path.
    const int first = argc > 1 && std::string(argv[1]) == "--" ? 2 : 1;
    if (argc - first != 2) {
        return refuse(usage);
    }
    const std::string image_path = argv[first];
    const std::string new_path = argv[first + 1];

    // The image stays open until NEW is written: what lies past the buffer is copied from it then.
    // A refusal leaves it to the exit to close.
    // Only a file will do: the rest of a stream, /dev/zero's say, would have no end.
    std::FILE* image = nullptr;
    std::uint64_t image_length = 0;
    switch (open_regular_file(image_path.c_str(), &image, &image_length)) {
    case open_result::opened:
        break;
    case open_result::not_opened:
        return refuse(file_step::open, image_path);
    case open_result::not_a_file:
        return refuse(file_step::read, image_path);
    }
    std::size_t loaded = 0;
    if (!load_image(image, &loaded)) {
        return refuse(file_step::read, image_path);
    }

    // A refusal writes nothing; the new image is written from the buffer, then the tail.
    folder_source folder;
    const pack_result packed = pack_image(loaded_image(), folder, image_path, loaded, image_length);
    if (!packed.refusal.empty()) {
        return refuse(packed.refusal + "\n");
    }
    return write_new_image(new_path, packed.head_length, image, packed.tail_length, image_path);
}

// tovrak-pack IMAGE NEW: puts main.x and the numbered region files in the current directory, as
// tovrak split them from IMAGE and as they have been changed since, back into IMAGE's layout,
// and writes the result to NEW. Every byte that the table does not describe is IMAGE's own.
// Reads only regular files, whose sizes tell their lengths before they are read. Prints nothing
// and exits 0 once NEW is written and its folder flushed; exits 1 after a one-line message on
// standard error, with NEW as it was and no other file left behind, but when only that flush
// failed, and NEW is already in place.

#include "disk_image.h"
#include "packing.h"
#include "platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>

namespace {

// Writes the message to standard error; returns the exit status of a refused run.
int refuse(const std::string& message)
{
    write_standard_error(message);
    return 1;
}

// Writes what went wrong and with which file, as messages show names; returns the exit status of
// a refused run.
int refuse(const char* what, const std::string& name)
{
    return refuse(what + shown_name(name) + "\n");
}

// Returns 0 when the file was read, or the exit status after the message naming it.
int check_read(read_result result, const std::string& name)
{
    switch (result) {
    case read_result::read:
        return 0;
    case read_result::not_opened:
        return refuse("can't open ", name);
    case read_result::not_read:
        break;
    }
    return refuse("can't read ", name);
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

// True when the file at path would be dropped: a regular file, or a link to one, that holds a
// byte. An empty file drops nothing, as it is what a split leaves of a region since emptied; a
// file whose size cannot be told is taken to hold bytes. Asked of the file itself rather than of
// a folder's listing, which on some systems calls every entry a regular file.
bool holds_bytes(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    const std::uintmax_t length = std::filesystem::file_size(path, error);
    return error || length > 0;
}

// Returns the lowest region that is not valid but whose file holds bytes in the current
// directory; region_count when there is none.
std::size_t find_stray_region_file(const region_span& span)
{
    std::error_code error;
    std::size_t lowest = region_count;
    for (std::filesystem::directory_iterator entry(".", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::size_t k = region_of_folder_name(entry->path().filename().native());
        if (k < lowest && !span.valid[k] && holds_bytes(entry->path())) {
            lowest = k;
        }
    }
    if (!error) {
        return lowest;
    }
    // A folder that cannot be listed can still be asked name by name.
    for (std::size_t k = 0; k < region_count; ++k) {
        if (!span.valid[k] && holds_bytes(region_file_name(k).data())) {
            return k;
        }
    }
    return region_count;
}

enum class copy_result { copied, not_read, not_written };

// Copies the rest bytes of the image file that lie past the buffer to out. The buffer's bytes
// have been written by then, so it carries them. A file that ends before its size is not read.
copy_result copy_rest(std::FILE* image, std::uint64_t rest, std::FILE* out)
{
    while (rest > 0) {
        const std::size_t wanted = rest < image_size ? static_cast<std::size_t>(rest) : image_size;
        if (std::fread(disk_image, 1, wanted, image) != wanted) {
            return copy_result::not_read;
        }
        if (std::fwrite(disk_image, 1, wanted, out) != wanted) {
            return copy_result::not_written;
        }
        rest -= wanted;
    }
    return copy_result::copied;
}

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
        return refuse("can't create ", new_path);
    }
    copy_result result =
        std::fwrite(disk_image, 1, length, out.stream) == length ? copy_result::copied : copy_result::not_written;
    if (result == copy_result::copied) {
        result = copy_rest(image, rest, out.stream);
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
        return result == copy_result::not_read ? refuse("can't read ", image_path) : refuse("can't write ", new_path);
    }
    switch (replace_file(&out)) {
    case replace_result::replaced:
        return 0;
    case replace_result::not_replaced:
        break;
    case replace_result::not_flushed:
        return refuse("can't write ", new_path);
    }
    remove_file(&out);
    return refuse("can't create ", new_path);
}

} // namespace

int main(int argc, char** argv)
{
    argv = start_platform(&argc, argv);
    if (argc != 3) {
        return refuse("tovrak-pack <disk image> <new disk image>\n");
    }
    const std::string image_path = argv[1];
    const std::string new_path = argv[2];

    // The image stays open until NEW is written: what lies past the buffer is copied from it then.
    // A refusal leaves it to the exit to close.
    // Only a file will do: the rest of a stream, /dev/zero's say, would have no end.
    std::FILE* image = nullptr;
    std::uint64_t image_length = 0;
    switch (open_regular_file(image_path.c_str(), &image, &image_length)) {
    case open_result::opened:
        break;
    case open_result::not_opened:
        return refuse("can't open ", image_path);
    case open_result::not_a_file:
        return refuse("can't read ", image_path);
    }
    std::size_t loaded = 0;
    if (!load_image(image, &loaded)) {
        return refuse("can't read ", image_path);
    }

    region_span span{};
    std::size_t out_of_range = 0;
    if (!find_region_span(&span, &out_of_range)) {
        return refuse(out_of_range_message(out_of_range) + "\n");
    }

    // Each file is read straight into its place in the new image. A refusal writes nothing, and
    // whatever a check needs of the old image has been read before.
    std::uint64_t main_length = 0;
    if (const int status = check_read(
            read_regular_file(main_file_name, disk_image + main_region_offset, main_region_size, &main_length),
            main_file_name);
        status != 0) {
        return status;
    }
    if (main_length != main_region_size) {
        return refuse(main_length_message(main_length) + "\n");
    }

    std::array<std::uint64_t, region_count> lengths{};
    wide_length new_length{0, 0};
    for (std::size_t k = 0; k < span.table_end; ++k) {
        if (!span.valid[k]) {
            continue;
        }
        const region_file_name_text name = region_file_name(k);
        const span_slot slot = next_span_slot(span, new_length);
        if (const int status =
                check_read(read_regular_file(name.data(), slot.place, slot.room, &lengths[k]), name.data());
            status != 0) {
            return status;
        }
        new_length = add_region_length(span, new_length, lengths[k]);
    }

    if (const std::size_t k = find_stray_region_file(span); k < region_count) {
        return refuse(stray_file_message(k, image_path) + "\n");
    }
    if (const span_verdict verdict = check_new_span(span, new_length); verdict.refusal != span_refusal::none) {
        return refuse(verdict_message(verdict) + "\n");
    }

    rewrite_span(span, lengths);
    if (image_length > image_size) {
        return write_new_image(new_path, image_size, image, image_length - image_size, image_path);
    }
    return write_new_image(new_path, packed_length(loaded), image, 0, image_path);
}

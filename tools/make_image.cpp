// make_image KIND FILE: writes a disk image for trying out or measuring tovrak.
//   sample     a 64 KiB file: four regions after the main region, region 2 empty among them
//   full       a full-size file whose 255 regions cover the buffer back to back from the end of
//              the main region to the end of the buffer
//   main-only  a full-size file whose table is empty: only main.x is written
// make_image seeds DIR writes a corpus of images for the fuzz targets into DIR: small ones, and
// two of more than full length.

#include "disk_image.h"
#include "image_builder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using image_builder::patterned;
using image_builder::set_table;

std::vector<unsigned char> sample_image()
{
    std::vector<unsigned char> file = patterned(0x10000);
    const char greeting[] = "This is region 00 of the tovrak sample image.\n";
    constexpr auto first = static_cast<std::uint32_t>(main_region_offset + main_region_size);
    std::memcpy(file.data() + first, greeting, sizeof greeting - 1);
    set_table(file,
              {first, first + static_cast<std::uint32_t>(sizeof greeting - 1), 0xD000, 0xD000, 0xE000, 0x10000, 0x0});
    return file;
}

std::vector<unsigned char> full_image()
{
    std::vector<unsigned char> file = patterned(image_size);
    std::vector<std::uint32_t> entries;
    constexpr std::size_t first = main_region_offset + main_region_size;
    for (std::size_t k = 0; k < region_table_entries; ++k) {
        entries.push_back(static_cast<std::uint32_t>(first + k * (image_size - first) / region_count));
    }
    set_table(file, entries);
    return file;
}

std::vector<unsigned char> main_only_image()
{
    std::vector<unsigned char> file = patterned(image_size);
    set_table(file, {});
    return file;
}

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// Images that lead the fuzzers to each branch of the walk and of packing: short files, empty and
// valid regions, the table's end, negative starts, ends beyond the buffer, regions over the
// table, spans below the table and above the main region, and files longer than the buffer.
bool write_seeds(const std::string& dir)
{
    const std::size_t table_end = main_region_offset;
    struct seed {
        const char* name;
        std::size_t size;
        std::vector<std::uint32_t> entries;
    };
    const std::vector<seed> seeds = {
        {"empty", 0, {}},
        {"short", 100, {}},
        {"table-only", table_end, {}},
        {"gaps", table_end, {0x100, 0x200, 0x200, 0x300}},
        {"end-of-table", table_end, {0x100, 0x200, 0x180, 0x300}},
        {"negative-end", table_end, {0x100, 0x80000000}},
        {"negative-start", table_end, {0xFFFFFF00, 0x10}},
        {"widest", table_end, {0x80000000, 0x7FFFFFFF}},
        {"to-buffer-end", table_end, {0x130000, 0x140000, 0x140001}},
        {"into-table", table_end + 16, {0x2C00, 0x3010, 0x3010, 0x3000}},
        {"blocks-above", table_end, {0xC800, 0xD000, 0xD000, 0xE000, 0x10000, 0x100}},
        {"bytes-below", table_end, {0x101, 0x180, 0x200, 0x2F3, 0x0}},
    };
    for (const seed& s : seeds) {
        std::vector<unsigned char> file = patterned(s.size);
        if (!s.entries.empty() || s.size >= table_end) {
            set_table(file, s.entries);
        }
        if (!write_file(dir + "/" + s.name, file)) {
            return false;
        }
    }
    // For the pack target, whose input ends in its list of changes and their count: a region
    // grown by a few bytes with a new main region, one emptied, one halved.
    std::vector<unsigned char> changed = patterned(table_end);
    set_table(changed, {0xC800, 0xD000, 0xD000, 0xE000, 0x10000, 0x100});
    changed.insert(changed.end(), {0x45, 0x02, 0x20, 3});
    if (!write_file(dir + "/blocks-changed", changed)) {
        return false;
    }
    std::vector<unsigned char> rising(table_end);
    for (std::size_t k = 0; k < region_table_entries; ++k) {
        image_builder::set_entry(rising, k, static_cast<std::uint32_t>(k * 16));
    }
    if (!write_file(dir + "/rising", rising)) {
        return false;
    }
    // Images of full length and more, so that the fuzzers reach data at high offsets, the last
    // bytes of the buffer and a tail past it: the full image with 4 KiB beyond the buffer, and the
    // same with changes for the pack target, one for each region in turn.
    std::vector<unsigned char> full = full_image();
    const std::vector<unsigned char> tail = patterned(image_size + 0x1000);
    full.insert(full.end(), tail.end() - 0x1000, tail.end());
    if (!write_file(dir + "/full-long", full)) {
        return false;
    }
    full.insert(full.end(), {0x00, 0x45, 0x02, 0x81, 0x20, 5});
    return write_file(dir + "/full-long-changed", full);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        static_cast<void>(
            std::fputs("usage: make_image sample|full|main-only FILE, or make_image seeds DIR\n", stderr));
        return 2;
    }
    const std::string kind = argv[1];
    const std::string path = argv[2];
    bool ok = false;
    if (kind == "sample") {
        ok = write_file(path, sample_image());
    } else if (kind == "full") {
        ok = write_file(path, full_image());
    } else if (kind == "main-only") {
        ok = write_file(path, main_only_image());
    } else if (kind == "seeds") {
        ok = write_seeds(path);
    } else {
        static_cast<void>(std::fprintf(stderr, "make_image: unknown kind %s\n", kind.c_str()));
        return 2;
    }
    if (!ok) {
        static_cast<void>(std::fprintf(stderr, "make_image: can't write %s\n", path.c_str()));
        return 1;
    }
    return 0;
}

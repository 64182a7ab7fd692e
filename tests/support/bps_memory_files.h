// A BPS patch, its source and the target it makes, all in memory, as the library's applier
// reads and writes them: for the tests and the fuzz targets that apply patches.

#ifndef TOVRAK_TESTS_BPS_MEMORY_FILES_H
#define TOVRAK_TESTS_BPS_MEMORY_FILES_H

#include "bps.h"
#include "reference_crc32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class bps_memory_files : public bps_files {
public:
    // A target of at most most_target bytes: a write past it fails.
    bps_memory_files(std::string patch, std::string source, std::size_t most_target = SIZE_MAX)
        : patch_(std::move(patch)), source_(std::move(source)), most_target_(most_target)
    {
    }

    bool read_patch(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return read(patch_, offset, into, count);
    }
    bool read_source(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return read(source_, offset, into, count);
    }
    bool read_target(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return read(target, offset, into, count);
    }
    bool write_target(const unsigned char* bytes, std::size_t count) override
    {
        ++writes;
        if (count > most_target_ - target.size()) {
            return false;
        }
        target.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }

    // Applies the patch to the source, whose length and CRC-32 it is given as they are.
    bps_fault apply() { return apply_bps(*this, patch_.size(), source_.size(), reference_crc32::of(source_)); }

    std::string target;
    std::size_t writes = 0;
    // Whether any read asked for bytes that are not there, which no applier should.
    bool read_outside = false;

private:
    bool read(const std::string& from, std::uint64_t offset, unsigned char* into, std::size_t count)
    {
        if (offset > from.size() || count > from.size() - offset) {
            read_outside = true;
            return false;
        }
        from.copy(reinterpret_cast<char*>(into), count, offset);
        return true;
    }

    std::string patch_;
    std::string source_;
    std::size_t most_target_;
};

#endif

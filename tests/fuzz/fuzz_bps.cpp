// libFuzzer target: any bytes, taken as a source and a BPS patch for it, applied by the library
// and by the suite's own reader. The input's first byte is the source's length, its next bytes
// the source, and the rest the patch but for its own CRC-32, which is put right, as are the
// source's and the target's when the input's last byte is odd, so that the actions are reached
// rather than refused at the frame. Aborts unless both readers agree on a patch whose frame the
// library takes: both refuse it, or both make the same target, of the size the patch declares.
// The target is held to 64 KiB, which a patch that declares more fills and is then refused in
// writing; the suite's reader, which holds all it makes, is asked only of a target no longer.

#include "bps.h"
#include "bps_reader.h"
#include "crc32.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using fuzz_support::check;

constexpr std::size_t most_target = std::size_t{1} << 16U;

class held_files : public bps_files {
public:
    held_files(const std::string& patch, const std::string& source) : patch_(patch), source_(source) {}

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
        check(offset <= target.size() && count <= target.size() - offset, "a target copy reads what was made");
        return read(target, offset, into, count);
    }
    bool write_target(const unsigned char* bytes, std::size_t count) override
    {
        if (count > most_target - target.size()) {
            return false;
        }
        target.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    }

    std::string target;

private:
    static bool read(const std::string& from, std::uint64_t offset, unsigned char* into, std::size_t count)
    {
        check(offset <= from.size() && count <= from.size() - offset, "every read lies inside what it reads");
        from.copy(reinterpret_cast<char*>(into), count, offset);
        return true;
    }

    const std::string& patch_;
    const std::string& source_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::size_t source_length = std::min<std::size_t>(data[0], size - 1);
    const std::string source(reinterpret_cast<const char*>(data + 1), source_length);
    std::string patch(reinterpret_cast<const char*>(data + 1 + source_length), size - 1 - source_length);
    if (patch.size() >= 12 && (data[size - 1] & 1U) != 0) {
        // The source's CRC-32 put right; the target's is left, and checks only by chance.
        patch.replace(patch.size() - 12, 4, test_bps::le32(test_bps::crc_of(source)));
    }
    if (patch.size() >= 4) {
        patch.replace(patch.size() - 4, 4, test_bps::le32(test_bps::crc_of(patch.substr(0, patch.size() - 4))));
    }
    held_files files(patch, source);
    const bps_fault fault = apply_bps(files, patch.size(), source.size(), test_bps::crc_of(source));
    bps_header header;
    const bool framed = read_bps_header(files, patch.size(), &header) == bps_fault::none;
    if (fault == bps_fault::none) {
        check(framed && files.target.size() == header.target_size, "a target made is as long as declared");
        check(test_bps::apply(patch, source) == files.target, "the suite's reader makes the same target");
    } else if (fault != bps_fault::cannot_write && framed && header.target_size <= most_target) {
        check(!test_bps::apply(patch, source).has_value(), "the suite's reader refuses it too");
    }
    return 0;
}

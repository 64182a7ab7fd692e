// libFuzzer target: any bytes, taken as a source and a BPS patch for it, applied by the library
// and by the suite's own reader. The input's first byte is the source's length, its next bytes
// the source, and the rest the patch but for its own CRC-32, which is put right, as are the
// source's and the target's when the input's last byte is odd, so that the actions are reached
// rather than refused at the frame. Aborts unless both readers agree on a patch whose frame the
// library takes: both refuse it, or both make the same target, of the size the patch declares.
// The target is held to 64 KiB, which a patch that declares more fills and is then refused in
// writing; the suite's reader, which holds all it makes, is asked only of a target no longer.

#include "bps.h"
#include "bps_memory_files.h"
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
    bps_memory_files files(patch, source, most_target);
    const bps_fault fault = files.apply();
    check(!files.read_outside, "every read lies inside what it reads");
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

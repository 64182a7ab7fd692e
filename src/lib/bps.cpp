#include "bps.h"

#include "crc32.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// The magic, the three numbers of a byte each, and the three CRC-32s: the least a patch can be.
constexpr std::uint64_t least_patch = 4 + 3 + 12;
constexpr std::size_t block = std::size_t{1} << 16U;
// A number of 64 bits takes at most ten bytes.
constexpr std::size_t longest_number = 10;
// A literal is written out once this long, so that a long one needs no more memory.
constexpr std::size_t longest_literal = std::size_t{1} << 16U;

void append_le32(std::string& out, std::uint32_t value)
{
    for (unsigned shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFU));
    }
}

std::uint32_t le32(const unsigned char* bytes)
{
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8U | std::uint32_t{bytes[2]} << 16U |
           std::uint32_t{bytes[3]} << 24U;
}

// A copy's offset, moved from at to to: (|d| << 1) | (d < 0).
std::uint64_t offset_move(std::uint64_t at, std::uint64_t to)
{
    return to >= at ? (to - at) << 1U : ((at - to) << 1U) | 1U;
}

// The patch's actions, read in order through a block of them at a time, up to end.
class action_stream {
public:
    action_stream(bps_files& files, std::uint64_t at, std::uint64_t end) : files_(files), at_(at), end_(end) {}

    // Reads count bytes; false at the actions' end (*fault then outside) or on a failed read.
    bool bytes(unsigned char* into, std::size_t count, bps_fault* fault)
    {
        while (count > 0) {
            if (next_ == filled_ && !refill(fault)) {
                return false;
            }
            const std::size_t n = std::min(count, filled_ - next_);
            std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(next_),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(next_ + n), into);
            next_ += n;
            into += n;
            count -= n;
        }
        return true;
    }

    // Reads a number; false when the actions end within it or it passes 64 bits (*fault then
    // damaged), or on a failed read.
    bool number(std::uint64_t* value, bps_fault* fault)
    {
        std::array<unsigned char, longest_number> digits{};
        std::size_t count = 0;
        for (; count < digits.size(); ++count) {
            if (!bytes(&digits[count], 1, fault)) {
                *fault = *fault == bps_fault::cannot_read ? *fault : bps_fault::damaged;
                return false;
            }
            if ((digits[count] & 0x80U) != 0) {
                break;
            }
        }
        std::size_t at = 0;
        if (count == digits.size() || !read_bps_number(digits.data(), count + 1, &at, value)) {
            *fault = bps_fault::damaged;
            return false;
        }
        return true;
    }

    // Whether every byte up to the end has been read.
    bool ended() const { return next_ == filled_ && at_ == end_; }

private:
    bool refill(bps_fault* fault)
    {
        if (at_ == end_) {
            *fault = bps_fault::outside;
            return false;
        }
        filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - at_));
        if (!files_.read_patch(at_, buffer_.data(), filled_)) {
            *fault = bps_fault::cannot_read;
            return false;
        }
        at_ += filled_;
        next_ = 0;
        return true;
    }

    bps_files& files_;
    std::uint64_t at_;
    std::uint64_t end_;
    std::vector<unsigned char> buffer_ = std::vector<unsigned char>(block);
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
};

// The target as it is written: its length so far and its CRC-32; and a block for what the
// actions copy into it, kept on the heap, as the module of the page has a small stack.
struct target_state {
    bps_files& files;
    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(block);

    bool write(const unsigned char* bytes, std::size_t count)
    {
        crc = crc32(bytes, count, crc);
        length += count;
        return files.write_target(bytes, count);
    }

    // Puts count zeros, whose CRC-32 needs no bytes.
    bool write_zeros(std::uint64_t count)
    {
        crc = crc32_zeros(crc, count);
        length += count;
        return files.write_zeros(count);
    }
};

// The offset that a copy's number moves offset to, in [0, limit), or false when it leaves it.
bool moved_offset(std::uint64_t offset, std::uint64_t move, std::uint64_t limit, std::uint64_t* to)
{
    const std::uint64_t distance = move >> 1U;
    if ((move & 1U) != 0) {
        if (distance > offset) {
            return false;
        }
        *to = offset - distance;
    } else {
        if (offset > limit || distance > limit - offset) {
            return false;
        }
        *to = offset + distance;
    }
    return *to < limit;
}

// How a copy reads what it copies: bps_files::read_source or bps_files::read_target.
using copy_read = bool (bps_files::*)(std::uint64_t, unsigned char*, std::size_t);

// Copies length bytes, read by read from offset from on, to the target's end, a block at a time.
// A copy of the target begins at least a block, or the whole copy, below its end, so that each
// block is whole before it is read.
bps_fault copy_blocks(bps_files& files, copy_read read, target_state& target, std::uint64_t from, std::uint64_t length)
{
    std::vector<unsigned char>& buffer = target.buffer;
    while (length > 0) {
        // A hole in the source is zeros in the target, neither read nor written byte by byte.
        if (const std::uint64_t data = read == &bps_files::read_source ? files.source_data(from) : from; data > from) {
            const std::uint64_t hole = std::min(data - from, length);
            if (!target.write_zeros(hole)) {
                return bps_fault::cannot_write;
            }
            from += hole;
            length -= hole;
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length));
        if (!(files.*read)(from, buffer.data(), n)) {
            return bps_fault::cannot_read;
        }
        if (!target.write(buffer.data(), n)) {
            return bps_fault::cannot_write;
        }
        from += n;
        length -= n;
    }
    return bps_fault::none;
}

// Copies length bytes of the target from offset from on to its end, where the copy overlaps
// them: the bytes repeat with the distance between the two as their period, of at most a block,
// and blocks of them are made from one period read back.
bps_fault copy_period(bps_files& files, target_state& target, std::uint64_t from, std::uint64_t length)
{
    std::vector<unsigned char>& buffer = target.buffer;
    const auto period = static_cast<std::size_t>(target.length - from);
    if (!files.read_target(from, buffer.data(), period)) {
        return bps_fault::cannot_read;
    }
    // A period of zeros, as a run of them is copied on, makes zeros: a hole where there can be one.
    if (std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(period),
                    [](unsigned char byte) { return byte == 0; })) {
        return target.write_zeros(length) ? bps_fault::none : bps_fault::cannot_write;
    }
    // Whole periods, so that each block goes on where the one before it stopped, and no more of
    // them than the copy needs.
    const std::size_t filled =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length + period - 1)) / period * period;
    for (std::size_t i = period; i < filled; ++i) {
        buffer[i] = buffer[i - period];
    }
    while (length > 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(filled, length));
        if (!target.write(buffer.data(), count)) {
            return bps_fault::cannot_write;
        }
        length -= count;
    }
    return bps_fault::none;
}

// Copies length bytes of the target from offset from on, below its end, to its end, as a copy
// byte by byte would.
bps_fault copy_target(bps_files& files, target_state& target, std::uint64_t from, std::uint64_t length)
{
    const std::uint64_t period = target.length - from;
    if (period < length && period <= target.buffer.size()) {
        return copy_period(files, target, from, length);
    }
    return copy_blocks(files, &bps_files::read_target, target, from, length);
}

// Copies length bytes of the patch's literal to the target's end.
bps_fault copy_literal(action_stream& actions, target_state& target, std::uint64_t length)
{
    std::vector<unsigned char>& buffer = target.buffer;
    while (length > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length));
        bps_fault fault = bps_fault::none;
        if (!actions.bytes(buffer.data(), n, &fault)) {
            return fault;
        }
        if (!target.write(buffer.data(), n)) {
            return bps_fault::cannot_write;
        }
        length -= n;
    }
    return bps_fault::none;
}

// The offsets that the copies keep from one to the next.
struct copy_offsets {
    std::uint64_t source = 0;
    std::uint64_t target = 0;
};

// Does one action of kind, length bytes long, at the target's end.
bps_fault do_action(bps_files& files, action_stream& actions, target_state& target, copy_offsets& offsets,
                    std::uint64_t source_size, unsigned kind, std::uint64_t length)
{
    bps_fault fault = bps_fault::none;
    std::uint64_t move = 0;
    std::uint64_t from = 0;
    switch (kind) {
    case 0:
        if (target.length >= source_size || length > source_size - target.length) {
            return bps_fault::outside;
        }
        return copy_blocks(files, &bps_files::read_source, target, target.length, length);
    case 1:
        return copy_literal(actions, target, length);
    case 2:
        if (!actions.number(&move, &fault)) {
            return fault;
        }
        if (!moved_offset(offsets.source, move, source_size, &from) || length > source_size - from) {
            return bps_fault::outside;
        }
        offsets.source = from + length;
        return copy_blocks(files, &bps_files::read_source, target, from, length);
    default:
        if (!actions.number(&move, &fault)) {
            return fault;
        }
        if (!moved_offset(offsets.target, move, target.length, &from)) {
            return bps_fault::outside;
        }
        offsets.target = from + length;
        return copy_target(files, target, from, length);
    }
}

} // namespace

bool bps_files::write_zeros(std::uint64_t count)
{
    static const std::array<unsigned char, 4096> zeros{};
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), count));
        if (!write_target(zeros.data(), n)) {
            return false;
        }
        count -= n;
    }
    return true;
}

void append_bps_number(std::string& out, std::uint64_t n)
{
    for (;;) {
        const auto x = static_cast<unsigned char>(n & 0x7FU);
        n >>= 7U;
        if (n == 0) {
            out.push_back(static_cast<char>(0x80U | x));
            return;
        }
        out.push_back(static_cast<char>(x));
        n -= 1;
    }
}

bool read_bps_number(const unsigned char* data, std::size_t length, std::size_t* at, std::uint64_t* value)
{
    std::uint64_t sum = 0;
    std::uint64_t shift = 1;
    for (std::size_t i = *at; i < length; ++i) {
        const std::uint64_t x = data[i] & 0x7FU;
        if (x != 0 && shift > (UINT64_MAX - sum) / x) {
            return false;
        }
        sum += x * shift;
        if ((data[i] & 0x80U) != 0) {
            *at = i + 1;
            *value = sum;
            return true;
        }
        if (shift > (UINT64_MAX >> 7U)) {
            return false;
        }
        shift <<= 7U;
        if (sum > UINT64_MAX - shift) {
            return false;
        }
        sum += shift;
    }
    return false;
}

bps_writer::bps_writer(std::uint64_t source_size, std::uint64_t target_size, const std::string& metadata) : out_("BPS1")
{
    append_bps_number(out_, source_size);
    append_bps_number(out_, target_size);
    append_bps_number(out_, metadata.size());
    out_ += metadata;
}

void bps_writer::begin(kind k)
{
    if (pending_ != k) {
        flush();
        pending_ = k;
    }
}

void bps_writer::source_read(std::uint64_t length)
{
    if (length == 0) {
        return;
    }
    begin(kind::source_read);
    pending_length_ += length;
    output_ += length;
}

void bps_writer::target_read(const unsigned char* bytes, std::size_t length)
{
    while (length > 0) {
        begin(kind::target_read);
        const std::size_t n = std::min(length, longest_literal - literal_.size());
        literal_.append(reinterpret_cast<const char*>(bytes), n);
        pending_length_ += n;
        output_ += n;
        bytes += n;
        length -= n;
        if (literal_.size() == longest_literal) {
            flush();
        }
    }
}

void bps_writer::source_copy(std::uint64_t from, std::uint64_t length)
{
    copy(kind::source_copy, from, length);
}

void bps_writer::target_copy(std::uint64_t from, std::uint64_t length)
{
    copy(kind::target_copy, from, length);
}

void bps_writer::copy(kind k, std::uint64_t from, std::uint64_t length)
{
    if (length == 0) {
        return;
    }
    if (pending_ != k || pending_from_ + pending_length_ != from) {
        flush();
        pending_ = k;
        pending_from_ = from;
    }
    pending_length_ += length;
    output_ += length;
}

void bps_writer::flush()
{
    if (pending_ == kind::none) {
        return;
    }
    const std::uint64_t code = pending_ == kind::source_read   ? 0
                               : pending_ == kind::target_read ? 1
                               : pending_ == kind::source_copy ? 2
                                                               : 3;
    append_bps_number(out_, ((pending_length_ - 1) << 2U) | code);
    if (pending_ == kind::target_read) {
        out_ += literal_;
        literal_.clear();
    } else if (pending_ != kind::source_read) {
        // Each kind of copy moves an offset of its own.
        std::uint64_t& offset = pending_ == kind::source_copy ? source_offset_ : target_offset_;
        append_bps_number(out_, offset_move(offset, pending_from_));
        offset = pending_from_ + pending_length_;
    }
    pending_ = kind::none;
    pending_length_ = 0;
}

std::string bps_writer::take()
{
    crc_ = crc32(reinterpret_cast<const unsigned char*>(out_.data()), out_.size(), crc_);
    return std::exchange(out_, std::string());
}

std::string bps_writer::finish(std::uint32_t source_crc, std::uint32_t target_crc)
{
    flush();
    append_le32(out_, source_crc);
    append_le32(out_, target_crc);
    crc_ = crc32(reinterpret_cast<const unsigned char*>(out_.data()), out_.size(), crc_);
    append_le32(out_, crc_);
    return std::exchange(out_, std::string());
}

bps_fault read_bps_header(bps_files& files, std::uint64_t patch_size, bps_header* header)
{
    std::vector<unsigned char> buffer(block);
    if (patch_size < least_patch) {
        return bps_fault::not_bps;
    }
    if (!files.read_patch(0, buffer.data(), 4)) {
        return bps_fault::cannot_read;
    }
    if (std::string(reinterpret_cast<const char*>(buffer.data()), 4) != "BPS1") {
        return bps_fault::not_bps;
    }
    std::uint32_t crc = 0;
    for (std::uint64_t at = 0; at < patch_size - 4;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), patch_size - 4 - at));
        if (!files.read_patch(at, buffer.data(), n)) {
            return bps_fault::cannot_read;
        }
        crc = crc32(buffer.data(), n, crc);
        at += n;
    }
    if (!files.read_patch(patch_size - 12, buffer.data(), 12)) {
        return bps_fault::cannot_read;
    }
    if (le32(buffer.data() + 8) != crc) {
        return bps_fault::patch_crc;
    }
    header->source_crc = le32(buffer.data());
    header->target_crc = le32(buffer.data() + 4);
    // The three numbers, within what lies before the CRC-32s.
    const std::uint64_t end = patch_size - 12;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(3 * longest_number, end - 4));
    if (!files.read_patch(4, buffer.data(), count)) {
        return bps_fault::cannot_read;
    }
    std::size_t at = 0;
    if (!read_bps_number(buffer.data(), count, &at, &header->source_size) ||
        !read_bps_number(buffer.data(), count, &at, &header->target_size) ||
        !read_bps_number(buffer.data(), count, &at, &header->metadata_size)) {
        return bps_fault::damaged;
    }
    header->metadata_offset = 4 + at;
    if (header->metadata_size > end - header->metadata_offset) {
        return bps_fault::damaged;
    }
    header->actions_offset = header->metadata_offset + header->metadata_size;
    return bps_fault::none;
}

bps_fault apply_bps(bps_files& files, std::uint64_t patch_size, std::uint64_t source_size, std::uint32_t source_crc)
{
    bps_header header;
    if (const bps_fault fault = read_bps_header(files, patch_size, &header); fault != bps_fault::none) {
        return fault;
    }
    return apply_bps_actions(files, header, patch_size, source_size, source_crc);
}

bps_fault apply_bps_actions(bps_files& files, const bps_header& header, std::uint64_t patch_size,
                            std::uint64_t source_size, std::uint32_t source_crc)
{
    if (header.source_size != source_size) {
        return bps_fault::source_size;
    }
    if (header.source_crc != source_crc) {
        return bps_fault::source_crc;
    }
    action_stream actions(files, header.actions_offset, patch_size - 12);
    target_state target{files};
    copy_offsets offsets;
    while (target.length < header.target_size) {
        bps_fault fault = bps_fault::none;
        std::uint64_t code = 0;
        if (actions.ended()) {
            return bps_fault::target_short;
        }
        if (!actions.number(&code, &fault)) {
            return fault;
        }
        const std::uint64_t length = (code >> 2U) + 1;
        if (length > header.target_size - target.length) {
            return bps_fault::past_target;
        }
        fault = do_action(files, actions, target, offsets, source_size, static_cast<unsigned>(code & 3U), length);
        if (fault != bps_fault::none) {
            return fault;
        }
    }
    return target.crc == header.target_crc ? bps_fault::none : bps_fault::target_crc;
}

#include "apply_patch.h"

#include "bps.h"
#include "byte_source.h"
#include "comparison.h"
#include "disk_image.h"
#include "images.h"
#include "ips.h"
#include "listing.h"
#include "new_image.h"
#include "pack.h"
#include "patching.h"
#include "platform.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A file's bytes, read where they lie.
class stream_bytes final : public byte_source {
public:
    explicit stream_bytes(std::FILE* stream) : stream_(stream) {}
    bool read(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return read_file_at(stream_, offset, into, count);
    }

private:
    std::FILE* stream_;
};

// The files of a whole image's BPS patch: the patch; IMAGE as the source, its first bytes those
// in the buffer and the rest read from its file; and NEW's new file as the target, whose first
// image_size bytes are made in a buffer of their own and written at once, as tovrak-pack writes
// a head, and the rest written on as they come, a hole where the source has one.
class image_bps_files final : public bps_files {
public:
    image_bps_files(const patch_inputs& inputs, unsigned char* head) : inputs_(inputs), head_(head) {}

    void write_to(std::FILE* out) { out_ = out; }

    bool read_patch(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return read_file_at(inputs_.patch, offset, into, count);
    }

    bool read_source(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        if (offset < inputs_.loaded) {
            const std::size_t n = std::min(count, inputs_.loaded - static_cast<std::size_t>(offset));
            std::memcpy(into, disk_image + offset, n);
            offset += n;
            into += n;
            count -= n;
        }
        source_failed_ = count > 0 && !read_file_at(inputs_.image, offset, into, count);
        return !source_failed_;
    }

    std::uint64_t source_data(std::uint64_t offset) override
    {
        return offset < image_size ? offset : next_data(inputs_.image, offset);
    }

    bool read_target(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        if (offset < in_head_) {
            const std::size_t n = std::min(count, in_head_ - static_cast<std::size_t>(offset));
            std::memcpy(into, head_ + offset, n);
            offset += n;
            into += n;
            count -= n;
        }
        return count == 0 || read_file_at(out_, offset, into, count);
    }

    bool write_target(const unsigned char* bytes, std::size_t count) override
    {
        const std::size_t n = take_into_head(count);
        std::memcpy(head_ + in_head_ - n, bytes, n);
        if (count == n) {
            return true;
        }
        if (!flush_head() || std::fwrite(bytes + n, 1, count - n, out_) != count - n) {
            return false;
        }
        written_ += count - n;
        return true;
    }

    bool write_zeros(std::uint64_t count) override
    {
        const std::size_t n = take_into_head(count);
        std::memset(head_ + in_head_ - n, 0, n);
        if (count == n) {
            return true;
        }
        if (!flush_head()) {
            return false;
        }
        written_ += count - n;
        return set_file_length(out_, written_);
    }

    // Writes what the head holds, when it has not been written yet; false when it cannot be.
    bool flush_head()
    {
        if (head_written_) {
            return true;
        }
        head_written_ = true;
        written_ = in_head_;
        // Where a head ends in a hole, the stream stands before it: it goes on from the head's end.
        return write_image_head(out_, head_, in_head_, inputs_.image) && set_file_length(out_, in_head_);
    }

    bool source_failed() const { return source_failed_; }

private:
    // Moves the head's end on by what of count it still has room for, and returns that.
    std::size_t take_into_head(std::uint64_t count)
    {
        const std::size_t n =
            head_written_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(count, image_size - in_head_));
        in_head_ += n;
        return n;
    }

    const patch_inputs& inputs_;
    unsigned char* head_;
    std::FILE* out_ = nullptr;
    std::size_t in_head_ = 0;
    bool head_written_ = false;
    std::uint64_t written_ = 0; // to the file, the head among them once it is written
    bool source_failed_ = false;
};

void close_inputs(const patch_inputs& inputs)
{
    static_cast<void>(std::fclose(inputs.image)); // both only read
    static_cast<void>(std::fclose(inputs.patch));
}

// NEW as a whole image's BPS patch makes it.
class bps_image final : public new_file_content {
public:
    bps_image(const patch_inputs& inputs, image_bps_files& files, const bps_header& header, std::uint32_t image_crc,
              const std::string& image_path, const std::string& patch_path, const std::string& new_path)
        : inputs_(inputs), files_(files), header_(header), image_crc_(image_crc), image_path_(image_path),
          patch_path_(patch_path), new_path_(new_path)
    {
    }

    std::string write(std::FILE* out) override
    {
        files_.write_to(out);
        const bps_fault fault =
            apply_bps_actions(files_, header_, inputs_.patch_size, inputs_.image_length, image_crc_);
        if (fault == bps_fault::none) {
            return files_.flush_head() ? std::string() : cant_message(file_step::write, new_path_);
        }
        if (fault == bps_fault::cannot_read && files_.source_failed()) {
            return cant_message(file_step::read, image_path_);
        }
        return bps_fault_message(fault, patch_path_, header_, image_path_, new_path_);
    }

    void close_inputs() override { ::close_inputs(inputs_); }

private:
    const patch_inputs& inputs_;
    image_bps_files& files_;
    const bps_header& header_;
    std::uint32_t image_crc_;
    const std::string& image_path_;
    const std::string& patch_path_;
    const std::string& new_path_;
};

// Returns the CRC-32 of IMAGE's whole file, its tail read on from where loading left it; stores
// false in *read when it could not be read.
std::uint32_t image_file_crc(const patch_inputs& inputs, bool* read)
{
    file_crc sum(loaded_image(), inputs.loaded);
    *read = true;
    if (inputs.loaded == image_size) {
        std::vector<unsigned char> blocks(2 * tail_block);
        stream_tail tail(inputs.image);
        *read = compare_tails(&tail, nullptr, blocks.data(), &sum) == tail_outcome::compared;
    }
    return sum.crc();
}

std::string apply_bps_patch(const patch_inputs& inputs, const std::string& image_path, const std::string& patch_path,
                            const std::string& new_path)
{
    unsigned char* head = allocate_buffer(image_size);
    if (head == nullptr) {
        throw std::bad_alloc();
    }
    image_bps_files files(inputs, head);
    bps_header header;
    if (const bps_fault fault = read_bps_header(files, inputs.patch_size, &header); fault != bps_fault::none) {
        return bps_fault_message(fault, patch_path, header, image_path, new_path);
    }
    bool read = true;
    const std::uint32_t image_crc = image_file_crc(inputs, &read);
    if (!read) {
        return cant_message(file_step::read, image_path);
    }
    if (header.source_size != inputs.image_length || header.source_crc != image_crc) {
        return bps_source_refusal(files, header, loaded_image(), list_image(loaded_image()), patch_path, image_path,
                                  inputs.image_length, image_crc);
    }
    bps_image content(inputs, files, header, image_crc, image_path, patch_path, new_path);
    return write_new_file(new_path, content);
}

// Writes each record of an IPS patch where it goes in NEW.
class ips_writer final : public ips_visitor {
public:
    ips_writer(std::FILE* patch, std::FILE* out, unsigned char* block, std::size_t room)
        : patch_(patch), out_(out), block_(block), room_(room)
    {
    }

    bool take(const ips_record& record) override
    {
        if (record.run) {
            std::memset(block_, record.value, std::min<std::size_t>(room_, record.length));
        }
        for (std::size_t done = 0; done < record.length;) {
            const std::size_t n = std::min<std::size_t>(room_, record.length - done);
            if (!record.run && !read_file_at(patch_, record.bytes_at + done, block_, n)) {
                patch_failed_ = true;
                return false;
            }
            if (!write_file_at(out_, std::uint64_t{record.offset} + done, block_, n)) {
                return false;
            }
            done += n;
        }
        return true;
    }

    bool patch_failed() const { return patch_failed_; }

private:
    std::FILE* patch_;
    std::FILE* out_;
    unsigned char* block_;
    std::size_t room_;
    bool patch_failed_ = false;
};

// NEW as an IPS patch makes it: IMAGE copied as tovrak-pack copies a head and a tail, then each
// record written over it, then the length that the patch cuts it to.
class ips_image final : public new_file_content {
public:
    ips_image(const patch_inputs& inputs, const ips_summary& summary, const std::string& image_path,
              const std::string& patch_path, const std::string& new_path)
        : inputs_(inputs), summary_(summary), image_path_(image_path), patch_path_(patch_path), new_path_(new_path)
    {
    }

    std::string write(std::FILE* out) override
    {
        std::string cant_write = cant_message(file_step::write, new_path_);
        const std::uint64_t rest = inputs_.image_length - inputs_.loaded;
        if (!write_image_head(out, disk_image, inputs_.loaded, inputs_.image)) {
            return cant_write;
        }
        // The buffer carries the tail's bytes, and then the records', once the head is written.
        switch (copy_file_part(inputs_.image, image_size, rest, out, inputs_.loaded, disk_image, image_size)) {
        case copy_result::copied:
            break;
        case copy_result::not_read:
            return cant_message(file_step::read, image_path_);
        case copy_result::not_written:
            return cant_write;
        }
        stream_bytes patch(inputs_.patch);
        ips_writer writer(inputs_.patch, out, disk_image, image_size);
        ips_summary summary;
        if (walk_ips(patch, inputs_.patch_size, &writer, &summary) != ips_fault::none) {
            return writer.patch_failed() ? cant_message(file_step::read, patch_path_) : cant_write;
        }
        if (summary_.has_length && !set_file_length(out, summary_.length)) {
            return cant_write;
        }
        return std::string();
    }

    void close_inputs() override { ::close_inputs(inputs_); }

private:
    const patch_inputs& inputs_;
    const ips_summary& summary_;
    const std::string& image_path_;
    const std::string& patch_path_;
    const std::string& new_path_;
};

std::string apply_ips_patch(const patch_inputs& inputs, const std::string& image_path, const std::string& patch_path,
                            const std::string& new_path)
{
    stream_bytes patch(inputs.patch);
    ips_summary summary;
    if (const ips_fault fault = walk_ips(patch, inputs.patch_size, nullptr, &summary); fault != ips_fault::none) {
        return ips_fault_message(fault, patch_path);
    }
    ips_image content(inputs, summary, image_path, patch_path, new_path);
    return write_new_file(new_path, content);
}

std::string apply_parts_patch(const patch_inputs& inputs, const std::string& image_path, const std::string& patch_path,
                              const std::string& new_path)
{
    stream_bytes archive(inputs.patch);
    parts_patch patch;
    if (std::string refusal =
            read_parts_patch(archive, inputs.patch_size, loaded_image(), patch_path, image_path, &patch);
        !refusal.empty()) {
        return refusal;
    }
    // The patches read the files as the image had them while the pack rewrites the buffer.
    unsigned char* original = allocate_buffer(image_size);
    if (original == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(original, disk_image, image_size);
    const pack_result packed = pack_parts_patch(archive, patch, image_view{original}, loaded_image(), patch_path,
                                                image_path, inputs.loaded, inputs.image_length);
    static_cast<void>(std::fclose(inputs.patch)); // only read, and read to the end
    if (!packed.refusal.empty()) {
        return packed.refusal;
    }
    return write_new_image(new_path, loaded_image(), packed.head_length, inputs.image, packed.tail_length, image_path);
}

} // namespace

std::string apply_patch(const patch_inputs& inputs, const std::string& image_path, const std::string& patch_path,
                        const std::string& new_path)
{
    std::array<unsigned char, patch_kind_bytes> first{};
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(first.size(), inputs.patch_size));
    if (!read_file_at(inputs.patch, 0, first.data(), count)) {
        return cant_message(file_step::read, patch_path);
    }
    switch (tell_patch_kind(first.data(), count)) {
    case patch_kind::bps:
        return apply_bps_patch(inputs, image_path, patch_path, new_path);
    case patch_kind::ips:
        return apply_ips_patch(inputs, image_path, patch_path, new_path);
    case patch_kind::zip:
        return apply_parts_patch(inputs, image_path, patch_path, new_path);
    case patch_kind::unknown:
        break;
    }
    return not_a_patch_message(patch_path);
}

// A patch applied to the image as opened, as tovrak-patch applies it, told by its content: a
// patch by parts makes the files it changes, which the page takes as files chosen for the
// image's own; a whole image's BPS or IPS patch makes a patched image, which the page compares
// with the image and offers. A refusal is in tovrak-patch's words. A whole image's patch of an
// image longer than the buffer reads the rest of it too: the glue asks the page for it, which
// reads it in the background, and it and the image that the patch makes are held in memory, so
// the page applies such a patch to an image of at most 64 MiB.

#include "session.h"

#include "bps.h"
#include "byte_source.h"
#include "crc32.h"
#include "disk_image.h"
#include "ips.h"
#include "json_writer.h"
#include "listing.h"
#include "patching.h"

#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The longest image that a whole image's patch may read or make in the page: what a browser
// holds in memory without trouble, and far more than an image of the buffer's length grows to.
constexpr std::uint64_t longest_patched_image = std::uint64_t{64} << 20U;

bool copy_out(const std::vector<unsigned char>& from, std::size_t length, std::uint64_t offset, unsigned char* into,
              std::size_t count)
{
    if (offset > length || count > length - offset) {
        return false;
    }
    std::memcpy(into, from.data() + offset, count);
    return true;
}

// The patch as the page put it, read at an offset.
class patch_bytes final : public byte_source {
public:
    explicit patch_bytes(const std::vector<unsigned char>& patch) : patch_(patch) {}
    bool read(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return copy_out(patch_, patch_.size(), offset, into, count);
    }

private:
    const std::vector<unsigned char>& patch_;
};

// A whole image's BPS patch in memory: the patch, the image as opened, and the image it makes.
class image_files final : public bps_files {
public:
    image_files(const std::vector<unsigned char>& patch, std::vector<unsigned char>* target)
        : patch_(patch), target_(*target)
    {
    }
    bool read_patch(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return copy_out(patch_, patch_.size(), offset, into, count);
    }
    bool read_source(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        const session_state& s = session();
        if (offset > s.length || count > s.length - offset) {
            return false;
        }
        if (offset < s.loaded) {
            const std::size_t n = std::min(count, s.loaded - static_cast<std::size_t>(offset));
            std::memcpy(into, opened_bytes().bytes + offset, n);
            offset += n;
            into += n;
            count -= n;
        }
        return count == 0 || copy_out(s.applying.tail, s.applying.tail.size(), offset - image_size, into, count);
    }
    bool read_target(std::uint64_t offset, unsigned char* into, std::size_t count) override
    {
        return copy_out(target_, target_.size(), offset, into, count);
    }
    bool write_target(const unsigned char* bytes, std::size_t count) override
    {
        if (count > longest_patched_image - target_.size()) {
            return false;
        }
        target_.insert(target_.end(), bytes, bytes + count);
        return true;
    }

private:
    const std::vector<unsigned char>& patch_;
    std::vector<unsigned char>& target_;
};

// Writes each record of an IPS patch into the image it makes.
class ips_image final : public ips_visitor {
public:
    ips_image(const std::vector<unsigned char>& patch, std::vector<unsigned char>* image)
        : patch_(patch), image_(*image)
    {
    }
    bool take(const ips_record& record) override
    {
        const std::size_t end = std::size_t{record.offset} + record.length;
        if (image_.size() < end) {
            image_.resize(end, 0);
        }
        if (record.run) {
            std::fill(image_.begin() + static_cast<std::ptrdiff_t>(record.offset),
                      image_.begin() + static_cast<std::ptrdiff_t>(end), record.value);
        } else {
            std::memcpy(image_.data() + record.offset, patch_.data() + record.bytes_at, record.length);
        }
        return true;
    }

private:
    const std::vector<unsigned char>& patch_;
    std::vector<unsigned char>& image_;
};

std::string refusal_document(const std::string& refusal)
{
    return json_record_of([&](json_record& r) { r.text("refusal", refusal); });
}

std::string image_document(std::size_t length)
{
    return json_record_of([&](json_record& r) { r.text("kind", "image").number("bytes", length); });
}

// Why a whole image's patch is not applied here: the image as opened is longer than the page holds.
std::string too_long_for_the_page(const std::string& patch_name)
{
    return shown_name(patch_name) + " is a whole image's patch, which the page applies to an image of at most " +
           std::to_string(longest_patched_image) + " bytes; tovrak-patch applies it to any";
}

// What a whole image's patch needs before it can be applied: the image's tail, when the image is
// longer than the buffer and the page has not read it in yet. Returns the document that asks for
// it, or that refuses an image too long for the page; or nothing, once the tail is there.
std::string tail_needed(const std::string& patch_name)
{
    session_state& s = session();
    applied_patch& a = s.applying;
    if (s.length <= image_size || (a.tail_read && a.tail.size() == s.length - image_size)) {
        return std::string();
    }
    if (s.length > longest_patched_image) {
        return refusal_document(too_long_for_the_page(patch_name));
    }
    a.tail.assign(static_cast<std::size_t>(s.length - image_size), 0);
    a.tail_read = false;
    return json_record_of([&](json_record& r) { r.number("needs_tail", a.tail.size()); });
}

// The CRC-32 of the image as opened, its tail as the page read it in.
std::uint32_t opened_crc()
{
    const session_state& s = session();
    const std::uint32_t head = crc32(opened_bytes().bytes, s.loaded);
    return s.length > image_size ? crc32(s.applying.tail.data(), s.applying.tail.size(), head) : head;
}

std::string apply_whole_bps(const std::string& patch_name)
{
    session_state& s = session();
    applied_patch& a = s.applying;
    image_files files(a.patch, &a.image);
    bps_header header;
    if (const bps_fault fault = read_bps_header(files, a.patch.size(), &header); fault != bps_fault::none) {
        return refusal_document(bps_fault_message(fault, patch_name, header, s.opened.name, "the patched image"));
    }
    if (std::string needed = tail_needed(patch_name); !needed.empty()) {
        return needed;
    }
    const std::uint32_t crc = opened_crc();
    if (header.source_size != s.length || header.source_crc != crc) {
        return refusal_document(bps_source_refusal(files, header, opened_bytes(), s.opened.listing, patch_name,
                                                   s.opened.name, s.length, crc));
    }
    if (header.target_size > longest_patched_image) {
        return refusal_document(shown_name(patch_name) + " makes an image of " + std::to_string(header.target_size) +
                                " bytes, more than the page holds; tovrak-patch applies it");
    }
    if (const bps_fault fault = apply_bps_actions(files, header, a.patch.size(), s.length, crc);
        fault != bps_fault::none) {
        a.image.clear();
        return refusal_document(bps_fault_message(fault, patch_name, header, s.opened.name, "the patched image"));
    }
    return image_document(a.image.size());
}

std::string apply_ips(const std::string& patch_name)
{
    session_state& s = session();
    applied_patch& a = s.applying;
    patch_bytes patch(a.patch);
    ips_summary summary;
    if (const ips_fault fault = walk_ips(patch, a.patch.size(), nullptr, &summary); fault != ips_fault::none) {
        return refusal_document(ips_fault_message(fault, patch_name));
    }
    if (std::string needed = tail_needed(patch_name); !needed.empty()) {
        return needed;
    }
    a.image.assign(opened_bytes().bytes, opened_bytes().bytes + s.loaded);
    if (s.length > image_size) {
        a.image.insert(a.image.end(), a.tail.begin(), a.tail.end());
    }
    ips_image records(a.patch, &a.image);
    walk_ips(patch, a.patch.size(), &records, &summary);
    if (summary.has_length) {
        a.image.resize(summary.length, 0);
    }
    return image_document(a.image.size());
}

std::string apply_parts(const std::string& patch_name)
{
    session_state& s = session();
    applied_patch& a = s.applying;
    patch_bytes archive(a.patch);
    parts_patch patch;
    if (std::string refusal =
            read_parts_patch(archive, a.patch.size(), opened_bytes(), patch_name, s.opened.name, &patch);
        !refusal.empty()) {
        return refusal_document(refusal);
    }
    std::string files;
    json_list list(files);
    for (std::size_t k = 0; k <= region_count; ++k) {
        if (!patch.patched[k]) {
            continue;
        }
        std::vector<unsigned char> made;
        if (std::string refusal = apply_parts_member(archive, patch, k, opened_bytes(), patch_name, &made);
            !refusal.empty()) {
            a.files.clear();
            a.made.clear();
            return refusal_document(refusal);
        }
        a.files.push_back(k);
        a.made.push_back(std::move(made));
        json_record(list.next()).number("number", k).text("name", file_name(k).data()).close();
    }
    list.close();
    return json_record_of([&](json_record& r) { r.text("kind", "parts").value("files", files); });
}

} // namespace

extern "C" {

// Where the page puts count bytes of the image's tail, from at on (counted from the buffer's end),
// once a patch asked for them; nothing past the tail.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_patch_tail_place(double at, std::size_t count)
{
    applied_patch& a = session().applying;
    const auto from = static_cast<std::uint64_t>(at);
    return from <= a.tail.size() && count <= a.tail.size() - from ? a.tail.data() + from : nullptr;
}

// Tells that the whole tail is in place.
EMSCRIPTEN_KEEPALIVE void tovrak_patch_tail_read()
{
    session().applying.tail_read = true;
}

// Makes room for a patch of size bytes, and returns where the page puts them.
EMSCRIPTEN_KEEPALIVE unsigned char* tovrak_patch_place(std::size_t size)
{
    applied_patch& a = session().applying;
    a.patch.assign(size, 0);
    return a.patch.data();
}

// Applies the patch that the page put in place, under the placed name, to the image as opened.
// Returns { "kind": "parts", "files": [{ number, name }] } for the files a patch by parts makes
// (tovrak_patched_file gives each), { "kind": "image", "bytes" } for the image that a whole
// image's patch makes (tovrak_patched_image), { "needs_tail": BYTES } when it must first have
// the image's bytes past the buffer (tovrak_patch_tail_place, then tovrak_patch_tail_read, then
// this again), or { "refusal" } in tovrak-patch's words.
EMSCRIPTEN_KEEPALIVE const char* tovrak_apply_patch()
{
    const std::string name = placed_text();
    applied_patch& a = session().applying;
    a.image.clear();
    a.files.clear();
    a.made.clear();
    switch (tell_patch_kind(a.patch.data(), std::min(a.patch.size(), patch_kind_bytes))) {
    case patch_kind::bps:
        return give_json(apply_whole_bps(name));
    case patch_kind::ips:
        return give_json(apply_ips(name));
    case patch_kind::zip:
        return give_json(apply_parts(name));
    case patch_kind::unknown:
        break;
    }
    return give_json(refusal_document(not_a_patch_message(name)));
}

// The bytes of the ith file that the patch by parts made.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_patched_file(int i)
{
    const std::vector<unsigned char>& made = session().applying.made.at(static_cast<std::size_t>(i));
    return give_place(made.data(), made.size());
}

// The image that the whole image's patch made.
EMSCRIPTEN_KEEPALIVE const unsigned char* tovrak_patched_image()
{
    const std::vector<unsigned char>& image = session().applying.image;
    return give_place(image.data(), image.size());
}

// 1 when the first count bytes at the place of tovrak_patch_place are a patch's, by their kind.
EMSCRIPTEN_KEEPALIVE int tovrak_is_patch(std::size_t count)
{
    const applied_patch& a = session().applying;
    return tell_patch_kind(a.patch.data(), std::min({count, a.patch.size(), patch_kind_bytes})) != patch_kind::unknown
               ? 1
               : 0;
}

} // extern "C"

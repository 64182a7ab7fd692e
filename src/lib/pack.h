// The pack: how tovrak-pack, the page and the patches put an image's files, changed or not,
// back into its layout, by the rules of packing.h, checking each rule in tovrak-pack's order
// and refusing in its words.

#ifndef TOVRAK_PACK_H
#define TOVRAK_PACK_H

#include "disk_image.h"
#include "packing.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Where a pack takes the files from: tovrak-pack's folder, or the files that the page holds.
// A file is numbered as file_name numbers it: region_count for main.x.
class pack_source {
public:
    enum class read_outcome { read, not_opened, not_read };
    // Whether file k is there, and how many bytes it holds (UINT64_MAX when that cannot be told).
    struct presence {
        bool present;
        std::uint64_t length;
    };

    // Tells whether file k is there to be read, and how long it is.
    virtual presence look(std::size_t k) = 0;
    // Reads file k into place: all of it when it holds at most room bytes, else as much as the
    // source can, which a pack then refuses for its length; stores the file's whole length.
    virtual read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) = 0;

    pack_source() = default;
    pack_source(const pack_source&) = delete;
    pack_source& operator=(const pack_source&) = delete;

protected:
    ~pack_source() = default;
};

// The files of an image's split, as a split would write them from the image's bytes: what a
// patch by parts packs back, its own files among them. image's bytes must outlive it.
class split_source final : public pack_source {
public:
    explicit split_source(image_view image);

    presence look(std::size_t k) override;
    read_outcome read(std::size_t k, unsigned char* place, std::size_t room, std::uint64_t* length) override;

    // Where file k lies in the image, or nullptr when the split writes no such file.
    const split_file* find(std::size_t k) const { return find_split_file(plan_, k); }
    // The split's plan of the image, planned once.
    const split_plan& plan() const { return plan_; }

private:
    image_view image_;
    split_plan plan_;
};

// The new image that a pack made: the first head_length bytes of the buffer packed, then the
// tail_length bytes of the image file that lie past the buffer, copied as they are. refusal
// is empty then; otherwise it holds tovrak-pack's words, without the newline, and the buffer
// holds bytes of both images.
struct pack_result {
    std::string refusal;
    std::size_t head_length;
    std::uint64_t tail_length;
};

// Packs the files of source into the image in image's buffer, whose file, named image_name, held
// file_length bytes, loaded of them in the buffer. Runs every check of tovrak-pack in its order,
// stopping at the first that refuses: a region out of range; main.x, read into its place, and
// its length; each valid region's file, read straight into its place in the new span, with
// what the room takes; the lowest file of a region that is not valid and holds a byte, which
// would be dropped; the new span's verdict. Then rewrites the span and gives the new length:
// the whole buffer and the file's tail when it ran past the buffer, otherwise packed_length's.
pack_result pack_image(image_buffer image, pack_source& source, const std::string& image_name, std::size_t loaded,
                       std::uint64_t file_length);

// tovrak-pack's refusals in its own words, without the newline; k is a region's number, and the
// image's name shows as shown_name shows it.
std::string out_of_range_message(std::size_t k);                         // region NN out of range
std::string overlap_message(std::size_t k);                              // region NN overlaps ...
std::string main_length_message(std::uint64_t length);                   // main.x is N bytes, not 38912
std::string stray_file_message(std::size_t k, const std::string& image); // NN.bin is not a region of IMAGE
std::string excess_message(const wide_length& excess);                   // regions don't fit: ...
std::string overwrite_message(std::size_t offset);                       // regions would overwrite ...
std::string table_end_message(std::size_t k);                            // the region table would not ...
// The words of a verdict that refuses, as above; nothing for span_refusal::none.
std::string verdict_message(const span_verdict& verdict);

#endif

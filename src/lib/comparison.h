// What tovrak-diff and the page's comparison tell of two images, OLD and NEW: which parts of the
// layout differ and how, compared part by part rather than offset by offset, so that a region
// that grows and moves every region after it shows as one changed region and some moved ones,
// not as a whole image of differences.
//
// The parts, in the order that a comparison lists them:
//
//   main    the main region's 38,912 bytes
//   table   the region table's 1,024 bytes
//   00..fe  each region that is valid and inside the buffer in at least one of the two images,
//           compared with the region of the same number in the other, wherever each lies
//   loose   the buffer's bytes that no part of either image holds, offset by offset
//   tail    the bytes past the buffer, offset by offset, read from both files to their ends
//
// Only a part that differs is listed. A region is moved when its bytes and length are the same
// but its start is not, added or removed when it is valid in only NEW or only OLD, and changed
// otherwise; the other parts are only ever changed. Where bytes differ they are given as runs:
// over the length that both have, each maximal stretch of differing bytes; past the shorter
// one, the rest of the longer as one run of its own. The whole of an added or removed region is
// one run. A run's offset counts from the part's own start for main, the table and a region, as
// in its file, and from the image's start for loose and tail. A loose run never reaches over a
// byte that some part holds, so that it stays within bytes that nothing else accounts for.
//
// Two files whose buffers and tails are the same can still differ in length, when the shorter
// one ends inside the buffer and the longer has zeros there: no part differs, but the files do.

#ifndef TOVRAK_COMPARISON_H
#define TOVRAK_COMPARISON_H

#include "listing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class part_kind { main_region, table, region, loose, tail };
enum class part_change { changed, moved, added, removed };

// A run of differing bytes: length bytes from offset, counted as the part counts its offsets.
struct difference_run {
    std::uint64_t offset;
    std::uint64_t length;
};

// How many bytes of each run --bytes and the page show at most: the lines that hold them.
constexpr std::uint64_t shown_run_bytes = 1024;
// How many runs of a part the text shows the lines of, and the document lists.
constexpr std::size_t shown_runs = 10;
constexpr std::size_t listed_runs = 1000;

// One line of a hex dump of both sides, as a part's runs are shown: the 16 bytes of the part
// from at (a multiple of 16, counted as the runs are), those of each side that it has.
struct shown_line {
    std::uint64_t at;
    std::array<unsigned char, 16> old_bytes;
    std::array<unsigned char, 16> new_bytes;
    std::size_t old_count;
    std::size_t new_count;
};

// Table entries first to last, next to each other, that each changed by the same amount, new
// minus old, as a region that grew moves every later entry: old and new are entry first's.
struct entry_change {
    std::size_t first;
    std::size_t last;
    std::int32_t old_value;
    std::int32_t new_value;
};

// A part that differs. The start and length of a side are known only where has_old or has_new
// says so; for loose, both lengths are the count of loose positions and neither has a start.
struct part_difference {
    part_kind kind;
    std::size_t number; // the region's; region_count for the other parts
    part_change change;
    bool has_old;
    bool has_new;
    std::uint64_t old_start;
    std::uint64_t new_start;
    std::uint64_t old_length;
    std::uint64_t new_length;
    std::uint64_t differing_bytes; // of all the runs together
    std::uint64_t run_count;
    std::vector<difference_run> runs;  // the first kept_runs of them
    std::vector<shown_line> lines;     // those that hold the first runs, as the text shows them
    std::vector<entry_change> entries; // the table's: the entries that changed, in groups
};

// What to keep of each part: how many of its runs, and whether the lines that show them.
struct comparison_limits {
    std::size_t kept_runs;
    bool keep_lines;
};

// The runs of one part, found as its two sides are handed over in order, in pieces of any
// length: a run that reaches the end of a piece goes on into the next. It is how a tail too
// long to hold is compared, a block at a time, and how each stretch of the buffer is.
class run_finder {
public:
    run_finder(part_difference* part, comparison_limits limits);

    // Compares length bytes of each side, which lie at offset in the part. A run that ended
    // exactly at offset goes on; one that ended before it does not, so that pieces with bytes
    // between them never share a run.
    void compare(const unsigned char* old_bytes, const unsigned char* new_bytes, std::uint64_t length,
                 std::uint64_t offset);

    // Counts the length bytes at offset, which one side has and the other does not, as one run
    // that joins no run before it but the one that an earlier call began: the rest of the
    // longer side.
    void add_unmatched(std::uint64_t offset, std::uint64_t length);

    // Keeps the lines that hold the first runs, as far as they lie between from and to: the
    // bytes there are old_bytes (old_count of them) and new_bytes (new_count), both from from.
    // Called for each piece in order, it keeps each line once.
    void keep_lines(const unsigned char* old_bytes, std::uint64_t old_count, const unsigned char* new_bytes,
                    std::uint64_t new_count, std::uint64_t from, std::uint64_t to);

private:
    void add(std::uint64_t offset, std::uint64_t length, bool joins);

    part_difference* part_;
    comparison_limits limits_;
    bool unmatched_ = false;       // the last run is the rest of the longer side
    std::uint64_t last_start_ = 0; // the last run, kept or not
    std::uint64_t last_end_ = 0;
    std::uint64_t kept_line_end_ = 0; // lines below this are kept already
};

// Where a comparison stands after the buffers: the parts that differ there, in order, and the
// lengths of both files as far as they are known.
struct image_comparison {
    std::vector<part_difference> parts;
    std::uint64_t old_length;
    std::uint64_t new_length;
};

// Compares the buffers of two images, each as it was loaded and listed (list_image, on the
// buffer it was loaded into): main, the table, the regions and loose, appended to parts in
// that order. Lengths are left to the caller, and the tail to tail_comparison.
void compare_buffers(image_view old_image, const image_listing& old_listing, image_view new_image,
                     const image_listing& new_listing, comparison_limits limits, image_comparison* comparison);

// A walk over the tails, the bytes of both files past image_size, handed over a block at a time
// in order, as compare_tails reads them: it counts how far each has come, and hands each step to
// what it is walked for, a comparison or a patch.
class tail_walk {
public:
    // Takes the next old_count and new_count bytes of each tail, read in blocks of the same
    // length, which is a multiple of 16: a side that has ended hands over fewer bytes than the
    // other, and then none.
    void compare(const unsigned char* old_block, std::size_t old_count, const unsigned char* new_block,
                 std::size_t new_count)
    {
        take_blocks(old_block, old_count, new_block, new_count);
        old_seen_ += old_count;
        new_seen_ += new_count;
    }

    // Passes over the next length bytes of both tails, which are the same: both hold zeros there.
    // Only while neither has ended.
    void skip(std::uint64_t length)
    {
        take_common_hole(length);
        old_seen_ += length;
        new_seen_ += length;
    }

    // Passes over the next length bytes of the one tail that has not ended, a hole there, which
    // holds zeros against nothing of the other.
    void pass_lone_hole(bool in_old, std::uint64_t length)
    {
        take_lone_hole(in_old, length);
        (in_old ? old_seen_ : new_seen_) += length;
    }

    // Where both tails stand, from the buffer's end, while neither has ended.
    std::uint64_t position() const { return old_seen_; }

    // Where the tail that has not ended stands, from the buffer's end, once the other has.
    std::uint64_t lone_position() const { return std::max(old_seen_, new_seen_); }

    // How many bytes of each tail have been walked.
    std::uint64_t old_seen() const { return old_seen_; }
    std::uint64_t new_seen() const { return new_seen_; }

    tail_walk() = default;
    tail_walk(const tail_walk&) = delete;
    tail_walk& operator=(const tail_walk&) = delete;

protected:
    ~tail_walk() = default;

private:
    // Each step, as the public functions above describe it, before the counts move on.
    virtual void take_blocks(const unsigned char* old_block, std::size_t old_count, const unsigned char* new_block,
                             std::size_t new_count) = 0;
    virtual void take_common_hole(std::uint64_t length) = 0;
    virtual void take_lone_hole(bool in_old, std::uint64_t length) = 0;

    std::uint64_t old_seen_ = 0; // bytes of each tail so far
    std::uint64_t new_seen_ = 0;
};

// The tail's comparison: its runs, and the lines that show the first of them, where a lone
// hole's zeros join the run of the rest of the longer tail.
class tail_comparison final : public tail_walk {
public:
    explicit tail_comparison(comparison_limits limits);

    // Appends the tail to the comparison when it differs, and sets both files' lengths, given
    // how many bytes of each the buffer took.
    void finish(std::size_t old_loaded, std::size_t new_loaded, image_comparison* comparison);

private:
    void take_blocks(const unsigned char* old_block, std::size_t old_count, const unsigned char* new_block,
                     std::size_t new_count) override;
    void take_common_hole(std::uint64_t length) override;
    void take_lone_hole(bool in_old, std::uint64_t length) override;

    part_difference part_;
    run_finder finder_;
};

// One image's bytes past the buffer, as compare_tails reads them: read on from where loading
// the buffer left the file, to its end.
class tail_source {
public:
    // Reads the next bytes into block, up to room of them, as many as there are before the end,
    // and returns how many; stores true in *failed when reading failed.
    virtual std::size_t read(unsigned char* block, std::size_t room, bool* failed) = 0;
    // Returns where the file next holds data at or after offset (counted from the file's
    // start): offset itself when data lies there or when it cannot tell, and past offset when a
    // hole lies there, of zeros that need not be read.
    virtual std::uint64_t next_data(std::uint64_t offset) = 0;
    // Moves on to offset, past a hole that next_data found; returns false when it cannot.
    virtual bool skip_to(std::uint64_t offset) = 0;

    tail_source() = default;
    tail_source(const tail_source&) = delete;
    tail_source& operator=(const tail_source&) = delete;

protected:
    ~tail_source() = default;
};

// How many bytes of each tail compare_tails reads at a time: a multiple of 16, so that no line
// of a dump straddles two blocks.
constexpr std::size_t tail_block = std::size_t{256} * 1024;
static_assert(tail_block % 16 == 0, "a block holds whole dump lines");

enum class tail_outcome { compared, old_not_read, new_not_read };

// Walks the tails of OLD and NEW to their ends with tail, a block of each at a time, read into
// blocks, which has room for two: old_tail and new_tail are nullptr for a file that did not
// fill the buffer, and so has no tail. Where both files hold a hole, or one does past the
// other's end, its zeros are passed over rather than read. Memory stays blocks' whatever the
// tails' lengths. Returns which tail could not be read, once what came before it is compared.
tail_outcome compare_tails(tail_source* old_tail, tail_source* new_tail, unsigned char* blocks, tail_walk* tail);

// True when the two files are the same, byte for byte: no part differs, nor do the lengths.
bool images_same(const image_comparison& comparison);

#endif

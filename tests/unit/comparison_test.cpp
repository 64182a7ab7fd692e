// Unit tests of the comparison: the runs found in pieces of any length, the parts of two
// buffers and their changes, the tail a block at a time, and the text and document made of
// them. Offsets and lengths expected are literals of the layout.

#include "byte_view.h"
#include "comparison.h"
#include "comparison_report.h"
#include "disk_image.h"
#include "image_builder.h"
#include "image_format.h"
#include "listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;
using runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

constexpr comparison_limits everything{SIZE_MAX, true};

runs runs_of(const part_difference& part)
{
    runs found;
    for (const difference_run& run : part.runs) {
        found.emplace_back(run.offset, run.length);
    }
    return found;
}

bytes text_bytes(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

// Finds the runs of two sides handed over in pieces of piece bytes (the common length), then
// the rest of the longer one.
part_difference find_runs(const bytes& old_bytes, const bytes& new_bytes, std::size_t piece, comparison_limits limits)
{
    part_difference part{};
    run_finder finder(&part, limits);
    const std::size_t common = std::min(old_bytes.size(), new_bytes.size());
    for (std::size_t at = 0; at < common; at += piece) {
        const std::size_t n = std::min(piece, common - at);
        finder.compare(old_bytes.data() + at, new_bytes.data() + at, n, at);
    }
    finder.add_unmatched(common, std::max(old_bytes.size(), new_bytes.size()) - common);
    return part;
}

TEST(RunFinder, FindsEachMaximalStretchAndTheRestOfTheLongerSide)
{
    struct row {
        const char* old_text;
        const char* new_text;
        runs expected;
    };
    const row rows[] = {
        {"", "", {}},
        {"same", "same", {}},
        {"abcdef", "abXdeY", {{2, 1}, {5, 1}}},
        {"abcdef", "XYcdef", {{0, 2}}},
        {"abcd", "WXYZ", {{0, 4}}},
        {"abc", "abcde", {{3, 2}}},
        {"abcde", "abc", {{3, 2}}},
        // A stretch that ends where the shorter side does stays apart from the rest.
        {"abc", "abXde", {{2, 1}, {3, 2}}},
        {"", "new", {{0, 3}}},
    };
    for (const row& r : rows) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}}) {
            const part_difference part = find_runs(text_bytes(r.old_text), text_bytes(r.new_text), piece, everything);
            EXPECT_EQ(runs_of(part), r.expected) << r.old_text << " / " << r.new_text << " in pieces of " << piece;
            std::uint64_t total = 0;
            for (const auto& [offset, length] : r.expected) {
                total += length;
            }
            EXPECT_EQ(part.differing_bytes, total) << r.old_text << " / " << r.new_text;
            EXPECT_EQ(part.run_count, r.expected.size()) << r.old_text << " / " << r.new_text;
        }
    }
}

TEST(RunFinder, CountsEveryRunButKeepsOnlyTheFirst)
{
    // 300 runs of one byte, then one long run whose pieces come after the kept ones are full.
    bytes old_bytes(1000, 0);
    bytes new_bytes(1000, 0);
    for (std::size_t i = 0; i < 600; i += 2) {
        new_bytes[i] = 1;
    }
    for (std::size_t i = 700; i < 800; ++i) {
        new_bytes[i] = 1;
    }
    const part_difference part = find_runs(old_bytes, new_bytes, 7, comparison_limits{5, false});
    EXPECT_EQ(part.run_count, 301U);
    EXPECT_EQ(part.differing_bytes, 400U);
    EXPECT_EQ(runs_of(part), (runs{{0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}}));
    EXPECT_TRUE(part.lines.empty());
    // The last run kept, across the edge of two pieces, is kept whole.
    bytes across = old_bytes;
    across[3] = across[12] = across[13] = across[14] = 1;
    const part_difference last = find_runs(old_bytes, across, 7, comparison_limits{2, false});
    EXPECT_EQ(runs_of(last), (runs{{3, 1}, {12, 3}}));
}

TEST(RunFinder, KeepsTheLinesOfTheFirstRunsOnce)
{
    // Runs at 5, 20 and 40 (shown at most 1,024 bytes each), and 2,000 bytes that only NEW has.
    bytes old_bytes(48, 'a');
    bytes new_bytes = old_bytes;
    new_bytes[5] = 'b';
    new_bytes[20] = 'b';
    new_bytes[40] = 'b';
    new_bytes.resize(2048, 'n');
    const part_difference part = find_runs(old_bytes, new_bytes, 48, everything);
    ASSERT_EQ(runs_of(part), (runs{{5, 1}, {20, 1}, {40, 1}, {48, 2000}}));
    part_difference shown = part;
    run_finder finder(&shown, everything);
    finder.keep_lines(old_bytes.data(), old_bytes.size(), new_bytes.data(), new_bytes.size(), 0, new_bytes.size());
    // Lines 0, 16 and 32 for the first three, then line 32 again (kept once) and those up to
    // the 1,024th byte of the last run, which ends in the line at 1,056.
    std::vector<std::uint64_t> at;
    for (const shown_line& line : shown.lines) {
        at.push_back(line.at);
    }
    std::vector<std::uint64_t> expected = {0, 16, 32};
    for (std::uint64_t line = 48; line < 48 + 1024; line += 16) {
        expected.push_back(line);
    }
    EXPECT_EQ(at, expected);
    EXPECT_EQ(shown.lines[2].old_count, 16U);
    EXPECT_EQ(shown.lines[3].old_count, 0U); // OLD ends at 48
    EXPECT_EQ(shown.lines[3].new_count, 16U);
    EXPECT_EQ(shown.lines[0].new_bytes[5], 'b');
}

// An image as compare_buffers takes it: the buffer as loaded and its listing.
// An image in a buffer of its own, as it was loaded, and its listing.
struct listed_image {
    bytes buffer;
    image_listing listing;
    image_view view() const { return image_view{buffer.data()}; }
};

listed_image listed(const bytes& file)
{
    listed_image image{bytes(image_format::buffer_size), {}};
    std::copy_n(file.begin(), std::min(file.size(), image.buffer.size()), image.buffer.begin());
    image.listing = list_image(image.view());
    return image;
}

image_comparison compare(const bytes& old_file, const bytes& new_file)
{
    const listed_image old_image = listed(old_file);
    const listed_image new_image = listed(new_file);
    image_comparison comparison{};
    compare_buffers(old_image.view(), old_image.listing, new_image.view(), new_image.listing, everything, &comparison);
    comparison.old_length = old_file.size();
    comparison.new_length = new_file.size();
    return comparison;
}

// A part as a test expects it, in the document's terms.
struct expected_part {
    std::string name;
    part_change change;
    bool has_old;
    bool has_new;
    std::uint64_t old_start;
    std::uint64_t new_start;
    std::uint64_t old_length;
    std::uint64_t new_length;
    runs found;
};

void expect_parts(const image_comparison& comparison, const std::vector<expected_part>& expected)
{
    ASSERT_EQ(comparison.parts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const part_difference& part = comparison.parts[i];
        const expected_part& e = expected[i];
        EXPECT_EQ(part_name(part), e.name) << i;
        EXPECT_EQ(part.change, e.change) << e.name;
        EXPECT_EQ(part.has_old, e.has_old) << e.name;
        EXPECT_EQ(part.has_new, e.has_new) << e.name;
        if (e.has_old) {
            EXPECT_EQ(part.old_start, e.old_start) << e.name;
        }
        if (e.has_new) {
            EXPECT_EQ(part.new_start, e.new_start) << e.name;
        }
        EXPECT_EQ(part.old_length, e.old_length) << e.name;
        EXPECT_EQ(part.new_length, e.new_length) << e.name;
        EXPECT_EQ(runs_of(part), e.found) << e.name;
    }
}

// The sample's layout: regions 00 to 04 from 0xC800, 02 empty, the table ending at 05.
const std::vector<std::uint32_t> sample_entries = {0xC800, 0xC82E, 0xD000, 0xD000, 0xE000, 0x10000, 0x0};

bytes sample()
{
    return image_builder::image_file(0x10000, sample_entries, {});
}

TEST(CompareBuffers, TheSameBuffersHaveNoPart)
{
    EXPECT_TRUE(compare(sample(), sample()).parts.empty());
    EXPECT_TRUE(compare(bytes(), bytes(100, 0)).parts.empty()) << "zeros where the file ended are the same bytes";
}

TEST(CompareBuffers, MainAndARegionCountFromTheirOwnStart)
{
    bytes changed = sample();
    changed[0x3010] ^= 1U;
    changed[0x3011] ^= 1U;
    changed[0xE000 + 100] ^= 1U;
    expect_parts(compare(sample(), changed),
                 {{"main", part_change::changed, true, true, 0x3000, 0x3000, 38912, 38912, {{0x10, 2}}},
                  {"04", part_change::changed, true, true, 0xE000, 0xE000, 8192, 8192, {{100, 1}}}});
}

TEST(CompareBuffers, AGrownRegionMovesEveryLaterOne)
{
    // Region 00 takes 0x100 more bytes; 01, 03 and 04 keep theirs, 0x100 further on.
    bytes grown = image_builder::image_file(0x10100, {0xC800, 0xC92E, 0xD100, 0xD100, 0xE100, 0x10100, 0x0}, {});
    const bytes old_file = sample();
    std::copy(old_file.begin() + 0xC82E, old_file.begin() + 0x10000, grown.begin() + 0xC92E);
    std::copy(old_file.begin() + 0xC800, old_file.begin() + 0xC82E, grown.begin() + 0xC800);
    const image_comparison comparison = compare(old_file, grown);
    ASSERT_GE(comparison.parts.size(), 5U);
    EXPECT_EQ(part_name(comparison.parts[0]), "table");
    expect_parts(image_comparison{{comparison.parts.begin() + 1, comparison.parts.end()}, 0, 0},
                 {{"00", part_change::changed, true, true, 0xC800, 0xC800, 0x2E, 0x12E, {{0x2E, 0x100}}},
                  {"01", part_change::moved, true, true, 0xC82E, 0xC92E, 2002, 2002, {}},
                  {"03", part_change::moved, true, true, 0xD000, 0xD100, 4096, 4096, {}},
                  {"04", part_change::moved, true, true, 0xE000, 0xE100, 8192, 8192, {}}});
}

TEST(CompareBuffers, ARegionOnOneSideIsAddedOrRemovedWhole)
{
    // NEW's table goes on to a region 05; OLD's region 02 lies out of range in NEW.
    const bytes old_file = sample();
    bytes new_file = old_file;
    image_builder::set_entry(new_file, 6, 0x10400);
    new_file.resize(0x10400, 'x');
    const image_comparison added = compare(old_file, new_file);
    expect_parts(added, {{"table", part_change::changed, true, true, 0x2C00, 0x2C00, 1024, 1024, {{0x19, 2}}},
                         {"05", part_change::added, false, true, 0, 0x10000, 0, 0x400, {{0, 0x400}}}});
    const image_comparison removed = compare(new_file, old_file);
    EXPECT_EQ(removed.parts[1].change, part_change::removed);
    EXPECT_FALSE(removed.parts[1].has_new);

    bytes out_of_range = old_file;
    image_builder::set_entry(out_of_range, 5, 0x150000);
    const image_comparison gone = compare(old_file, out_of_range);
    ASSERT_EQ(gone.parts.size(), 2U);
    EXPECT_EQ(part_name(gone.parts[1]), "04");
    EXPECT_EQ(gone.parts[1].change, part_change::removed) << "a region out of range is valid nowhere in the buffer";
}

TEST(CompareBuffers, LooseRunsStopAtBytesThatEitherSideHolds)
{
    // OLD has one region, 00 at 0xD000 to 0xD010; NEW's table ends at 00. Every byte from
    // 0xCFF0 to 0xD020 differs: the loose ones make two runs around OLD's region, which shows
    // as removed; a byte below the table is loose too.
    bytes old_file = image_builder::image_file(0x20000, {0xD000, 0xD010, 0x0}, {});
    bytes new_file = image_builder::image_file(0x20000, {0xD000, 0x0}, {});
    std::copy(old_file.begin() + 0xC800, old_file.end(), new_file.begin() + 0xC800);
    for (std::size_t i = 0xCFF0; i < 0xD020; ++i) {
        new_file[i] = static_cast<unsigned char>(~old_file[i]);
    }
    new_file[7] = static_cast<unsigned char>(~old_file[7]);
    // Loose positions: all 1,310,720 but the table and main (0x2C00 to 0xC800) and OLD's region.
    const std::uint64_t loose = 1310720 - 0x9C00 - 0x10;
    expect_parts(
        compare(old_file, new_file),
        {{"table", part_change::changed, true, true, 0x2C00, 0x2C00, 1024, 1024, {{6, 2}}},
         {"00", part_change::removed, true, false, 0xD000, 0, 0x10, 0, {{0, 0x10}}},
         {"loose", part_change::changed, false, false, 0, 0, loose, loose, {{7, 1}, {0xCFF0, 0x10}, {0xD010, 0x10}}}});
}

TEST(TailComparison, ComparesBlockByBlockAndCountsFromTheImageStart)
{
    // Blocks of 32: OLD's tail is 70 bytes, NEW's 40 with a difference at 36 across no block edge.
    bytes old_tail(70, 'o');
    bytes new_tail(40, 'o');
    new_tail[36] = 'x';
    tail_comparison tail(everything);
    for (std::size_t at = 0; at < 70; at += 32) {
        const std::size_t old_count = std::min<std::size_t>(32, 70 - at);
        const std::size_t new_count = at < 40 ? std::min<std::size_t>(32, 40 - at) : 0;
        tail.compare(old_tail.data() + at, old_count, new_tail.data() + (at < 40 ? at : 0), new_count);
    }
    image_comparison comparison{};
    tail.finish(1310720, 1310720, &comparison);
    EXPECT_EQ(comparison.old_length, 1310790U);
    EXPECT_EQ(comparison.new_length, 1310760U);
    expect_parts(comparison, {{"tail",
                               part_change::changed,
                               true,
                               true,
                               1310720,
                               1310720,
                               70,
                               40,
                               {{1310720 + 36, 1}, {1310720 + 40, 30}}}});
    ASSERT_EQ(comparison.parts[0].lines.size(), 3U);
    EXPECT_EQ(comparison.parts[0].lines[2].at, 1310720U + 64);
    EXPECT_EQ(comparison.parts[0].lines[2].old_count, 6U);
    EXPECT_EQ(comparison.parts[0].lines[2].new_count, 0U);
}

TEST(TailComparison, OneFileNoLongerThanTheBufferHasNone)
{
    tail_comparison tail(everything);
    const bytes block(16, 0);
    tail.compare(block.data(), 0, block.data(), 16);
    image_comparison comparison{};
    tail.finish(100, 1310720, &comparison);
    EXPECT_EQ(comparison.old_length, 100U);
    expect_parts(comparison, {{"tail", part_change::changed, false, true, 0, 1310720, 0, 16, {{1310720, 16}}}});

    tail_comparison none(everything);
    image_comparison same{};
    none.finish(1310720, 1310720, &same);
    EXPECT_TRUE(same.parts.empty());
}

// A tail held in memory, read as a stream past the buffer reads it: its bytes, the holes it
// tells of (from and to, as offsets of the file), the bytes it was asked to read, and a read or a
// skip that it can be made to fail.
class memory_tail final : public tail_source {
public:
    memory_tail(bytes content, runs holes) : content_(std::move(content)), holes_(std::move(holes)) {}

    std::size_t read(unsigned char* block, std::size_t room, bool* failed) override
    {
        *failed = reads_++ == failing_read;
        if (*failed) {
            return 0;
        }
        const std::size_t count = std::min(room, content_.size() - at_);
        std::copy_n(content_.begin() + static_cast<std::ptrdiff_t>(at_), count, block);
        at_ += count;
        read_bytes += count;
        return count;
    }
    std::uint64_t next_data(std::uint64_t offset) override
    {
        for (const auto& [from, to] : holes_) {
            if (offset >= from && offset < to) {
                return to;
            }
        }
        return offset;
    }
    bool skip_to(std::uint64_t offset) override
    {
        at_ = static_cast<std::size_t>(offset - image_format::buffer_size);
        return !failing_skip;
    }

    std::size_t failing_read = SIZE_MAX; // which read fails, counted from 0
    bool failing_skip = false;
    std::size_t read_bytes = 0;

private:
    bytes content_;
    runs holes_;
    std::size_t reads_ = 0;
    std::size_t at_ = 0;
};

// The tails compared by compare_tails, their files each buffer_size + the tail's length long.
image_comparison compare_tails_of(memory_tail* old_tail, memory_tail* new_tail, std::size_t old_length,
                                  std::size_t new_length, tail_outcome* outcome)
{
    bytes blocks(2 * tail_block);
    tail_comparison tail(everything);
    *outcome = compare_tails(old_tail, new_tail, blocks.data(), &tail);
    image_comparison comparison{};
    tail.finish(old_tail != nullptr ? image_format::buffer_size : old_length,
                new_tail != nullptr ? image_format::buffer_size : new_length, &comparison);
    return comparison;
}

void expect_same_tail(const image_comparison& a, const image_comparison& b, const std::string& what)
{
    EXPECT_EQ(a.old_length, b.old_length) << what;
    EXPECT_EQ(a.new_length, b.new_length) << what;
    ASSERT_EQ(a.parts.size(), b.parts.size()) << what;
    if (a.parts.empty()) {
        return;
    }
    const part_difference& x = a.parts[0];
    const part_difference& y = b.parts[0];
    EXPECT_EQ(runs_of(x), runs_of(y)) << what;
    EXPECT_EQ(x.run_count, y.run_count) << what;
    EXPECT_EQ(x.differing_bytes, y.differing_bytes) << what;
    ASSERT_EQ(x.lines.size(), y.lines.size()) << what;
    for (std::size_t i = 0; i < x.lines.size(); ++i) {
        EXPECT_EQ(x.lines[i].at, y.lines[i].at) << what;
        EXPECT_EQ(x.lines[i].old_bytes, y.lines[i].old_bytes) << what;
        EXPECT_EQ(x.lines[i].new_bytes, y.lines[i].new_bytes) << what;
    }
}

TEST(CompareTails, HolesPassedOverGiveWhatReadingThemGives)
{
    // Tails of a few MiB with data in several places and holes elsewhere, each side's own: the
    // holes both share are passed over, and the comparison is the one of reading every byte.
    std::mt19937 random(36); // NOLINT(cert-msc32-c,cert-msc51-cpp): the same pairs on every run
    for (int round = 0; round < 40; ++round) {
        std::array<bytes, 2> content;
        std::array<runs, 2> holes;
        for (std::size_t side = 0; side < 2; ++side) {
            content[side].assign(std::uniform_int_distribution<std::size_t>(0, 3 << 20)(random), 0);
            std::uint64_t at = image_format::buffer_size;
            const std::uint64_t end = image_format::buffer_size + content[side].size();
            while (at < end) {
                // Data, then a hole, each of any length and at any offset, not only at lines.
                const std::uint64_t data =
                    std::min(end, at + std::uniform_int_distribution<std::uint64_t>(1, 300000)(random));
                for (std::uint64_t i = at; i < data; ++i) {
                    content[side][i - image_format::buffer_size] = static_cast<unsigned char>(random() % 3);
                }
                const std::uint64_t hole =
                    std::min(end, data + std::uniform_int_distribution<std::uint64_t>(0, 900000)(random));
                if (hole > data) {
                    holes[side].emplace_back(data, hole);
                }
                at = hole;
            }
        }
        const bool shorter_old = round % 5 == 1; // a side that ends inside the buffer has no tail
        const bool shorter_new = round % 5 == 3;
        std::array<tail_outcome, 2> outcomes{};
        memory_tail old_holes(content[0], holes[0]);
        memory_tail new_holes(content[1], holes[1]);
        memory_tail old_read(content[0], {});
        memory_tail new_read(content[1], {});
        const image_comparison skipped = compare_tails_of(shorter_old ? nullptr : &old_holes,
                                                          shorter_new ? nullptr : &new_holes, 7, 9, &outcomes[0]);
        const image_comparison read =
            compare_tails_of(shorter_old ? nullptr : &old_read, shorter_new ? nullptr : &new_read, 7, 9, &outcomes[1]);
        EXPECT_EQ(outcomes[0], tail_outcome::compared);
        EXPECT_EQ(outcomes[1], tail_outcome::compared);
        expect_same_tail(skipped, read, "round " + std::to_string(round));
        EXPECT_EQ(read.old_length, shorter_old ? 7 : image_format::buffer_size + content[0].size());
        EXPECT_EQ(read.new_length, shorter_new ? 9 : image_format::buffer_size + content[1].size());
        EXPECT_LE(old_holes.read_bytes, old_read.read_bytes);
    }
}

TEST(CompareTails, DataThatBeginsInAnotherLineOnEachSideIsRead)
{
    // A shared hole of 2 MiB, ending on OLD 5 bytes into a line and on NEW 37 bytes after it: the
    // holes are passed over as far as the first data of either, and the byte after OLD's differs.
    constexpr std::uint64_t buffer = image_format::buffer_size;
    bytes old_content(3 << 20, 0);
    bytes new_content(3 << 20, 0);
    old_content[(2 << 20) + 5] = 1;
    new_content[(2 << 20) + 37] = 1;
    memory_tail old_tail(old_content, {{buffer, buffer + (2 << 20) + 5}});
    memory_tail new_tail(new_content, {{buffer, buffer + (2 << 20) + 37}});
    tail_outcome outcome{};
    const image_comparison comparison = compare_tails_of(&old_tail, &new_tail, 0, 0, &outcome);
    EXPECT_EQ(outcome, tail_outcome::compared);
    expect_parts(comparison, {{"tail",
                               part_change::changed,
                               true,
                               true,
                               buffer,
                               buffer,
                               3 << 20,
                               3 << 20,
                               {{buffer + (2 << 20) + 5, 1}, {buffer + (2 << 20) + 37, 1}}}});
    EXPECT_LT(old_tail.read_bytes, (3U << 20) - (2U << 20) + tail_block) << "the hole was read";
    // The lines that show the runs are whole lines of the dump, as if the hole had been read.
    const std::vector<shown_line>& lines = comparison.parts[0].lines;
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].at, buffer + (2 << 20));
    EXPECT_EQ(lines[0].old_bytes[5], 1);
    EXPECT_EQ(lines[0].old_count, 16U);
    EXPECT_EQ(lines[1].at, buffer + (2 << 20) + 32);
    EXPECT_EQ(lines[1].new_bytes[5], 1);
}

TEST(CompareTails, AHolePastTheOtherTailsEndIsNotRead)
{
    // NEW's tail is 8 MiB, a hole but for its last 100 bytes, or for OLD's 300,008 bytes before
    // it: past where OLD ends, the hole is zeros against nothing, one run known without reading
    // it, whose lines are those that reading it would give.
    constexpr std::uint64_t buffer = image_format::buffer_size;
    constexpr std::size_t length = 8 << 20;
    struct pair {
        const char* what;
        std::size_t old_tail; // 0: OLD ends inside the buffer
        std::uint64_t hole_start;
        std::uint64_t run_start;
    };
    for (const pair& p : {pair{"OLD has no tail, and NEW's holds a hole from its start", 0, buffer, buffer},
                          pair{"OLD's tail ends inside a line", 300008, buffer + 300013, buffer + 300008}}) {
        const bytes old_content(p.old_tail, 'o');
        bytes new_content(length, 0);
        std::fill_n(new_content.begin(), p.old_tail, 'o');
        std::fill_n(new_content.end() - 100, 100, 'n');
        const runs holes{{p.hole_start, buffer + length - 100}};
        memory_tail old_tail(old_content, {});
        memory_tail new_tail(new_content, holes);
        memory_tail old_read(old_content, {});
        memory_tail new_read(new_content, {});
        std::array<tail_outcome, 2> outcomes{};
        const image_comparison passed =
            compare_tails_of(p.old_tail == 0 ? nullptr : &old_tail, &new_tail, 500, 0, &outcomes[0]);
        const image_comparison read =
            compare_tails_of(p.old_tail == 0 ? nullptr : &old_read, &new_read, 500, 0, &outcomes[1]);
        EXPECT_EQ(outcomes[0], tail_outcome::compared) << p.what;
        ASSERT_EQ(passed.parts.size(), 1U) << p.what;
        EXPECT_EQ(runs_of(passed.parts[0]), (runs{{p.run_start, buffer + length - p.run_start}})) << p.what;
        EXPECT_EQ(passed.new_length, buffer + length) << p.what;
        expect_same_tail(passed, read, p.what);
        EXPECT_LT(new_tail.read_bytes, p.old_tail + 2 * tail_block) << p.what << ": the hole was read";
    }
}

TEST(CompareTails, AFileWithoutATailAgainstOneLongerThanABlock)
{
    bytes new_content(tail_block + 1000, 'n');
    memory_tail new_tail(new_content, {});
    tail_outcome outcome{};
    const image_comparison comparison = compare_tails_of(nullptr, &new_tail, 500, 0, &outcome);
    EXPECT_EQ(outcome, tail_outcome::compared);
    EXPECT_EQ(comparison.old_length, 500U);
    expect_parts(comparison, {{"tail",
                               part_change::changed,
                               false,
                               true,
                               0,
                               1310720,
                               0,
                               tail_block + 1000,
                               {{1310720, tail_block + 1000}}}});
}

TEST(CompareTails, SaysWhichTailCouldNotBeRead)
{
    const bytes content(3 * tail_block, 'x');
    constexpr std::uint64_t buffer = image_format::buffer_size;
    struct trouble {
        const char* what;
        bool old_side;
        bool skip;
        tail_outcome outcome;
    };
    for (const trouble& t : {trouble{"OLD's second read", true, false, tail_outcome::old_not_read},
                             trouble{"NEW's second read", false, false, tail_outcome::new_not_read},
                             trouble{"OLD's skip past a hole", true, true, tail_outcome::old_not_read},
                             trouble{"NEW's skip past a hole", false, true, tail_outcome::new_not_read}}) {
        const runs holes = t.skip ? runs{{buffer, buffer + 64}} : runs{};
        memory_tail old_tail(content, holes);
        memory_tail new_tail(content, holes);
        memory_tail& failing = t.old_side ? old_tail : new_tail;
        failing.failing_read = t.skip ? SIZE_MAX : 1;
        failing.failing_skip = t.skip;
        tail_outcome outcome{};
        compare_tails_of(&old_tail, &new_tail, 0, 0, &outcome);
        EXPECT_EQ(outcome, t.outcome) << t.what;
    }
}

TEST(ComparisonText, SaysEachPartAndTheClosingLine)
{
    bytes changed = sample();
    changed[0x3010] ^= 1U;
    image_builder::set_entry(changed, 6, 0x10002);
    changed.resize(0x10002, 'z');
    image_comparison comparison = compare(sample(), changed);
    EXPECT_EQ(comparison_text(comparison, "a.img", "b\x1b.img", false),
              "old: a.img, 65536 bytes\n"
              "new: b\\x1b.img, 65538 bytes, 2 more than old\n"
              "\n"
              "main changed: 0x00003000; 38912 bytes; 1 byte differs in 1 run, the first at +0x00000010\n"
              "table changed: 0x00002c00; 1024 bytes; 2 bytes differ in 2 runs, the first at +0x00000019; "
              "entry 06 +0x10002\n"
              "05 added: - -> 0x00010000; - -> 2 bytes; 2 bytes differ in 1 run, the first at +0x00000000\n"
              "3 parts differ\n");
    EXPECT_EQ(comparison_text(compare(sample(), sample()), "a", "a", true), "old: a, 65536 bytes\n"
                                                                            "new: a, 65536 bytes\n"
                                                                            "\n"
                                                                            "the images are the same\n");
    image_comparison padded = compare(sample(), sample());
    padded.new_length = 70000;
    EXPECT_EQ(comparison_text(padded, "a", "b", false), "old: a, 65536 bytes\n"
                                                        "new: b, 70000 bytes, 4464 more than old\n"
                                                        "\n"
                                                        "no part differs, but the lengths do\n");
    EXPECT_FALSE(images_same(padded));
}

TEST(ComparisonText, ShowsTheLinesOfTheFirstRunsAtTheImagesOffsets)
{
    // Region 03 at 0xD000 in OLD and at 0xD100 in NEW, grown by 0x500 bytes; 12 one-byte
    // changes in main, 10 shown.
    bytes old_file = sample();
    bytes new_file = image_builder::image_file(0x10600, {0xC800, 0xC82E, 0xD000, 0xD000, 0xE500, 0x10600, 0x0}, {});
    std::copy(old_file.begin() + 0x3000, old_file.begin() + 0xE000, new_file.begin() + 0x3000);
    for (std::size_t i = 0; i < 12; ++i) {
        new_file[0x3000 + 32 * i] ^= 0xFFU;
    }
    const image_comparison comparison = compare(old_file, new_file);
    const std::string text = comparison_text(comparison, "a", "b", true);
    const std::string main_lines = "main changed: 0x00003000; 38912 bytes; 12 bytes differ in 12 runs, the first at "
                                   "+0x00000000\n-00003000  ";
    EXPECT_NE(text.find(main_lines), std::string::npos) << text;
    EXPECT_NE(text.find("\n+00003120  "), std::string::npos) << "the tenth run's line";
    EXPECT_EQ(text.find("\n+00003140  "), std::string::npos) << "the eleventh run's line";
    EXPECT_NE(text.find("@@ 2 more runs @@\n"), std::string::npos) << text;
    // 03 grew past 1,024 bytes of new ones: its new lines stop there, at NEW's offsets.
    EXPECT_NE(text.find("03 changed: 0x0000d000; 4096 -> 5376 bytes; 1280 bytes differ in 1 run, the first at "
                        "+0x00001000\n+0000e000  "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n+0000e3f0  "), std::string::npos);
    EXPECT_EQ(text.find("\n+0000e400  "), std::string::npos);
    EXPECT_NE(text.find("@@ 256 more bytes in this run @@\n"), std::string::npos);
}

TEST(ComparisonText, SaysARunCutShortBeforeTheNextRunsLines)
{
    // Region 03, at 0xD000, differs in its first 1,100 bytes, up to 0xD44C, and in 10 from 0xD44E,
    // in the line where the first ends: the first run shows its first 1,024 bytes, then says
    // what it left out, and only then come the second run's lines.
    bytes new_file = sample();
    for (std::size_t i = 0xD000; i < 0xD000 + 1100; ++i) {
        new_file[i] ^= 0xFFU;
    }
    for (std::size_t i = 0xD44E; i < 0xD44E + 10; ++i) {
        new_file[i] ^= 0xFFU;
    }
    const std::string text = comparison_text(compare(sample(), new_file), "a", "b", true);
    const std::size_t cut = text.find("@@ 76 more bytes in this run @@\n");
    const std::size_t second_run = text.find("\n-0000d440  ");
    ASSERT_NE(cut, std::string::npos) << text;
    ASSERT_NE(second_run, std::string::npos) << text;
    EXPECT_LT(cut, second_run) << text;
    EXPECT_EQ(text.find("\n-0000d400  "), std::string::npos) << "the first run's lines end at its 1,024th byte";
}

TEST(CompareLine, EachSideAtItsOwnOffsetWithTheBytesInRunsMarked)
{
    // Region 00 grows by 0x100 bytes and moves nothing; region 01 moves by 0x100; main has a
    // byte changed at 0x21.
    const bytes old_file = sample();
    bytes new_file = image_builder::image_file(0x10100, {0xC800, 0xC92E, 0xD100, 0xD100, 0xE100, 0x10100, 0x0}, {});
    std::copy(old_file.begin() + 0x3000, old_file.begin() + 0xC82E, new_file.begin() + 0x3000);
    std::copy(old_file.begin() + 0xC82E, old_file.end(), new_file.begin() + 0xC92E);
    new_file[0x3021] ^= 1U;
    const listed_image old_image = listed(old_file);
    const listed_image new_image = listed(new_file);
    image_comparison comparison{};
    compare_buffers(old_image.view(), old_image.listing, new_image.view(), new_image.listing, everything, &comparison);
    ASSERT_GE(comparison.parts.size(), 4U);
    const part_difference& main_part = comparison.parts[0];
    const compared_line main_line = compare_line(main_part, old_image.view(), new_image.view(), 0x20);
    EXPECT_EQ(main_line.old_text.substr(0, 10), "00003020  ");
    EXPECT_EQ(main_line.new_text.substr(0, 10), "00003020  ");
    EXPECT_EQ(main_line.old_text.size(), main_line.new_text.size());
    for (std::size_t j = 0; j < 16; ++j) {
        EXPECT_EQ(main_line.differs[j], j == 1) << j;
    }
    // 00's third line: OLD's 14 last bytes, NEW's whole line, the two after byte 0x2e marked.
    const part_difference& region = comparison.parts[2];
    ASSERT_EQ(part_name(region), "00");
    const compared_line grown = compare_line(region, old_image.view(), new_image.view(), 0x20);
    EXPECT_EQ(grown.old_text.substr(0, 8), "0000c820");
    EXPECT_EQ(grown.old_text.back(), '|');
    EXPECT_LT(grown.old_text.size(), grown.new_text.size()) << "OLD's line holds 14 bytes";
    for (std::size_t j = 0; j < 16; ++j) {
        EXPECT_EQ(grown.differs[j], j >= 14) << j;
    }
    const compared_line past = compare_line(region, old_image.view(), new_image.view(), 0x120);
    EXPECT_EQ(past.old_text, "") << "OLD has no byte there";
    EXPECT_EQ(past.new_text.substr(0, 8), "0000c920");
    // A moved region: the same bytes at each start, none marked.
    const part_difference& moved = comparison.parts[3];
    ASSERT_EQ(moved.change, part_change::moved);
    const compared_line both = compare_line(moved, old_image.view(), new_image.view(), 0);
    EXPECT_EQ(both.old_text.substr(0, 8), "0000c82e");
    EXPECT_EQ(both.new_text.substr(0, 8), "0000c92e");
    EXPECT_EQ(both.old_text.substr(8), both.new_text.substr(8));
    EXPECT_EQ(std::count(both.differs.begin(), both.differs.end(), true), 0);
    EXPECT_EQ(difference_cells(moved),
              (std::array<std::string, 5>{"01", "moved", "0x0000c82e -> 0x0000c92e", "2002 bytes", "no byte differs"}));
}

TEST(LineMarks, FindEachMarkedBytesDigitsAndCharacterWhereverTheOffsetPushesThem)
{
    // The line's bytes are 'A' to 'P'; bytes 0, 5 and 15 lie in runs.
    std::array<unsigned char, 16> line{};
    for (std::size_t j = 0; j < line.size(); ++j) {
        line[j] = static_cast<unsigned char>('A' + j);
    }
    std::array<bool, 16> differs{};
    differs[0] = differs[5] = differs[15] = true;
    struct row {
        std::uint64_t offset;
        std::size_t count;
        std::vector<std::string> marked; // each mark's hex digits and character
    };
    const row rows[] = {
        {0x0, 16, {"41A", "46F", "50P"}},
        {0xfffffff0, 16, {"41A", "46F", "50P"}},
        {0x100000000, 16, {"41A", "46F", "50P"}},
        {0x1234567890, 16, {"41A", "46F", "50P"}},
        {0x100000010, 6, {"41A", "46F"}}, // a short last line past 32 bits
        {0x20, 5, {"41A"}},
    };
    for (const row& r : rows) {
        const std::string text = dump_line(r.offset, line.data(), r.count);
        std::vector<std::string> marked;
        for (const line_mark& mark : line_marks(text, differs)) {
            marked.push_back(text.substr(mark.hex_begin, mark.hex_end - mark.hex_begin) +
                             text.substr(mark.character_begin, mark.character_end - mark.character_begin));
        }
        EXPECT_EQ(marked, r.marked) << text;
    }
}

TEST(ComparisonText, SaysHowTheTablesEntriesChanged)
{
    // The sample's entries: 00 at 0xC800, 01 at 0xC82E, 02 and 03 at 0xD000, 04 at 0xE000, 05 at
    // 0x10000, and 06, 0, ends the table.
    struct entries_case {
        const char* what;
        std::vector<std::uint32_t> entries;
        const char* words;
        std::vector<entry_change> groups;
    };
    const std::vector<entries_case> cases = {
        {"00 grown by 0xbb8 moves every later entry alike",
         {0xC800, 0xD3E6, 0xDBB8, 0xDBB8, 0xEBB8, 0x10BB8, 0x0},
         "entries 01-05 +0x0bb8",
         {{1, 5, 0xC82E, 0xD3E6}}},
        {"one entry, smaller",
         {0xC800, 0xC82E, 0xD000, 0xCFF0, 0xE000, 0x10000, 0x0},
         "entry 03 -0x0010",
         {{3, 3, 0xD000, 0xCFF0}}},
        {"neighbours by different amounts, and a negative entry",
         {0xC800, 0xC830, 0xD004, 0xD000, 0xE000, 0x10000, static_cast<std::uint32_t>(-1)},
         "entries 01 +0x0002, 02 +0x0004, 06 -0x0001",
         {{1, 1, 0xC82E, 0xC830}, {2, 2, 0xD000, 0xD004}, {6, 6, 0, -1}}},
    };
    for (const entries_case& c : cases) {
        const bytes changed = image_builder::image_file(0x10000, c.entries, {});
        bytes old_file = changed;
        image_builder::set_table(old_file, {0xC800, 0xC82E, 0xD000, 0xD000, 0xE000, 0x10000, 0x0});
        const image_comparison comparison = compare(old_file, changed);
        const auto table = std::find_if(comparison.parts.begin(), comparison.parts.end(),
                                        [](const part_difference& p) { return p.kind == part_kind::table; });
        ASSERT_NE(table, comparison.parts.end()) << c.what;
        const std::string cell = difference_cells(*table)[4];
        EXPECT_EQ(cell.substr(cell.find("; ") + 2), c.words) << c.what;
        ASSERT_EQ(table->entries.size(), c.groups.size()) << c.what;
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            EXPECT_EQ(table->entries[g].first, c.groups[g].first) << c.what;
            EXPECT_EQ(table->entries[g].last, c.groups[g].last) << c.what;
            EXPECT_EQ(table->entries[g].old_value, c.groups[g].old_value) << c.what;
            EXPECT_EQ(table->entries[g].new_value, c.groups[g].new_value) << c.what;
        }
    }
    // One byte is one byte, in the header as in a part's length.
    const image_comparison tiny = compare(bytes{'a'}, bytes{'b'});
    const std::string text = comparison_text(tiny, "one", "two", false);
    EXPECT_EQ(text.substr(0, text.find("\n\n")), "old: one, 1 byte\nnew: two, 1 byte");
}

TEST(ComparisonJson, GivesNullWhereASideHasNoPart)
{
    bytes changed = sample();
    image_builder::set_entry(changed, 6, 0x10002);
    changed.resize(0x10002, 'z');
    image_comparison comparison = compare(sample(), changed);
    EXPECT_EQ(comparison_json(comparison, "a.img", "b\"\x1b.img"),
              R"({
  "tovrak_diff": 1,
  "old": { "path": "a.img", "bytes": 65536 },
  "new": { "path": "b\"\u001b.img", "bytes": 65538 },
  "same": false,
  "parts": [
    { "part": "table", "change": "changed", "old_start": 11264, "new_start": 11264, "old_bytes": 1024, "new_bytes": 1024,
      "differing_bytes": 2, "run_count": 2, "entries": [ { "first": 6, "last": 6, "old": 0, "new": 65538 } ], "runs": [ { "offset": 25, "bytes": 1 }, { "offset": 27, "bytes": 1 } ] },
    { "part": "05", "change": "added", "old_start": null, "new_start": 65536, "old_bytes": null, "new_bytes": 2,
      "differing_bytes": 2, "run_count": 1, "runs": [ { "offset": 0, "bytes": 2 } ] }
  ]
}
)");
    EXPECT_EQ(comparison_json(compare(sample(), sample()), "a", "a"), R"({
  "tovrak_diff": 1,
  "old": { "path": "a", "bytes": 65536 },
  "new": { "path": "a", "bytes": 65536 },
  "same": true,
  "parts": []
}
)");
}

} // namespace

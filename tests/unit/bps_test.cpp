// Unit tests of BPS patches: the numbers, the writer's actions as the format spells them, round
// trips through the suite's own reader and through the library's, and every damage that a
// reader must refuse, before it writes or as soon as it finds it.

#include "bps.h"
#include "bps_memory_files.h"
#include "bps_reader.h"
#include "crc32.h"
#include "random_bytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using memory_files = bps_memory_files;

// Lets the tests write a literal as a string. The length comes from the string and not from a
// terminator, so zero bytes in random data go through as well.
void target_read(bps_writer& writer, const std::string& bytes)
{
    writer.target_read(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace

TEST(BpsNumber, EachValueHasOneEncodingAndReadsBack)
{
    // The bytes are held in a std::string, and rows with a zero byte give the length too, because
    // a plain literal would end at the first zero.
    struct row {
        std::uint64_t value;
        std::string bytes;
    };
    // Seven bits go in each byte, lowest first, and the high bit marks the last byte. One is taken
    // off what remains after each byte that is not the last, so no value has two spellings. 16512
    // gives 00 and leaves 129, less one is 128; that gives 00 and leaves 1, less one is 0, written
    // as 80. The rows sit on both sides of each change in length, 127 and 128, 16511 and 16512.
    const row rows[] = {
        {0, "\x80"},
        {1, "\x81"},
        {127, "\xff"},
        {128, std::string("\x00\x80", 2)},
        {129, "\x01\x80"},
        {16511, "\x7f\xff"},
        {16512, std::string("\x00\x00\x80", 3)},
        {4294967296, std::string("\x00\x7f\x7e\x7e\x8e", 5)},
        {9223372036854775808ULL, std::string("\x00\x7f\x7e\x7e\x7e\x7e\x7e\x7e\xfe", 9)},
        {UINT64_MAX, "\x7f\x7e\x7e\x7e\x7e\x7e\x7e\x7e\x7e\x80"},
    };
    for (const row& r : rows) {
        std::string out;
        append_bps_number(out, r.value);
        EXPECT_EQ(out, r.bytes) << r.value;
        std::size_t at = 0;
        std::uint64_t value = 0;
        ASSERT_TRUE(read_bps_number(reinterpret_cast<const unsigned char*>(out.data()), out.size(), &at, &value));
        EXPECT_EQ(value, r.value);
        // The reader must stop just past the number, since the next field of a patch begins there.
        EXPECT_EQ(at, out.size());
    }
    // Cut short, and past 64 bits: refused, *at left where the number began.
    for (const std::string& bad : {std::string("\x00\x7f", 2), std::string("\x7f\x7e\x7e\x7e\x7e\x7e\x7e\x7e\x7e\x81"),
                                   std::string(11, '\x7f')}) {
        // The first string has no byte with the high bit. The second is the encoding of UINT64_MAX
        // with its last digit one higher, which adds 2^63. The third runs on past ten bytes
        // without an end.
        std::size_t at = 0;
        std::uint64_t value = 0;
        EXPECT_FALSE(read_bps_number(reinterpret_cast<const unsigned char*>(bad.data()), bad.size(), &at, &value));
        EXPECT_EQ(at, 0U);
    }
}

TEST(BpsWriter, WritesTheActionsAsTheFormatSpellsThem)
{
    using test_bps::action;
    using test_bps::crc_of;
    using test_bps::move;
    // abcd to abXd: two bytes read, one literal, one read; reads next to each other are one.
    bps_writer small(4, 4, "");
    // Two reads of one byte must come out as action(0, 2). The literal moves the place in the
    // source on as well, so the last read takes the d at offset 3.
    small.source_read(1);
    small.source_read(1);
    target_read(small, "X");
    small.source_read(1);
    EXPECT_EQ(
        small.finish(crc_of("abcd"), crc_of("abXd")),
        test_bps::patch(4, 4, "", action(0, 2) + action(1, 1) + "X" + action(0, 1), crc_of("abcd"), crc_of("abXd")));
    // Copies that follow on from each other are one; each moves its own offset from where the
    // last of its kind ended, forward or back. Metadata goes before the actions.
    const std::string source = "0123456789";
    const std::string target = "45678" + std::string("0123") + "aaaa" + "aaa";
    bps_writer copies(10, target.size(), "<m/>");
    // The first copy ends at source offset 6, where the second begins, so they join into five
    // bytes from 4 and leave the source offset at 9. The third begins at 0, hence move(-9).
    copies.source_copy(4, 2);
    copies.source_copy(6, 3);
    copies.source_copy(0, 4);
    target_read(copies, "a");
    // This copy starts at the one a just written at 9 and reads bytes that it makes itself. The
    // next begins at 12, where this one stopped reading, so the two become six bytes from 9.
    copies.target_copy(9, 3);
    copies.target_copy(12, 3);
    // The count takes in joined actions too: 5 + 4 + 1 + 6 is 16.
    EXPECT_EQ(copies.target_length(), target.size());
    const std::string made = copies.finish(crc_of(source), crc_of(target));
    EXPECT_EQ(made, test_bps::patch(10, target.size(), "<m/>",
                                    action(2, 5) + move(4) + action(2, 4) + move(-9) + action(1, 1) + "a" +
                                        action(3, 6) + move(9),
                                    crc_of(source), crc_of(target)));
    EXPECT_EQ(test_bps::apply(made, source), target);
}

TEST(BpsRoundTrip, TheSuitesReaderAndTheLibrarysMakeTheTarget)
{
    const std::string a = random_bytes(1000, 1);
    const std::string b = random_bytes(3000, 2);
    const std::string wide = random_bytes(100000, 3);
    struct row {
        const char* what;
        std::string source;
        // A plain function pointer takes only lambdas that capture nothing, so the long random
        // bytes are handed in as a parameter, which most rows ignore.
        void (*actions)(bps_writer&, const std::string& wide);
        std::string target;
    };
    const row rows[] = {
        {"a literal from nothing", "", [](bps_writer& w, const std::string&) { target_read(w, "hello"); }, "hello"},
        {"nothing from a file", "hello", [](bps_writer&, const std::string&) {}, ""},
        {"a run of one byte", "",
         [](bps_writer& w, const std::string&) {
             target_read(w, "a");
             w.target_copy(0, 1000);
         },
         std::string(1001, 'a')},
        {"a run of three bytes, over blocks that three does not divide", "",
         [](bps_writer& w, const std::string&) {
             target_read(w, "abc");
             // 3 + 199997 is 200000, which leaves 2 when divided by three, so the target ends in
             // ab. A reader that restarts the pattern at a block's edge would go out of step.
             w.target_copy(0, 199997);
         },
         [] {
             std::string s;
             while (s.size() < 200000) {
                 s += "abc";
             }
             return s.substr(0, 200000);
         }()},
        {"a literal longer than a piece", "",
         [](bps_writer& w, const std::string& bytes) { target_read(w, bytes + bytes); }, wide + wide},
        {"a copy of the target longer than a block, overlapping", "",
         [](bps_writer& w, const std::string& bytes) {
             target_read(w, bytes);
             // Only 100000 bytes exist when the copy starts. Its last 50000 come from what the
             // copy itself has written.
             w.target_copy(0, 150000);
         },
         wide + wide + wide.substr(0, 50000)},
        {"two regions that swapped places", a + b,
         [](bps_writer& w, const std::string&) {
             // The first copy ends at source offset 4000, so the second has to move back by 4000
             // to reach 0.
             w.source_copy(1000, 3000);
             w.source_copy(0, 1000);
         },
         b + a},
        {"a changed byte in place", a,
         [](bps_writer& w, const std::string&) {
             w.source_read(500);
             target_read(w, "!");
             // Reading resumes at 501, past the replaced byte: 500 + 1 + 499 makes the 1000 bytes.
             w.source_read(499);
         },
         a.substr(0, 500) + "!" + a.substr(501)},
    };
    for (const row& r : rows) {
        bps_writer writer(r.source.size(), r.target.size(), "");
        r.actions(writer, wide);
        // The target's size was declared to the writer before any action, so a row whose actions
        // add up to another length stops here, before a patch is made of it.
        ASSERT_EQ(writer.target_length(), r.target.size()) << r.what;
        const std::string patch = writer.finish(test_bps::crc_of(r.source), test_bps::crc_of(r.target));
        EXPECT_EQ(test_bps::apply(patch, r.source), r.target) << r.what;
        memory_files files(patch, r.source);
        EXPECT_EQ(files.apply(), bps_fault::none) << r.what;
        EXPECT_EQ(files.target, r.target) << r.what;
    }
}

TEST(BpsWriter, APatchTakenInPiecesIsThePatchMadeWhole)
{
    const std::string wide = random_bytes(300000, 4);
    bps_writer whole(0, wide.size(), "");
    bps_writer pieces(0, wide.size(), "");
    std::string taken;
    // Five parts, the last of 20000 bytes, since substr stops at the end of the string.
    for (std::size_t at = 0; at < wide.size(); at += 70000) {
        const std::string part = wide.substr(at, 70000);
        target_read(whole, part);
        target_read(pieces, part);
        // Taking bytes out partway must not change how the literal is split into actions, or the
        // two patches would differ.
        taken += pieces.take();
    }
    const std::uint32_t crc = test_bps::crc_of(wide);
    // What finish returns here is the rest of the patch. Its closing checksum still has to cover
    // the pieces taken earlier. The 0 is the CRC-32 of an empty source.
    taken += pieces.finish(0, crc);
    EXPECT_EQ(taken, whole.finish(0, crc));
    EXPECT_EQ(test_bps::apply(taken, ""), wide);
}

TEST(BpsApply, RefusesEveryDamageAndWritesNothingBeforeThePatchChecks)
{
    using test_bps::action;
    using test_bps::crc_of;
    using test_bps::move;
    using test_bps::patch;
    const std::string source = "abcdefgh";
    const std::string target = "abXdefgh";
    const std::string actions = action(0, 2) + action(1, 1) + "X" + action(0, 5);
    const std::string good = patch(8, 8, "", actions, crc_of(source), crc_of(target));
    std::string flipped = good;
    // Byte 6 is the metadata length, after four bytes of magic and two sizes of one byte each. The
    // patch's own checksum must catch the change before that length is believed.
    flipped[6] ^= 0x01;
    // The old checksum is cut off and a fresh one added after the change, so the magic is the one
    // thing wrong.
    std::string magic = good.substr(0, good.size() - 4);
    magic[3] = '2';
    magic += test_bps::le32(crc_of(magic));
    const std::string wrong_target = patch(8, 8, "", actions, crc_of(source), crc_of(target) ^ 1U);
    // Frames bad actions with matching source and patch checksums, so that the reader gets as far
    // as the actions. The rows pass 0 as the target checksum because they are refused before it is
    // compared.
    auto framed = [](std::uint64_t source_size, std::uint64_t target_size, const std::string& steps,
                     const std::string& from, std::uint32_t target_crc) {
        return patch(source_size, target_size, "", steps, crc_of(from), target_crc);
    };
    // Put together by hand so that the declared metadata length, 1000, can disagree with the two
    // bytes that follow.
    std::string metadata = "BPS1" + test_bps::number(0) + test_bps::number(0) + test_bps::number(1000) + "xy" +
                           test_bps::le32(0) + test_bps::le32(0);
    metadata += test_bps::le32(crc_of(metadata));
    struct row {
        const char* what;
        std::string patch;
        std::string source;
        bps_fault fault;
        bool writes; // whether it may have written before it found the damage
    };
    const row rows[] = {
        {"shorter than any patch", "BPS1" + std::string(10, '\x80'), source, bps_fault::not_bps, false},
        {"another magic", magic, source, bps_fault::not_bps, false},
        {"cut short", good.substr(0, good.size() - 1), source, bps_fault::patch_crc, false},
        {"a flipped byte", flipped, source, bps_fault::patch_crc, false},
        {"another image: its length", good, "abcdefg", bps_fault::source_size, false},
        {"another image: its bytes", good, "abcdefgX", bps_fault::source_crc, false},
        {"metadata past the end", metadata, "", bps_fault::damaged, false},
        {"a wrong target checksum", wrong_target, source, bps_fault::target_crc, true},
        {"a read past the source", framed(4, 8, action(0, 8), "abcd", 0), "abcd", bps_fault::outside, false},
        {"a source copy before the source", framed(4, 1, action(2, 1) + move(-1), "abcd", 0), "abcd",
         bps_fault::outside, false},
        {"a source copy past the source", framed(4, 5, action(2, 5) + move(0), "abcd", 0), "abcd", bps_fault::outside,
         false},
        {"a target copy from the target's end", framed(0, 2, action(1, 1) + "a" + action(3, 1) + move(1), "", 0), "",
         bps_fault::outside, true},
        {"a literal past the actions", framed(0, 10, action(1, 10) + "abc", "", 0), "", bps_fault::outside, false},
        {"an action past the target", framed(0, 2, action(1, 3) + "abc", "", 0), "", bps_fault::past_target, false},
        {"a number cut by the actions' end", framed(0, 2, std::string("\x00", 1), "", 0), "", bps_fault::damaged,
         false},
        {"a target left short", framed(0, 5, action(1, 2) + "ab", "", 0), "", bps_fault::target_short, true},
        {"a declared target of 2^60 bytes", framed(0, 1ULL << 60U, action(1, 1) + "a", "", 0), "",
         bps_fault::target_short, true},
    };
    for (const row& r : rows) {
        memory_files files(r.patch, r.source);
        EXPECT_EQ(files.apply(), r.fault) << r.what;
        EXPECT_EQ(test_bps::apply(r.patch, r.source), std::nullopt) << r.what << ": the suite's reader refuses it too";
        // A row marked true may have written, but need not have, so nothing is asked of it here.
        if (!r.writes) {
            EXPECT_EQ(files.writes, 0U) << r.what;
        }
        // A declared size must not be made room for in advance: the row that claims 2^60 bytes
        // supplies one.
        EXPECT_LE(files.target.size(), 8U) << r.what;
    }
    // The undamaged patch must still apply, which shows that the refusals above come from the
    // damage.
    memory_files files(good, source);
    EXPECT_EQ(files.apply(), bps_fault::none);
    EXPECT_EQ(files.target, target);
}

// Unit tests of the edited copies of an image's files: every step, undone and redone in any
// order, must leave each copy as a plain model of the same steps says, marks included; main.x
// keeps its length; dropping a file's copy leaves the others' history working.

#include "disk_image.h"
#include "editing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes of(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

bytes copy_of(const edited_files& files, std::size_t file)
{
    return bytes(files.bytes(file), files.bytes(file) + files.length(file));
}

// The marks of file's copy as a string of 0s and 1s.
std::string marks_of(const edited_files& files, std::size_t file)
{
    std::string marks;
    for (std::size_t i = 0; i < files.length(file); ++i) {
        marks += files.changed(file, i) ? '1' : '0';
    }
    return marks;
}

struct step_case {
    const char* what;
    std::size_t offset;
    std::size_t count;
    const char* put;
    const char* bytes;
    const char* marks;
};

TEST(EditedFiles, EachKindOfStepOnACopy)
{
    const step_case cases[] = {
        {"overwrite one", 2, 1, "X", "abXdef", "001000"},
        {"insert at the start", 0, 0, "XY", "XYabcdef", "11000000"},
        {"insert at the end", 6, 0, "Z", "abcdefZ", "0000001"},
        {"delete one", 1, 1, "", "acdef", "00000"},
        {"delete to the end", 3, 3, "", "abc", "000"},
        {"a stretch for a longer one", 1, 2, "WXYZ", "aWXYZdef", "01111000"},
        {"a stretch for a shorter one", 1, 4, "Q", "aQf", "010"},
        {"everything deleted", 0, 6, "", "", ""},
    };
    for (const step_case& c : cases) {
        edited_files files;
        const bytes base = of("abcdef");
        files.begin(0, base.data(), base.size());
        const bytes put = of(c.put);
        ASSERT_TRUE(files.replace(0, c.offset, c.count, put.data(), put.size())) << c.what;
        EXPECT_EQ(copy_of(files, 0), of(c.bytes)) << c.what;
        EXPECT_EQ(marks_of(files, 0), c.marks) << c.what;
        EXPECT_EQ(files.changed_count(0),
                  static_cast<std::size_t>(std::count(c.marks, c.marks + std::strlen(c.marks), '1')))
            << c.what;
        EXPECT_EQ(files.steps(0), 1U) << c.what;
        ASSERT_NE(files.undo(), nullptr) << c.what;
        EXPECT_EQ(files.changed_count(0), 0U) << c.what;
        EXPECT_EQ(copy_of(files, 0), base) << c.what;
        EXPECT_EQ(marks_of(files, 0), "000000") << c.what;
        EXPECT_EQ(files.steps(0), 0U) << c.what;
        ASSERT_NE(files.redo(), nullptr) << c.what;
        EXPECT_EQ(copy_of(files, 0), of(c.bytes)) << c.what;
        EXPECT_EQ(marks_of(files, 0), c.marks) << c.what;
    }
}

TEST(EditedFiles, TakesMoreAtOnceThanACopysRoomToGrow)
{
    // A copy of 6 bytes has some 4 KiB of room to grow; 5,000 and then 100,000 bytes inserted
    // at once go past it, and land whole, the copy's bytes around them kept.
    edited_files files;
    const bytes base = of("abcdef");
    files.begin(1, base.data(), base.size());
    for (const std::size_t count : {std::size_t{5000}, std::size_t{100000}}) {
        const bytes put(count, 'Z');
        ASSERT_TRUE(files.replace(1, 3, 0, put.data(), put.size())) << count;
    }
    const bytes copy = copy_of(files, 1);
    ASSERT_EQ(copy.size(), 105006U);
    EXPECT_EQ(bytes(copy.begin(), copy.begin() + 3), of("abc"));
    EXPECT_EQ(static_cast<std::size_t>(std::count(copy.begin(), copy.end(), 'Z')), 105000U);
    EXPECT_EQ(bytes(copy.end() - 3, copy.end()), of("def"));
    EXPECT_EQ(files.changed_count(1), 105000U);
}

TEST(EditedFiles, RefusesStepsPastTheEndEmptyStepsAndMainLengthChanges)
{
    edited_files files;
    const bytes base = of("abcd");
    const bytes one = of("X");
    const bytes main_bytes(main_region_size, 7);
    files.begin(0, base.data(), base.size());
    files.begin(region_count, main_bytes.data(), main_bytes.size());
    EXPECT_FALSE(files.replace(0, 5, 0, one.data(), 1)) << "past the end";
    EXPECT_FALSE(files.replace(0, 3, 2, one.data(), 1)) << "a stretch past the end";
    EXPECT_FALSE(files.replace(0, 1, 0, one.data(), 0)) << "nothing to do";
    EXPECT_FALSE(files.replace(1, 0, 0, one.data(), 1)) << "no copy";
    EXPECT_FALSE(files.replace(region_count, 0, 0, one.data(), 1)) << "main.x grown";
    EXPECT_FALSE(files.replace(region_count, 0, 1, one.data(), 0)) << "main.x shrunk";
    EXPECT_EQ(files.undo_count(), 0U);
    EXPECT_TRUE(files.replace(region_count, main_region_size - 1, 1, one.data(), 1)) << "main.x's last byte";
    EXPECT_EQ(files.length(region_count), main_region_size);
    EXPECT_EQ(files.bytes(region_count)[main_region_size - 1], 'X');
    EXPECT_TRUE(files.replace(0, 4, 0, one.data(), 1)) << "appended";
    EXPECT_EQ(copy_of(files, 0), of("abcdX"));
}

TEST(EditedFiles, OneHistoryAcrossFilesAndADropKeepsTheOthers)
{
    edited_files files;
    const bytes a = of("aaaa");
    const bytes b = of("bbbb");
    const bytes x = of("x");
    files.begin(3, a.data(), a.size());
    files.begin(9, b.data(), b.size());
    // A second begin keeps the copy as it is.
    ASSERT_TRUE(files.replace(3, 0, 1, x.data(), 1));
    files.begin(3, b.data(), b.size());
    EXPECT_EQ(copy_of(files, 3), of("xaaa"));
    ASSERT_TRUE(files.replace(9, 4, 0, x.data(), 1));
    ASSERT_TRUE(files.replace(3, 3, 1, x.data(), 0));
    EXPECT_EQ(files.undo_count(), 3U);
    EXPECT_EQ(files.undo()->file, 3U);
    EXPECT_EQ(files.undo()->file, 9U);
    EXPECT_EQ(copy_of(files, 9), b);
    EXPECT_EQ(files.redo_count(), 2U);
    // A new step drops what was undone.
    ASSERT_TRUE(files.replace(3, 1, 1, x.data(), 1));
    EXPECT_EQ(files.redo_count(), 0U);
    EXPECT_EQ(files.redo(), nullptr);
    EXPECT_EQ(copy_of(files, 3), of("xxaa"));
    ASSERT_TRUE(files.replace(9, 0, 4, x.data(), 1));
    ASSERT_NE(files.undo(), nullptr);
    // Dropping 3 takes its steps, done and undone, out of the one history; 9's still work.
    files.drop(3);
    EXPECT_FALSE(files.has(3));
    EXPECT_EQ(files.steps(3), 0U);
    EXPECT_EQ(files.undo_count(), 0U);
    EXPECT_EQ(files.redo_count(), 1U);
    EXPECT_EQ(files.redo()->file, 9U);
    EXPECT_EQ(copy_of(files, 9), of("x"));
    EXPECT_EQ(marks_of(files, 9), "1");
    files.clear();
    EXPECT_FALSE(files.has(9));
    EXPECT_EQ(files.undo(), nullptr);
}

// Random steps, undos and redos against a model that keeps a snapshot of the copy and its marks
// after every step: the copy must always be the snapshot of the steps done.
TEST(EditedFiles, RandomHistoriesMatchSnapshots)
{
    // The same histories on every run, so that a failure shows again.
    std::mt19937 random(20261226); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    for (int round = 0; round < 50; ++round) {
        edited_files files;
        bytes base(1 + random() % 40);
        for (unsigned char& byte : base) {
            byte = static_cast<unsigned char>(random());
        }
        files.begin(5, base.data(), base.size());
        std::vector<std::pair<bytes, std::string>> snapshots{{base, std::string(base.size(), '0')}};
        std::size_t done = 0;
        for (int move = 0; move < 200; ++move) {
            const unsigned kind = random() % 4;
            if (kind == 0 && files.undo() != nullptr) {
                done -= 1;
            } else if (kind == 1 && files.redo() != nullptr) {
                done += 1;
            } else if (kind >= 2) {
                const std::size_t size = files.length(5);
                const std::size_t offset = random() % (size + 1);
                const std::size_t count = random() % (size - offset + 1);
                bytes put(random() % 4);
                for (unsigned char& byte : put) {
                    byte = static_cast<unsigned char>(random());
                }
                if (!files.replace(5, offset, count, put.data(), put.size())) {
                    ASSERT_TRUE(count == 0 && put.empty());
                    continue;
                }
                auto [model, marks] = snapshots[done];
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(offset),
                            model.begin() + static_cast<std::ptrdiff_t>(offset + count));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(offset), put.begin(), put.end());
                marks.replace(offset, count, std::string(put.size(), '1'));
                snapshots.resize(done + 1);
                snapshots.emplace_back(model, marks);
                done += 1;
            }
            ASSERT_EQ(copy_of(files, 5), snapshots[done].first) << "round " << round << " move " << move;
            ASSERT_EQ(marks_of(files, 5), snapshots[done].second) << "round " << round << " move " << move;
            ASSERT_EQ(files.steps(5), done);
            ASSERT_EQ(files.undo_count(), done);
            ASSERT_EQ(files.redo_count(), snapshots.size() - 1 - done);
        }
    }
}

} // namespace

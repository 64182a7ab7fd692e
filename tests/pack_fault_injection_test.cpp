// Fault injection for tovrak-pack: runs it under strace on one image whose file runs past the
// buffer, with one region file changed and an old NEW in place, failing each openat, read,
// write, fsync and close of the run, and its rename, in turn. A failure must never pass for
// success: it must end with exit status 1 and a message that names the file, NEW must keep its
// old bytes and no temporary file may be left. A failed call that loses nothing (closing a file
// that was only read, opening the folder to list it) must give the whole, correct NEW.
//
//   pack_fault_injection_test --tool PATH --strace PATH

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using test_support::bytes;
using test_support::read_file;
using test_support::read_text;
using call = test_support::traced_call;

std::string tool;
std::string strace;

const std::string image_arg = "../in/disk.img";
const std::string new_arg = "../in/new.img";
const std::string temporary_prefix = "../in/.tovrak-pack-";
const bytes old_new = test_support::to_bytes("the old NEW");

// A file 0x140100 bytes long, so that its last 0x100 bytes are copied after the buffer.
// Regions 0 and 2 valid (0x80 bytes each, so 128-byte aligned), region 1 empty, region 3 the
// table's end; zeros from the span's end to 0xD000.
bytes image_file()
{
    bytes image(0x140100);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>((i * 7 + 3) % 251 + 1);
    }
    std::fill(image.begin() + 0x2C00, image.begin() + 0x3000, 0);
    const std::uint32_t entries[] = {0xC800, 0xC880, 0xC880, 0xC900, 0x100};
    for (std::size_t k = 0; k < 5; ++k) {
        for (std::size_t i = 0; i < 4; ++i) {
            image[0x2C00 + 4 * k + i] = static_cast<unsigned char>(entries[k] >> (24 - 8 * i));
        }
    }
    std::fill(image.begin() + 0xC900, image.begin() + 0xD000, 0);
    return image;
}

const bytes changed_region(0x40, 0x5A);

// NEW when the run succeeds: region 0 holds the changed 0x40 bytes, padded with zeros to 0x80,
// and every other byte is the image's.
bytes expected_new()
{
    bytes expected = image_file();
    std::copy(changed_region.begin(), changed_region.end(), expected.begin() + 0xC800);
    std::fill(expected.begin() + 0xC840, expected.begin() + 0xC880, 0);
    return expected;
}

bool is_region_file(const std::string& target)
{
    return target == "main.x" || target == "00.bin" || target == "02.bin";
}

bool is_temporary(const std::string& target)
{
    return target.rfind(temporary_prefix, 0) == 0;
}

// The calls of the run on its own files: the image, main.x, the region files, the folder it
// lists, the temporary file, and the rename. A dynamic loader's or a sanitizer's are left alone.
std::vector<call> own_calls(const std::string& log)
{
    std::vector<call> ours;
    for (const call& c : test_support::parse_trace(log)) {
        if (c.target == image_arg || c.target == "." || is_region_file(c.target) || is_temporary(c.target)) {
            ours.push_back(c);
        }
    }
    return ours;
}

// What a run ends with: its status and message, and whether NEW was written.
struct outcome {
    int status = 0;
    std::string err;
    bool written = true;
};

// The outcome when call c fails.
outcome expected_when_failing(const call& c)
{
    const std::string file = c.name == "rename" || is_temporary(c.target) ? new_arg : c.target;
    if (c.name == "close" && !is_temporary(c.target)) {
        return {}; // only read: closing it loses nothing
    }
    if (c.target == ".") {
        return {}; // the folder is then asked name by name
    }
    if (c.name == "openat" || c.name == "rename") {
        return {1, (is_temporary(c.target) || c.name == "rename" ? "can't create " : "can't open ") + file + "\n",
                false};
    }
    if (c.name == "read") {
        return {1, "can't read " + file + "\n", false};
    }
    return {1, "can't write " + file + "\n", false};
}

class FailedPackCall : public testing::TestWithParam<std::string> {
protected:
    struct run_result {
        int status = 0;
        std::string out;
        std::string err;
        bytes new_bytes;
        std::vector<std::string> in_names;
        std::vector<std::string> work_names;
        std::string trace;
    };

    // Runs tovrak-pack in a fresh directory under strace with the given options.
    run_result run(const std::vector<std::string>& strace_options, bool record)
    {
        test_support::finish_scratch_dir(root_);
        root_ = test_support::make_scratch_dir();
        run_result result;
        if (root_.empty() || mkdir((root_ + "/in").c_str(), 0755) != 0 || mkdir((root_ + "/work").c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot make the scratch directory";
            return result;
        }
        const bytes image = image_file();
        test_support::write_file(root_ + "/in/disk.img", image);
        test_support::write_file(root_ + "/in/new.img", old_new);
        test_support::write_file(root_ + "/work/main.x", bytes(image.begin() + 0x3000, image.begin() + 0xC800));
        test_support::write_file(root_ + "/work/00.bin", changed_region);
        test_support::write_file(root_ + "/work/02.bin", bytes(image.begin() + 0xC880, image.begin() + 0xC900));

        const std::string trace_path = record ? root_ + "/trace" : "/dev/null";
        std::vector<std::string> words = {
            strace, "-o", trace_path, "-s", "0", "-e", "trace=openat,read,write,fsync,close,rename"};
        words.insert(words.end(), strace_options.begin(), strace_options.end());
        words.insert(words.end(), {"--", tool, image_arg, new_arg});
        result.status = test_support::run_command(words, root_ + "/work", root_ + "/stdout", root_ + "/stderr");
        result.out = read_text(root_ + "/stdout");
        result.err = read_text(root_ + "/stderr");
        result.new_bytes = read_file(root_ + "/in/new.img");
        result.in_names = test_support::list_dir(root_ + "/in");
        result.work_names = test_support::list_dir(root_ + "/work");
        if (record) {
            result.trace = read_text(trace_path);
        }
        return result;
    }

    static void check(const outcome& expected, const run_result& actual)
    {
        EXPECT_EQ(actual.status, expected.status);
        EXPECT_EQ(actual.out, "");
        EXPECT_EQ(actual.err, expected.err);
        EXPECT_TRUE(actual.new_bytes == (expected.written ? expected_new() : old_new))
            << (expected.written ? "NEW does not hold the packed image" : "NEW was changed");
        EXPECT_EQ(actual.in_names, (std::vector<std::string>{"disk.img", "new.img"})) << "the files beside NEW";
        EXPECT_EQ(actual.work_names, (std::vector<std::string>{"00.bin", "02.bin", "main.x"}));
    }

    void TearDown() override { test_support::finish_scratch_dir(root_); }

    std::string root_;
};

TEST_P(FailedPackCall, NeverPassesForSuccess)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    const std::string syscall = GetParam();

    const run_result recorded = run({}, true);
    {
        SCOPED_TRACE("the run with no failure");
        ASSERT_NO_FATAL_FAILURE(check(outcome{}, recorded));
    }
    std::vector<call> ours;
    for (const call& c : own_calls(recorded.trace)) {
        if (c.name == syscall) {
            ours.push_back(c);
        }
    }
    // Every call of this kind that the run must make on its files is among those failed.
    const auto made = [&ours](const std::string& target) {
        return std::any_of(ours.begin(), ours.end(), [&](const call& c) {
            return c.target == target || (target == "temporary" && is_temporary(c.target));
        });
    };
    std::vector<std::string> required;
    if (syscall == "openat" || syscall == "read" || syscall == "close") {
        required = {image_arg, "main.x", "00.bin", "02.bin"};
    }
    if (syscall == "openat" || syscall == "write" || syscall == "fsync" || syscall == "close" || syscall == "rename") {
        required.push_back("temporary");
    }
    for (const std::string& target : required) {
        EXPECT_TRUE(made(target)) << "the recorded run makes no " << syscall << " call on " << target << ":\n"
                                  << recorded.trace;
    }
    if (syscall == "read") {
        // The load, and the copy of the bytes past the buffer up to the end of the file.
        EXPECT_GE(std::count_if(ours.begin(), ours.end(), [](const call& c) { return c.target == image_arg; }), 3);
    }

    for (const call& c : ours) {
        SCOPED_TRACE(testing::Message() << "failing " << c);
        check(expected_when_failing(c), run({"-e", test_support::inject_option(c)}, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedPackCall, testing::Values("openat", "read", "write", "fsync", "close", "rename"),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!test_support::read_flags(argc, argv, {{"--tool", &tool}, {"--strace", &strace}})) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

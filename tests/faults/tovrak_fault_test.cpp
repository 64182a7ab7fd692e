// Fault injection: runs the tool under strace on one small image, failing each openat, read,
// write and close of the run in turn, and checks every outcome: exit status, message, listing,
// and which files are left and whole.
//
//   tovrak_fault_test --tool PATH --strace PATH
//
// A first run under strace records the calls and what each one touched: the image, an output
// file or standard output. Calls that touch none of them (a dynamic loader's or a sanitizer's)
// are left alone.

#include "image_builder.h"
#include "image_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::bytes;
using test_support::read_file;
using test_support::read_text;

std::string tool;
std::string strace;

const std::string image_arg = "../in/disk.img";
const std::string stdout_target = "standard output";

// Regions 0 and 2 valid, region 1 empty, region 3 the table's end.
const std::vector<std::uint32_t> entries = {0x100, 0x180, 0x180, 0x200, 0x100};

struct output_file {
    std::string name;
    std::size_t offset;
    std::size_t length;
    bool listed;
};
// In the order the tool writes them.
const std::vector<output_file> outputs = {
    {"main.x", image_format::main_offset, image_format::main_size, false},
    {"00.bin", 0x100, 0x80, true},
    {"02.bin", 0x180, 0x80, true},
};

bytes image_file()
{
    bytes image = image_builder::patterned(0x4000);
    image_builder::set_table(image, entries);
    return image;
}

bytes contents(const output_file& f)
{
    bytes loaded = image_file();
    loaded.resize(image_format::buffer_size);
    const auto begin = loaded.begin() + static_cast<std::ptrdiff_t>(f.offset);
    return bytes(begin, begin + static_cast<std::ptrdiff_t>(f.length));
}

using call = test_support::traced_call;

// The calls of the recorded run on the image, an output file or standard output; calls on
// anything else, a dynamic loader's or a sanitizer's, are left alone.
std::vector<call> own_calls(const std::string& log)
{
    std::vector<call> ours;
    for (const call& c : test_support::parse_trace(log)) {
        const bool own =
            c.target == image_arg || c.target == stdout_target ||
            std::any_of(outputs.begin(), outputs.end(), [&](const output_file& f) { return f.name == c.target; });
        if (own) {
            ours.push_back(c);
        }
    }
    return ours;
}

// What a run should end with, and what it did end with.
struct outcome {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::string> whole;       // output files holding all their bytes
    std::optional<std::string> truncated; // an output file that may hold only the start of its bytes
};

std::string listing_through(std::size_t last)
{
    std::string listing;
    for (std::size_t i = 0; i <= last && i < outputs.size(); ++i) {
        if (outputs[i].listed) {
            listing += outputs[i].name + "\n";
        }
    }
    return listing;
}

std::vector<std::string> names_before(std::size_t end)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < end; ++i) {
        names.push_back(outputs[i].name);
    }
    return names;
}

// What a run with no failure leaves: every file whole and listed.
outcome full_run()
{
    return {0, listing_through(outputs.size()), "", names_before(outputs.size()), std::nullopt};
}

// The outcome the README promises when call c fails.
outcome expected_when_failing(const call& c)
{
    if (c.target == image_arg) {
        if (c.name == "openat") {
            return {1, "", "can't open " + image_arg + "\n", {}, std::nullopt};
        }
        if (c.name == "read") {
            return {1, "", "can't read " + image_arg + "\n", {}, std::nullopt};
        }
        return full_run(); // the image has been read whole; closing it cannot lose anything
    }
    if (c.target == stdout_target) {
        // Every file has been written; the listing is lost, or kept if only the close failed.
        const outcome full = full_run();
        return {1, c.name == "close" ? full.out : "", "can't write standard output\n", full.whole, std::nullopt};
    }
    const auto failed =
        std::find_if(outputs.begin(), outputs.end(), [&](const output_file& f) { return f.name == c.target; });
    const auto index = static_cast<std::size_t>(failed - outputs.begin());
    if (c.name == "openat") {
        return {1, listing_through(index), "can't create " + c.target + "\n", names_before(index), std::nullopt};
    }
    return {1, listing_through(index), "can't write " + c.target + "\n", names_before(index), c.target};
}

// The calls of each kind that the tool must make on its own files, so that none goes untested.
std::vector<std::string> required_targets(const std::string& syscall)
{
    std::vector<std::string> targets;
    if (syscall != "write") {
        targets.push_back(image_arg);
    }
    if (syscall != "read") {
        const std::vector<std::string> files = names_before(outputs.size());
        targets.insert(targets.end(), files.begin(), files.end());
    }
    if (syscall == "write" || syscall == "close") {
        targets.push_back(stdout_target);
    }
    return targets;
}

class FailedCall : public testing::TestWithParam<std::string> {
protected:
    struct run_result {
        outcome got;
        std::vector<std::string> names; // what the work directory holds afterwards
        std::string trace;
    };

    // Runs the tool on the image in a fresh directory under strace with the given options, and
    // returns what it did; with record set, strace's log of the run too.
    run_result run(const std::vector<std::string>& strace_options, bool record)
    {
        test_support::finish_scratch_dir(root_);
        root_ = test_support::make_scratch_dir();
        run_result result;
        if (root_.empty() || mkdir((root_ + "/in").c_str(), 0755) != 0 || mkdir((root_ + "/work").c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot make the scratch directory";
            return result;
        }
        test_support::write_file(root_ + "/in/disk.img", image_file());

        const std::string trace_path = record ? root_ + "/trace" : "/dev/null";
        std::vector<std::string> words = {strace, "-o", trace_path, "-s", "0", "-e", "trace=openat,read,write,close"};
        words.insert(words.end(), strace_options.begin(), strace_options.end());
        words.insert(words.end(), {"--", tool, image_arg});
        result.got.status = test_support::run_command(words, root_ + "/work", root_ + "/stdout", root_ + "/stderr");
        result.got.out = read_text(root_ + "/stdout");
        result.got.err = read_text(root_ + "/stderr");
        result.names = test_support::list_dir(root_ + "/work");
        for (const output_file& f : outputs) {
            if (read_file(root_ + "/work/" + f.name) == contents(f)) {
                result.got.whole.push_back(f.name);
            }
        }
        if (record) {
            result.trace = read_text(trace_path);
        }
        return result;
    }

    // Checks that a run ended as expected: status, streams, and exactly the files promised.
    void check(const outcome& expected, const run_result& actual)
    {
        EXPECT_EQ(actual.got.status, expected.status);
        EXPECT_EQ(actual.got.out, expected.out);
        EXPECT_EQ(actual.got.err, expected.err);
        std::vector<std::string> expected_names = expected.whole;
        std::vector<std::string> expected_whole = expected.whole;
        if (expected.truncated) {
            expected_names.push_back(*expected.truncated);
            const output_file& f = *std::find_if(outputs.begin(), outputs.end(),
                                                 [&](const output_file& o) { return o.name == *expected.truncated; });
            const bytes written = read_file(root_ + "/work/" + f.name);
            const bytes all = contents(f);
            EXPECT_TRUE(written.size() <= all.size() && std::equal(written.begin(), written.end(), all.begin()))
                << f.name << " holds bytes that are not the start of its region";
            if (written == all) {
                expected_whole.push_back(f.name);
            }
        }
        std::sort(expected_names.begin(), expected_names.end());
        std::sort(expected_whole.begin(), expected_whole.end());
        std::vector<std::string> actual_whole = actual.got.whole;
        std::sort(actual_whole.begin(), actual_whole.end());
        EXPECT_EQ(actual.names, expected_names) << "the files left in the directory";
        EXPECT_EQ(actual_whole, expected_whole) << "the files holding all their bytes";
    }

    void TearDown() override { test_support::finish_scratch_dir(root_); }

    std::string root_;
};

TEST_P(FailedCall, IsReportedAsPromised)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    const std::string syscall = GetParam();

    // The run with nothing failed, which also records the calls to fail.
    const run_result recorded = run({}, true);
    {
        SCOPED_TRACE("the run with no failure");
        ASSERT_NO_FATAL_FAILURE(check(full_run(), recorded));
    }
    std::vector<call> ours;
    for (const call& c : own_calls(recorded.trace)) {
        if (c.name == syscall) {
            ours.push_back(c);
        }
    }
    for (const std::string& target : required_targets(syscall)) {
        EXPECT_TRUE(std::any_of(ours.begin(), ours.end(), [&](const call& c) { return c.target == target; }))
            << "the recorded run makes no " << syscall << " call on " << target << ":\n"
            << recorded.trace;
    }

    for (const call& c : ours) {
        SCOPED_TRACE(testing::Message() << "failing " << c);
        check(expected_when_failing(c), run({"-e", test_support::inject_option(c)}, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedCall, testing::Values("openat", "read", "write", "close"),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

} // namespace

int main(int argc, char** argv)
{
    return test_support::fault_injection_main(argc, argv, &tool, &strace);
}

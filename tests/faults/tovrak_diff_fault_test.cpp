// Fault injection for tovrak-diff: runs it under strace on two images with tails past the buffer
// longer than one block, so that each is read four times, and fails each openat, read, write
// and close of the run on either image or on standard output in turn. A failure of an image's
// opening or of any of its reads, or of the comparison's write or of standard output's close,
// must end with exit status 2, its message and nothing on standard output but what was
// written; closing an image, which was only read, loses nothing.
//
//   tovrak_diff_fault_test --tool PATH --strace PATH

#include "image_builder.h"
#include "image_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using call = test_support::traced_call;

std::string tool;
std::string strace;

const std::string old_arg = "../in/old.img";
const std::string new_arg = "../in/new.img";

class FailedDiffCall : public test_support::scratch_case<std::string> {
protected:
    void SetUp() override
    {
        scratch_case::SetUp();
        test_support::bytes image = image_builder::patterned(image_format::buffer_size + std::size_t{300} * 1024);
        image_builder::set_table(image, {0xC800, 0xD000, 0x0});
        test_support::write_file(root_ + "/in/old.img", image);
        image[image_format::buffer_size + std::size_t{280} * 1024] ^= 0xFFU;
        test_support::write_file(root_ + "/in/new.img", image);
    }

    // Runs tovrak-diff under strace with the given options; returns its status.
    int run(const std::vector<std::string>& options, const std::string& trace)
    {
        std::vector<std::string> words = {strace, "-o", trace, "-s", "0", "-e", "trace=openat,read,write,close"};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {"--", tool, old_arg, new_arg});
        return test_support::run_command(words, root_ + "/work", root_ + "/stdout", root_ + "/stderr");
    }
};

TEST_P(FailedDiffCall, IsReportedAndNeverPassesForSuccess)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    ASSERT_EQ(run({}, root_ + "/trace"), 1);
    const std::string text = test_support::read_text(root_ + "/stdout");
    ASSERT_NE(text.find("\ntail changed: "), std::string::npos) << text;

    std::vector<call> ours;
    for (const call& c : test_support::parse_trace(test_support::read_text(root_ + "/trace"))) {
        if (c.name == GetParam() && (c.target == old_arg || c.target == new_arg || c.target == "standard output")) {
            ours.push_back(c);
        }
    }
    // Each image is opened, read four times (the buffer, a whole block of the tail, the rest of
    // it, and the read that finds its end) and closed; the text is written once, and standard
    // output closed.
    const auto made = [&ours](const std::string& target) {
        return std::count_if(ours.begin(), ours.end(), [&target](const call& c) { return c.target == target; });
    };
    const std::string param = GetParam();
    for (const std::string& image : {old_arg, new_arg}) {
        EXPECT_EQ(made(image), param == "read" ? 4 : param == "write" ? 0 : 1) << "calls on " << image;
    }
    EXPECT_EQ(made("standard output"), param == "write" || param == "close" ? 1 : 0) << "calls on standard output";
    for (const call& c : ours) {
        SCOPED_TRACE(testing::Message() << "failing " << c);
        const int status = run({"-e", test_support::inject_option(c)}, "/dev/null");
        const std::string err = test_support::read_text(root_ + "/stderr");
        if (c.name == "close" && c.target != "standard output") {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(err, "");
            EXPECT_EQ(test_support::read_text(root_ + "/stdout"), text);
            continue;
        }
        EXPECT_EQ(status, 2) << "trouble is status 2, never 0 or 1";
        if (c.target != "standard output") {
            EXPECT_EQ(err, (c.name == "openat" ? "can't open " : "can't read ") + c.target + "\n");
            EXPECT_EQ(test_support::read_text(root_ + "/stdout"), "") << "a comparison of images not read";
        } else {
            EXPECT_EQ(err, "can't write standard output\n");
        }
        EXPECT_EQ(test_support::list_dir(root_ + "/work"), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedDiffCall, testing::Values("openat", "read", "write", "close"),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

} // namespace

int main(int argc, char** argv)
{
    return test_support::fault_injection_main(argc, argv, &tool, &strace);
}

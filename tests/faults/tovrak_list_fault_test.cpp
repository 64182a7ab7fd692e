// Fault injection for tovrak-list: runs it under strace on an image longer than the buffer, so
// that it reads one byte past it, and fails each openat, read, write and close of the run on
// the image or standard output in turn. A failure of the image's opening or of any of its reads,
// or of the listing's write or of standard output's close, must end with exit status 1 and its
// message; closing the image, which was only read, loses nothing.
//
//   tovrak_list_fault_test --tool PATH --strace PATH

#include "image_builder.h"
#include "image_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using call = test_support::traced_call;

std::string tool;
std::string strace;

const std::string image_arg = "../in/disk.img";

class FailedListCall : public test_support::scratch_case<std::string> {
protected:
    void SetUp() override
    {
        scratch_case::SetUp();
        test_support::bytes image = image_builder::patterned(image_format::buffer_size + 0x10);
        image_builder::set_table(image, {0xC800, 0xD000, 0x0});
        test_support::write_file(root_ + "/in/disk.img", image);
    }

    // Runs tovrak-list under strace with the given options; returns its status.
    int run(const std::vector<std::string>& options, const std::string& trace)
    {
        std::vector<std::string> words = {strace, "-o", trace, "-s", "0", "-e", "trace=openat,read,write,close"};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {"--", tool, image_arg});
        return test_support::run_command(words, root_ + "/work", root_ + "/stdout", root_ + "/stderr");
    }
};

TEST_P(FailedListCall, IsReportedAndNeverPassesForSuccess)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    ASSERT_EQ(run({}, root_ + "/trace"), 0);
    const std::string listing = test_support::read_text(root_ + "/stdout");
    ASSERT_EQ(listing.rfind("image: " + image_arg + ", more than 1310720 bytes\n", 0), 0U) << listing;

    std::vector<call> ours;
    for (const call& c : test_support::parse_trace(test_support::read_text(root_ + "/trace"))) {
        if (c.name == GetParam() && (c.target == image_arg || c.target == "standard output")) {
            ours.push_back(c);
        }
    }
    // The calls that the run must make: the image's opening, its two reads (the load, and the
    // byte past the buffer) and its close; the listing's write, and standard output's close.
    const auto made = [&ours](const std::string& target) {
        return std::count_if(ours.begin(), ours.end(), [&target](const call& c) { return c.target == target; });
    };
    const std::string param = GetParam();
    EXPECT_EQ(made(image_arg), param == "read" ? 2 : param == "write" ? 0 : 1) << "calls on the image";
    EXPECT_EQ(made("standard output"), param == "write" || param == "close" ? 1 : 0) << "calls on standard output";
    for (const call& c : ours) {
        SCOPED_TRACE(testing::Message() << "failing " << c);
        const int status = run({"-e", test_support::inject_option(c)}, "/dev/null");
        const std::string err = test_support::read_text(root_ + "/stderr");
        if (c.name == "close" && c.target == image_arg) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(err, "");
            EXPECT_EQ(test_support::read_text(root_ + "/stdout"), listing);
            continue;
        }
        EXPECT_EQ(status, 1);
        if (c.target == image_arg) {
            EXPECT_EQ(err, (c.name == "openat" ? "can't open " : "can't read ") + image_arg + "\n");
            EXPECT_EQ(test_support::read_text(root_ + "/stdout"), "") << "a listing of an image not read";
        } else {
            EXPECT_EQ(err, "can't write standard output\n");
        }
        EXPECT_EQ(test_support::list_dir(root_ + "/work"), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedListCall, testing::Values("openat", "read", "write", "close"),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

} // namespace

int main(int argc, char** argv)
{
    return test_support::fault_injection_main(argc, argv, &tool, &strace);
}

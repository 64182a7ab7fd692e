// Fault injection for tovrak-patch: runs it under strace on an image whose file runs past the
// buffer, with a patch of each kind (a whole image's BPS patch that reads the tail, an IPS patch
// and a patch by parts) and an old NEW in place, failing each openat, read, write, fsync and
// close of the run, its renameat, and the calls that read and write at offsets and copy the
// tail, in turn. A failure must never pass for success: a run that succeeds must have written
// the whole, right NEW; one that fails must end with exit status 1 and a message that names a
// file of the run, NEW must keep its old bytes, and no temporary file may be left. A failed call
// on the new file's bytes must always fail the run.
//
// Then the same run is interrupted by each signal that ends a run from outside while it writes
// NEW: the temporary file must go and NEW keep its old bytes, and the run end by that signal.
//
//   tovrak_patch_fault_test --tool PATH --strace PATH

#include "bps_reader.h"
#include "test_support.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test_support::bytes;
using test_support::read_text;
using call = test_support::traced_call;

std::string tool;
std::string strace;

const std::string image_arg = "../in/disk.img";
const std::string patch_arg = "../in/change.patch";
const std::string new_arg = "../in/new.img";
const std::string temporary_prefix = ".tovrak-pack-";
const std::string new_folder = "../in/";
const std::string old_new = "the old NEW";

// The image of the runs, as tovrak-pack's fault injection has it: regions 0 and 2 of 0x80 bytes,
// and 0x100 bytes past the buffer.
std::string image_file()
{
    const bytes image = test_support::fault_image();
    return std::string(image.begin(), image.end());
}

const std::string changed_region(0x80, 'Z');

// NEW when the run succeeds: region 0 holds the changed bytes; for the BPS patch, the tail's
// last byte changed too.
std::string expected_new(bool tail_changed)
{
    std::string expected = image_file();
    expected.replace(0xC800, changed_region.size(), changed_region);
    if (tail_changed) {
        expected.back() = 'T';
    }
    return expected;
}

enum class kind { bps, ips, parts };

// The patch of each kind that makes expected_new of the image.
std::string patch_of(kind k)
{
    const std::string image = image_file();
    switch (k) {
    case kind::bps: {
        const std::string target = expected_new(true);
        const std::string actions = test_bps::action(0, 0xC800) + test_bps::action(1, 0x80) + changed_region +
                                    test_bps::action(0, image.size() - 0xC881) + test_bps::action(1, 1) + "T";
        return test_bps::patch(image.size(), target.size(), "", actions, test_bps::crc_of(image),
                               test_bps::crc_of(target));
    }
    case kind::ips:
        return "PATCH" + std::string("\x00\xc8\x00\x00\x80", 5) + changed_region + "EOF";
    case kind::parts: {
        const std::string region = image.substr(0xC800, 0x80);
        const std::string member = test_bps::patch(0x80, 0x80, "", test_bps::action(1, 0x80) + changed_region,
                                                   test_bps::crc_of(region), test_bps::crc_of(changed_region));
        return zip_builder::archive({{"00.bin.bps", member}});
    }
    }
    return std::string();
}

bool is_temporary(const std::string& target)
{
    return target.rfind(temporary_prefix, 0) == 0;
}

// The calls of the run on its own files; a dynamic loader's or a sanitizer's are left alone.
std::vector<call> own_calls(const std::string& log)
{
    std::vector<call> ours;
    for (const call& c : test_support::parse_trace(log)) {
        if (c.target == image_arg || c.target == patch_arg || is_temporary(c.target) || c.target == new_folder) {
            ours.push_back(c);
        }
    }
    return ours;
}

struct run_result {
    int status = 0;
    int signal_number = 0;
    std::string out;
    std::string err;
    std::string new_bytes;
    std::vector<std::string> in_names;
    std::string trace;
};

class PatchRun : public testing::Test {
protected:
    static constexpr const char* traced_calls =
        "trace=openat,read,write,fsync,close,renameat,lseek,copy_file_range,pread64,pwrite64,ftruncate";

    pid_t start(kind k, std::vector<std::string> strace_options, bool record)
    {
        test_support::finish_scratch_dir(root_);
        root_ = test_support::make_scratch_dir();
        if (root_.empty() || mkdir((root_ + "/in").c_str(), 0755) != 0 || mkdir((root_ + "/work").c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot make the scratch directory";
            return -1;
        }
        test_support::write_file(root_ + "/in/disk.img", test_support::to_bytes(image_file()));
        test_support::write_file(root_ + "/in/change.patch", test_support::to_bytes(patch_of(k)));
        test_support::write_file(root_ + "/in/new.img", test_support::to_bytes(old_new));
        std::vector<std::string> words = {strace, "-o",        record ? root_ + "/trace" : "/dev/null", "-s", "0",
                                          "-e",   traced_calls};
        words.insert(words.end(), strace_options.begin(), strace_options.end());
        words.insert(words.end(), {"--", tool, image_arg, patch_arg, new_arg});
        return test_support::start_command(words, root_ + "/work", root_ + "/stdout", root_ + "/stderr");
    }

    run_result finish(pid_t pid, bool record)
    {
        run_result result;
        result.status = test_support::wait_for_exit(pid, &result.signal_number);
        result.out = read_text(root_ + "/stdout");
        result.err = read_text(root_ + "/stderr");
        result.new_bytes = read_text(root_ + "/in/new.img");
        result.in_names = test_support::list_dir(root_ + "/in");
        if (record) {
            result.trace = read_text(root_ + "/trace");
        }
        return result;
    }

    run_result run(kind k, std::vector<std::string> strace_options, bool record)
    {
        return finish(start(k, std::move(strace_options), record), record);
    }

    void TearDown() override { test_support::finish_scratch_dir(root_); }

    std::string root_;
};

struct failed_call_case {
    // Read through GetParam(), which cppcheck does not follow.
    // cppcheck-suppress unusedStructMember
    kind patch;
    // cppcheck-suppress unusedStructMember
    std::string syscall;
};

std::ostream& operator<<(std::ostream& os, const failed_call_case& c)
{
    const char* const kinds[] = {"bps", "ips", "parts"};
    return os << kinds[static_cast<int>(c.patch)] << " " << c.syscall;
}

class FailedPatchCall : public PatchRun, public testing::WithParamInterface<failed_call_case> {};

TEST_P(FailedPatchCall, NeverPassesForSuccess)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    const failed_call_case& p = GetParam();
    const std::string expected = expected_new(p.patch == kind::bps);
    const run_result recorded = run(p.patch, {}, true);
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    ASSERT_TRUE(recorded.new_bytes == expected) << "NEW is not the patched image";

    const std::vector<std::string> messages = {
        "can't open " + image_arg + "\n", "can't read " + image_arg + "\n", "can't open " + patch_arg + "\n",
        "can't read " + patch_arg + "\n", "can't create " + new_arg + "\n", "can't write " + new_arg + "\n",
    };
    int failed = 0;
    for (const call& c : own_calls(recorded.trace)) {
        if (c.name != p.syscall) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "failing " << c);
        ++failed;
        const run_result result = run(p.patch, {"-e", test_support::inject_option(c)}, false);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.in_names, (std::vector<std::string>{"change.patch", "disk.img", "new.img"}))
            << "the files beside NEW";
        // The new file's bytes, its flush and its rename must all be done, and the inputs read.
        const bool must_fail = (is_temporary(c.target) || c.name == "renameat" || c.name == "read" ||
                                c.name == "pread64" || (c.name == "openat" && c.target != new_folder)) &&
                               !(c.name == "close" && !is_temporary(c.target));
        if (result.status == 0 && !must_fail) {
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(result.new_bytes == expected) << "NEW is not the patched image";
            continue;
        }
        if (c.target == new_folder && c.name == "fsync") {
            // NEW is in place by then; only its surviving a power loss is in doubt.
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "can't write " + new_arg + "\n");
            EXPECT_TRUE(result.new_bytes == expected);
            continue;
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(std::find(messages.begin(), messages.end(), result.err), messages.end()) << result.err;
        EXPECT_EQ(result.new_bytes, old_new) << "NEW was changed";
    }
    EXPECT_GT(failed, 0) << "the recorded run makes no " << p.syscall << " call:\n" << recorded.trace;
}

std::vector<failed_call_case> failed_calls()
{
    std::vector<failed_call_case> all;
    for (const kind k : {kind::bps, kind::ips, kind::parts}) {
        for (const char* name : {"openat", "read", "write", "fsync", "close", "renameat", "pread64"}) {
            all.push_back({k, name});
        }
    }
    // What only some kinds call: a BPS patch's hole past the head, the records of an IPS patch
    // written at their offsets, and the tail that IPS and the pack copy by the system's own copy.
    all.push_back({kind::bps, "ftruncate"});
    all.push_back({kind::ips, "pwrite64"});
    all.push_back({kind::ips, "copy_file_range"});
    all.push_back({kind::parts, "copy_file_range"});
    return all;
}

std::string failed_call_name(const testing::TestParamInfo<failed_call_case>& param)
{
    const char* const kinds[] = {"bps", "ips", "parts"};
    return std::string(kinds[static_cast<int>(param.param.patch)]) + "_" + param.param.syscall;
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedPatchCall, testing::ValuesIn(failed_calls()), failed_call_name);

class InterruptedPatch : public PatchRun, public testing::WithParamInterface<int> {};

TEST_P(InterruptedPatch, RemovesTheTemporaryFileAndEndsAsTheSignalWould)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    const int signal_number = GetParam();
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    core.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
    // The run stops after its first write of NEW's bytes, and gets the signal when it goes on.
    int nth = 0;
    for (const call& c : own_calls(run(kind::bps, {}, true).trace)) {
        if (nth == 0 && c.name == "write" && is_temporary(c.target)) {
            nth = c.nth;
        }
    }
    ASSERT_GT(nth, 0);
    const pid_t pid = start(kind::bps, {"-e", "inject=write:signal=SIGSTOP:when=" + std::to_string(nth)}, true);
    ASSERT_GT(pid, 0);
    pid_t child = -1;
    for (int waited_ms = 0; waited_ms < 60000 && child < 0; waited_ms += 2) {
        if (read_text(root_ + "/trace").find("--- stopped by SIGSTOP ---") != std::string::npos) {
            child = test_support::traced_child(pid);
        }
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    ASSERT_GT(child, 0) << "the run was not stopped within a minute";
    EXPECT_TRUE(test_support::has_temporary_file(root_ + "/in")) << "no temporary file beside NEW";
    EXPECT_EQ(kill(child, signal_number), 0);
    EXPECT_EQ(kill(child, SIGCONT), 0);
    const run_result result = finish(pid, false);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.signal_number, signal_number) << strsignal(result.signal_number);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.new_bytes, old_new) << "NEW was changed";
    EXPECT_EQ(result.in_names, (std::vector<std::string>{"change.patch", "disk.img", "new.img"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPatch, testing::Values(SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

} // namespace

int main(int argc, char** argv)
{
    return test_support::fault_injection_main(argc, argv, &tool, &strace);
}

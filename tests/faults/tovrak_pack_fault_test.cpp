// Fault injection for tovrak-pack: runs it under strace on one image whose file runs past the
// buffer, with one region file changed and an old NEW in place, failing each openat, read,
// write, fsync and close of the run, its renameat, and the calls that copy the bytes past the
// buffer (with and without the system's own copy), in turn. A failure must never pass for
// success: it must end with exit status 1 and a message that names the file, NEW must keep its
// old bytes and no temporary file may be left. A failed call that loses nothing (closing a file
// that was only read, opening the folder to list it) must give the whole, correct NEW. Once NEW
// is in place, a failure to flush its folder must be reported as a failure to write NEW.
//
// Then the same run is interrupted by each signal that ends a run from outside while it writes
// NEW: the temporary file must go and NEW keep its old bytes, and the run end by that signal.
// And a folder that cannot be listed must still give away a file of a region the image lacks.
//
//   tovrak_pack_fault_test --tool PATH --strace PATH

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ios>
#include <string>
#include <utility>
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
// The temporary file is made, renamed and removed by its name in NEW's folder, opened once.
const std::string temporary_prefix = ".tovrak-pack-";
const std::string new_folder = "../in/";
const bytes old_new = test_support::to_bytes("the old NEW");

const bytes changed_region(0x40, 0x5A);

// NEW when the run succeeds: region 0 holds the changed 0x40 bytes, padded with zeros to 0x80,
// and every other byte is the image's.
bytes expected_new()
{
    bytes expected = test_support::fault_image();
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
// lists, the temporary file, the rename, and NEW's folder, which it flushes. A dynamic loader's
// or a sanitizer's are left alone.
std::vector<call> own_calls(const std::string& log)
{
    std::vector<call> ours;
    for (const call& c : test_support::parse_trace(log)) {
        if (c.target == image_arg || c.target == "." || is_region_file(c.target) || is_temporary(c.target) ||
            c.target == new_folder) {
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
    const std::string file = c.name == "renameat" || is_temporary(c.target) ? new_arg : c.target;
    if (c.name == "close" && !is_temporary(c.target)) {
        return {}; // only read: closing it loses nothing
    }
    if (c.target == ".") {
        return {}; // the folder is then asked name by name
    }
    if (c.target == new_folder && c.name == "openat") {
        // A folder that may not be read (EACCES) is opened again for its names alone, and NEW
        // written in it all the same, but for the flush of the folder.
        return {};
    }
    if (c.name == "lseek" || c.name == "copy_file_range") {
        return {}; // the bytes are then read and written through the buffer, every one of them
    }
    if (c.target == new_folder) {
        // NEW is in place by then; only its surviving a power loss is in doubt.
        return {1, "can't write " + new_arg + "\n", true};
    }
    if (c.name == "openat" || c.name == "renameat") {
        return {1, (is_temporary(c.target) || c.name == "renameat" ? "can't create " : "can't open ") + file + "\n",
                false};
    }
    if (c.name == "read" || c.name == "pread64") {
        return {1, "can't read " + file + "\n", false};
    }
    return {1, "can't write " + file + "\n", false};
}

// Whether the process holds the file at path open.
bool holds_open(pid_t pid, const std::string& path)
{
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path);
    std::error_code error;
    for (std::filesystem::directory_iterator fd("/proc/" + std::to_string(pid) + "/fd", error);
         !error && fd != std::filesystem::directory_iterator(); fd.increment(error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd->path(), unreadable) == wanted) {
            return true;
        }
    }
    return false;
}

// A run of tovrak-pack under strace in a fresh directory, on the image above.
class PackRun : public testing::Test {
protected:
    struct run_result {
        int status = 0;
        int signal_number = 0; // that ended the run, if one did
        std::string out;
        std::string err;
        bytes new_bytes;
        std::vector<std::string> in_names;
        std::vector<std::string> work_names;
        std::string trace;
    };

    // Expects what a run that succeeded leaves: NEW holding the packed image, and no other file
    // beside it but the image.
    static void expect_packed(const run_result& result)
    {
        EXPECT_TRUE(result.new_bytes == expected_new()) << "NEW does not hold the packed image";
        EXPECT_EQ(result.in_names, (std::vector<std::string>{"disk.img", "new.img"})) << "the files beside NEW";
    }

    // Makes the directory and its files afresh, and starts tovrak-pack in it under strace with
    // the given options, recording its calls in root_/trace or not; through the words of
    // launcher first, when there are any, which must exec the rest. Returns the process id of
    // strace (or of the launcher that became strace).
    // The calls that the runs trace, and that a case may fail.
    static constexpr const char* traced_calls =
        "trace=openat,read,write,fsync,close,renameat,lseek,copy_file_range,pread64,pwrite64,ftruncate";

    pid_t start(std::vector<std::string> strace_options, bool record, const std::vector<std::string>& launcher = {})
    {
        test_support::finish_scratch_dir(root_);
        root_ = test_support::make_scratch_dir();
        if (root_.empty() || mkdir((root_ + "/in").c_str(), 0755) != 0 || mkdir((root_ + "/work").c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot make the scratch directory";
            return -1;
        }
        const bytes image = test_support::fault_image();
        test_support::write_file(root_ + "/in/disk.img", image);
        test_support::write_file(root_ + "/in/new.img", old_new);
        test_support::write_file(root_ + "/work/main.x", bytes(image.begin() + 0x3000, image.begin() + 0xC800));
        test_support::write_file(root_ + "/work/00.bin", changed_region);
        test_support::write_file(root_ + "/work/02.bin", bytes(image.begin() + 0xC880, image.begin() + 0xC900));
        if (region_0_size > 0 && truncate((root_ + "/work/00.bin").c_str(), static_cast<off_t>(region_0_size)) != 0) {
            ADD_FAILURE() << "cannot make 00.bin " << region_0_size << " bytes long";
        }

        std::vector<std::string> words = launcher;
        words.insert(words.end(),
                     {strace, "-o", record ? root_ + "/trace" : "/dev/null", "-s", "0", "-e", traced_calls});
        if (without_system_copy) {
            // As on a system that tells no holes from data and has no copy of its own.
            strace_options.insert(strace_options.end(),
                                  {"-e", "inject=lseek:error=EINVAL", "-e", "inject=copy_file_range:error=EXDEV"});
        }
        words.insert(words.end(), strace_options.begin(), strace_options.end());
        words.insert(words.end(), {"--", tool, image_arg, new_arg});
        return test_support::start_command(words, root_ + "/work", root_ + "/stdout", root_ + "/stderr");
    }

    // Waits for the run that start began and gathers what it left.
    run_result finish(pid_t pid, bool record)
    {
        run_result result;
        result.status = test_support::wait_for_exit(pid, &result.signal_number);
        result.out = read_text(root_ + "/stdout");
        result.err = read_text(root_ + "/stderr");
        // A FIFO would never give an end to read to.
        struct stat info {};
        if (lstat((root_ + "/in/new.img").c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            result.new_bytes = read_file(root_ + "/in/new.img");
        }
        result.in_names = test_support::list_dir(root_ + "/in");
        result.work_names = test_support::list_dir(root_ + "/work");
        if (record) {
            result.trace = read_text(root_ + "/trace");
        }
        return result;
    }

    run_result run(std::vector<std::string> strace_options, bool record)
    {
        return finish(start(std::move(strace_options), record), record);
    }

    void TearDown() override { test_support::finish_scratch_dir(root_); }

    // Starts a run as start does, which strace stops at the nth call named name, as a terminal's
    // stop would, and waits until it has stopped: for a minute at most, as strace tells it in
    // root_/trace. With before set the stop comes before the call is made: the call gives EINTR,
    // and the program makes it again once it goes on. Returns the process that strace traces,
    // stopped, or -1 (with strace's pid in *strace_pid either way).
    pid_t start_stopped(const std::string& name, int nth, bool before, pid_t* strace_pid,
                        const std::vector<std::string>& launcher = {})
    {
        const std::string inject =
            "inject=" + name + ":signal=SIGSTOP" + (before ? ":error=EINTR" : "") + ":when=" + std::to_string(nth);
        *strace_pid = start({"-e", inject}, true, launcher);
        if (*strace_pid < 0) {
            return -1;
        }
        for (int waited_ms = 0; waited_ms < 60000; waited_ms += 2) {
            if (read_text(root_ + "/trace").find("--- stopped by SIGSTOP ---") != std::string::npos) {
                return test_support::traced_child(*strace_pid);
            }
            int status = 0;
            if (waitpid(*strace_pid, &status, WNOHANG) != 0) {
                ADD_FAILURE() << "the run ended before it stopped:\n" << read_text(root_ + "/trace");
                *strace_pid = -1;
                return -1;
            }
            const timespec pause{0, 2000000};
            nanosleep(&pause, nullptr);
        }
        ADD_FAILURE() << "the run was not stopped at " << name << " within a minute";
        return -1;
    }

    // The nth call named name that the recorded run made on a file whose name has the prefix.
    static int nth_call(const run_result& recorded, const std::string& name, const std::string& prefix)
    {
        for (const call& c : own_calls(recorded.trace)) {
            if (c.name == name && c.target.rfind(prefix, 0) == 0) {
                return c.nth;
            }
        }
        ADD_FAILURE() << "the recorded run makes no " << name << " call on " << prefix << "...:\n" << recorded.trace;
        return 0;
    }

    std::string root_;
    std::uint64_t region_0_size = 0;  // when set, 00.bin is made this long, sparse
    bool without_system_copy = false; // when set, the tail must go through the buffer
};

// A call to fail in turn, in a run where the system copies the tail itself or in one where it
// seems to have no such copy, and the bytes go through the buffer.
struct failed_call_case {
    // Read through GetParam(), which cppcheck does not follow.
    // cppcheck-suppress unusedStructMember
    std::string syscall;
    bool without_system_copy = false;
};

class FailedPackCall : public PackRun, public testing::WithParamInterface<failed_call_case> {
protected:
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
};

TEST_P(FailedPackCall, NeverPassesForSuccess)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    const std::string syscall = GetParam().syscall;
    without_system_copy = GetParam().without_system_copy;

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
    if (syscall == "pread64" || syscall == "lseek" || syscall == "copy_file_range") {
        required = {image_arg}; // the bytes past the buffer
    }
    if (syscall == "openat" || syscall == "write" || syscall == "fsync" || syscall == "close" ||
        syscall == "renameat" || syscall == "pwrite64" || syscall == "ftruncate") {
        required.push_back("temporary");
    }
    if (syscall == "openat" || syscall == "fsync") {
        required.push_back(new_folder);
    }
    for (const std::string& target : required) {
        EXPECT_TRUE(made(target)) << "the recorded run makes no " << syscall << " call on " << target << ":\n"
                                  << recorded.trace;
    }

    for (const call& c : ours) {
        SCOPED_TRACE(testing::Message() << "failing " << c);
        check(expected_when_failing(c), run({"-e", test_support::inject_option(c)}, false));
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedPackCall,
                         testing::Values(failed_call_case{"openat"}, failed_call_case{"read"},
                                         failed_call_case{"write"}, failed_call_case{"fsync"},
                                         failed_call_case{"close"}, failed_call_case{"renameat"},
                                         failed_call_case{"lseek"}, failed_call_case{"copy_file_range"},
                                         failed_call_case{"ftruncate"}, failed_call_case{"pread64", true},
                                         failed_call_case{"pwrite64", true}),
                         [](const testing::TestParamInfo<failed_call_case>& param) {
                             return param.param.syscall + (param.param.without_system_copy ? "_buffered" : "");
                         });

class InterruptedPack : public PackRun, public testing::WithParamInterface<int> {};

TEST_P(InterruptedPack, RemovesTheTemporaryFileAndEndsAsTheSignalWould)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    const int signal_number = GetParam();
    // SIGQUIT's default leaves a core dump, which this run need not write.
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    core.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
    // The run stops after the first write of the new image's bytes, and gets the signal when it
    // goes on. The write is found in a recorded run, as a sanitizer's runtime may write before it.
    const int nth = nth_call(run({}, true), "write", temporary_prefix);
    ASSERT_GT(nth, 0);
    pid_t pid = -1;
    const pid_t child = start_stopped("write", nth, false, &pid);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::has_temporary_file(root_ + "/in")) << "no temporary file beside NEW";
    EXPECT_EQ(kill(child, signal_number), 0);
    EXPECT_EQ(kill(child, SIGCONT), 0);
    const run_result result = finish(pid, false);
    // strace ends itself by the signal that ended the program it traced.
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.signal_number, signal_number) << strsignal(result.signal_number);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.new_bytes == old_new) << "NEW was changed";
    EXPECT_EQ(result.in_names, (std::vector<std::string>{"disk.img", "new.img"})) << "the files beside NEW";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPack, testing::Values(SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(sigabbrev_np(param.param));
                         });

// A run started with SIGHUP ignored, as nohup starts it, has been told not to end by it: it gets
// SIGHUP while it writes NEW, and goes on to write NEW.
TEST_F(PackRun, ASignalIgnoredAtTheStartStaysIgnored)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    // The run stops after the first write of the new image's bytes, and gets SIGHUP when it goes on.
    const int nth = nth_call(run({}, true), "write", temporary_prefix);
    ASSERT_GT(nth, 0);
    pid_t pid = -1;
    const pid_t child = start_stopped("write", nth, false, &pid, {"/bin/sh", "-c", "trap '' HUP && exec \"$@\"", "sh"});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(test_support::has_temporary_file(root_ + "/in")) << "no temporary file beside NEW";
    EXPECT_EQ(kill(child, SIGHUP), 0);
    EXPECT_EQ(kill(child, SIGCONT), 0);
    const run_result result = finish(pid, false);
    EXPECT_EQ(result.status, 0) << strsignal(result.signal_number);
    EXPECT_EQ(result.err, "");
    expect_packed(result);
}

// SIGINT that arrives as the temporary file is created, strace delivering it at that very openat:
// the file, made by then, goes, and the run ends by SIGINT.
TEST_F(PackRun, ASignalAsTheTemporaryFileIsCreatedRemovesIt)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    const int nth = nth_call(run({}, true), "openat", temporary_prefix);
    ASSERT_GT(nth, 0);
    const run_result result = run({"-e", "inject=openat:signal=SIGINT:when=" + std::to_string(nth)}, false);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.signal_number, SIGINT) << strsignal(result.signal_number);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.new_bytes == old_new) << "NEW was changed";
    EXPECT_EQ(result.in_names, (std::vector<std::string>{"disk.img", "new.img"})) << "the files beside NEW";
}

// A read of a region file that a signal interrupts is made again: the pack goes on as if nothing
// had happened.
TEST_F(PackRun, AnInterruptedReadIsMadeAgain)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    const int nth = nth_call(run({}, true), "read", "00.bin");
    ASSERT_GT(nth, 0);
    const run_result result = run({"-e", "inject=read:error=EINTR:when=" + std::to_string(nth)}, false);
    EXPECT_EQ(result.status, 0) << result.err;
    expect_packed(result);
}

// A region file far too long for the room, 5,000 GiB of sparse nothing: its size alone refuses
// the pack, with the exact excess, and not one byte of it is read.
TEST_F(PackRun, AFarTooLongRegionFileIsNotRead)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    region_0_size = 5000ULL << 30U;
    if (const std::string forbidden = test_support::file_size_limit_forbids(region_0_size); !forbidden.empty()) {
        GTEST_SKIP() << forbidden;
    }
    const run_result result = run({}, true);
    EXPECT_EQ(result.status, 1);
    // 5000 GiB and 0x80 bytes, each a multiple of the alignment of 128, where 0x140000 - 0xC800 fit.
    EXPECT_EQ(result.err, "regions don't fit: 5368707860608 bytes too many\n");
    EXPECT_TRUE(result.new_bytes == old_new) << "NEW was changed";
    bool opened = false;
    for (const call& c : own_calls(result.trace)) {
        opened = opened || (c.name == "openat" && c.target == "00.bin");
        EXPECT_FALSE(c.name == "read" && c.target == "00.bin") << c;
    }
    EXPECT_TRUE(opened) << "00.bin was never opened:\n" << result.trace;
}

// Files that change after their sizes were taken, while the run waits at the read of one of them
// (or, for NEW, after the first write of the new image): each row names the file, what it becomes,
// and what the run must then do. A file cut short counts for what it held; the image's tail
// must be all there; a NEW that has become a FIFO meanwhile must be left as it is.
TEST_F(PackRun, FilesThatChangeWhileTheRunWaits)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    struct row {
        const char* what;
        std::string file;     // from the work directory
        std::string wait_at;  // the call that waits: the last read of file, or the first write
        std::uint64_t cut_to; // the file's new length, or 0 to make it a FIFO
        int status;
        std::string err;
        bool fifo_new;        // NEW ends as the FIFO it became
        std::size_t region_0; // for a run that succeeds: how many bytes region 00 then holds
    };
    const std::vector<row> rows = {
        {"the image's tail cut in half", image_arg, "read", 0x140080, 1, "can't read " + image_arg + "\n", false, 0},
        {"00.bin cut short", "00.bin", "read", 0x21, 0, "", false, 0x21},
        {"NEW made a FIFO", new_arg, "write", 0, 1, "can't create " + new_arg + "\n", true, 0},
    };
    const run_result recorded = run({}, true);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        int nth = 0;
        for (const call& c : own_calls(recorded.trace)) {
            if (c.name == r.wait_at &&
                (r.wait_at == "write" ? nth == 0 && is_temporary(c.target) : c.target == r.file)) {
                nth = c.nth;
            }
        }
        ASSERT_GT(nth, 0) << recorded.trace;
        // Stopped before the read, which is then made again; or after the write.
        pid_t pid = -1;
        const pid_t child = start_stopped(r.wait_at, nth, r.wait_at == "read", &pid);
        ASSERT_GT(child, 0);
        const std::string path = root_ + "/work/" + r.file;
        if (r.wait_at == "write") {
            EXPECT_TRUE(test_support::has_temporary_file(root_ + "/in")) << "no temporary file beside NEW";
        } else {
            EXPECT_TRUE(holds_open(child, path)) << r.file << " is not open";
        }
        if (r.cut_to > 0) {
            EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(r.cut_to)), 0);
        } else {
            EXPECT_EQ(unlink(path.c_str()), 0);
            EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
        }
        EXPECT_EQ(kill(child, SIGCONT), 0);
        const run_result result = finish(pid, false);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.err, r.err);
        if (r.fifo_new) {
            struct stat info {};
            EXPECT_TRUE(lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "NEW is no longer the FIFO";
        } else if (r.status == 0) {
            bytes expected = expected_new();
            std::fill(expected.begin() + 0xC800 + static_cast<std::ptrdiff_t>(r.region_0), expected.begin() + 0xC880,
                      0);
            EXPECT_TRUE(result.new_bytes == expected) << "NEW does not hold what the files held";
        } else {
            EXPECT_TRUE(result.new_bytes == old_new) << "NEW was changed";
        }
        EXPECT_EQ(result.in_names, (std::vector<std::string>{"disk.img", "new.img"})) << "the files beside NEW";
    }
}

// The temporary file's name: twelve letters and digits that differ from run to run, so that no
// name can be foreseen; a name that is taken already, as strace pretends, is followed by another.
TEST_F(PackRun, TemporaryNamesAreUnforeseeableAndATakenOneIsPassedOver)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    std::vector<std::string> names;
    for (int n = 0; n < 2; ++n) {
        const run_result result = run({}, true);
        for (const call& c : own_calls(result.trace)) {
            if (c.name == "openat" && is_temporary(c.target)) {
                names.push_back(c.target.substr(temporary_prefix.size()));
            }
        }
    }
    ASSERT_EQ(names.size(), 2U);
    for (const std::string& name : names) {
        EXPECT_EQ(name.size(), 16U) << name;
        EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), 12U) << name;
        EXPECT_EQ(name.substr(12), ".tmp") << name;
    }
    EXPECT_NE(names[0], names[1]) << "two runs chose the same name";

    const int first = nth_call(run({}, true), "openat", temporary_prefix);
    ASSERT_GT(first, 0);
    const run_result taken = run({"-e", "inject=openat:error=EEXIST:when=" + std::to_string(first)}, false);
    EXPECT_EQ(taken.status, 0) << taken.err;
    expect_packed(taken);
}

// A folder that cannot be listed: its first getdents64 fails, so the files of regions that the
// image lacks can only be looked for name by name. The image's region 00 is empty and region 01
// valid, so that strays are possible at both ends of the numbers and between.
TEST(UnlistableFolder, StillFindsTheLowestFileOfARegionTheImageLacks)
{
    ASSERT_FALSE(tool.empty() || strace.empty()) << "no --tool or --strace given";
    struct row {
        std::vector<std::string> strays; // non-empty files, but for "00.bin" in the empty row
        bool empty_file = false;
        int status;
        std::string err;
    };
    const std::vector<row> rows = {
        {{}, false, 0, ""},
        {{"00.bin"}, true, 0, ""},
        {{"00.bin", "7f.bin"}, false, 1, "00.bin is not a region of ../in/disk.img\n"},
        {{"7f.bin", "fe.bin"}, false, 1, "7f.bin is not a region of ../in/disk.img\n"},
        {{"fe.bin"}, false, 1, "fe.bin is not a region of ../in/disk.img\n"},
    };
    bytes image(0xD000);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<unsigned char>(i % 251 + 1);
    }
    std::fill(image.begin() + 0x2C00, image.begin() + 0x3000, 0);
    const std::uint32_t entries[] = {0xC800, 0xC800, 0xC880, 0x100};
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t i = 0; i < 4; ++i) {
            image[0x2C00 + 4 * k + i] = static_cast<unsigned char>(entries[k] >> (24 - 8 * i));
        }
    }
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "strays: " << testing::PrintToString(r.strays));
        const std::string root = test_support::make_scratch_dir();
        ASSERT_FALSE(root.empty());
        ASSERT_EQ(mkdir((root + "/in").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/work").c_str(), 0755), 0);
        test_support::write_file(root + "/in/disk.img", image);
        test_support::write_file(root + "/work/main.x", bytes(image.begin() + 0x3000, image.begin() + 0xC800));
        test_support::write_file(root + "/work/01.bin", bytes(image.begin() + 0xC800, image.begin() + 0xC880));
        for (const std::string& name : r.strays) {
            test_support::write_file(root + "/work/" + name, r.empty_file ? bytes() : old_new);
        }
        const int status =
            test_support::run_command({strace, "-o", root + "/trace", "-e", "trace=getdents64", "-e",
                                       "inject=getdents64:error=EIO:when=1", "--", tool, image_arg, "../in/new.img"},
                                      root + "/work", root + "/stdout", root + "/stderr");
        EXPECT_NE(read_text(root + "/trace").find("getdents64("), std::string::npos) << "the folder was not listed";
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(read_text(root + "/stderr"), r.err);
        const std::vector<std::string> in_names =
            r.status == 0 ? std::vector<std::string>{"disk.img", "new.img"} : std::vector<std::string>{"disk.img"};
        EXPECT_EQ(test_support::list_dir(root + "/in"), in_names);
        test_support::finish_scratch_dir(root);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return test_support::fault_injection_main(argc, argv, &tool, &strace);
}

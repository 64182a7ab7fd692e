// What the tests that run the built programs share: files as bytes, scratch directories,
// running a command in a directory with its output streams sent to files, and the runners'
// description of the program under test.

#ifndef TOVRAK_TEST_SUPPORT_H
#define TOVRAK_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace test_support {

using bytes = std::vector<unsigned char>;

inline bytes to_bytes(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

inline void write_file(const std::string& path, const bytes& content)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Returns the file's bytes; a missing file reads as empty.
inline bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path)
{
    const bytes content = read_file(path);
    return std::string(content.begin(), content.end());
}

// Returns the names in the directory, sorted.
inline std::vector<std::string> list_dir(const std::string& path)
{
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Creates a fresh directory under the test's temporary directory and returns its path.
inline std::string make_scratch_dir()
{
    std::string pattern = testing::TempDir() + "tovrak-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return std::string();
    }
    return pattern;
}

// Removes a scratch directory when the test passed, or names it for inspection when it did not.
inline void finish_scratch_dir(const std::string& path)
{
    if (path.empty()) {
        return;
    }
    if (testing::Test::HasFailure()) {
        std::printf("left for inspection: %s\n", path.c_str());
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    EXPECT_FALSE(error) << error.message();
}

// Reads the runner's own arguments, each a flag from flags followed by its value, after
// GoogleTest has taken its own. Returns false, naming it, at an argument it does not know.
inline bool read_flags(int argc, char** argv, const std::map<std::string, std::string*>& flags)
{
    for (int i = 1; i < argc; ++i) {
        const auto flag = flags.find(argv[i]);
        if (flag == flags.end() || i + 1 == argc) {
            static_cast<void>(std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]));
            return false;
        }
        *flag->second = argv[++i];
    }
    return true;
}

// Waits for the process pid and returns its exit status, or -1 when it could not be waited for
// or was ended by a signal, whose number is then stored in *ended_by when it is given. A run that
// has not ended after a minute hangs: it is killed, and reported as -1 too.
inline int wait_for_exit(pid_t pid, int* ended_by = nullptr)
{
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    for (int waited_ms = 0; waited_ms < 60000; ++waited_ms) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid && WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        if (ended == pid && WIFSIGNALED(status) && ended_by != nullptr) {
            *ended_by = WTERMSIG(status);
        }
        if (ended != 0) {
            return -1;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    ADD_FAILURE() << "the run did not end within a minute, and was killed";
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Starts words[0] with the rest as its arguments, found on PATH, in dir, with standard input from
// /dev/null and standard output and error to the given files; when both are the same file, they
// share one opening of it, as after ">log 2>&1". With a file_size_limit, no file it
// writes may grow past that many bytes: such a write fails. Returns its process id, or -1 when
// it could not be started.
inline pid_t start_command(std::vector<std::string> words, const std::string& dir, const std::string& out_path,
                           const std::string& err_path, rlim_t file_size_limit = 0)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = err_path == out_path ? dup(out) : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        close(in);
        close(out);
        close(err);
        if (file_size_limit != 0) {
            // SIGXFSZ as a shell leaves it, its default ending the run: the program itself must
            // turn a write past the limit into a failed write.
            const rlimit limit{file_size_limit, file_size_limit};
            if (signal(SIGXFSZ, SIG_DFL) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs the command as start_command starts it and returns its exit status, or -1 when it could
// not be run, was ended by a signal or hung.
inline int run_command(const std::vector<std::string>& words, const std::string& dir, const std::string& out_path,
                       const std::string& err_path, rlim_t file_size_limit = 0)
{
    return wait_for_exit(start_command(words, dir, out_path, err_path, file_size_limit));
}

// The program under test as an end-to-end runner is told of it: the path of the build, and the
// emulator that runs it (wine for a Windows build, qemu for a build for another processor).
// With windows set, the few answers that differ on Windows by design are expected instead.
struct tool_command {
    std::string tool;
    std::string emulator;
    bool windows = false;
};

// Why a case cannot make a file of length bytes here: the file-size limit that the tests were
// started with (ulimit -f) is lower, and the write past it would end the test by SIGXFSZ.
// Empty when the file may be made.
inline std::string file_size_limit_forbids(std::uint64_t length)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || length <= limit.rlim_cur) {
        return std::string();
    }
    return "the file-size limit (ulimit -f) of " + std::to_string(limit.rlim_cur) + " bytes forbids the file of " +
           std::to_string(length) + " bytes that this case makes";
}

// True when the program under test runs under Node: a build for WebAssembly, on Node's file
// system, which joins a folder's path and a name into one path, gives sizes as doubles and turns
// arguments that are no UTF-8 into U+FFFD.
inline bool runs_under_node(const tool_command& command)
{
    return command.emulator.find("node") != std::string::npos;
}

// Reads an end-to-end runner's arguments after GoogleTest has taken its own:
//   --tool PATH [--emulator PROGRAM] [--windows] [--env NAME=VALUE]...
// Each --env sets a variable for every run of the program. Returns false, naming it, at an
// argument it does not know.
inline bool read_tool_flags(int argc, char** argv, tool_command* command)
{
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool has_value = i + 1 < argc;
        if (flag == "--tool" && has_value) {
            command->tool = argv[++i];
        } else if (flag == "--emulator" && has_value) {
            command->emulator = argv[++i];
        } else if (flag == "--windows") {
            command->windows = true;
        } else if (flag == "--env" && has_value) {
            // Inherited by every run of the program; the string lives as long as argv.
            if (putenv(argv[++i]) != 0) {
                static_cast<void>(std::fprintf(stderr, "%s: cannot set %s\n", argv[0], argv[i]));
                return false;
            }
        } else {
            static_cast<void>(std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]));
            return false;
        }
    }
    return true;
}

// Runs the program under test in dir with args, standard output and error to the given files;
// returns the exit status, or -1 when it could not be run or was ended by a signal.
inline int run_tool(const tool_command& command, const std::string& dir, const std::vector<std::string>& args,
                    const std::string& out_path, const std::string& err_path, rlim_t file_size_limit = 0)
{
    std::vector<std::string> words;
    if (!command.emulator.empty()) {
        words.push_back(command.emulator);
    }
    words.push_back(command.tool);
    words.insert(words.end(), args.begin(), args.end());
    return run_command(words, dir, out_path, err_path, file_size_limit);
}

// One system call of a run that strace recorded: its name, which call of that name it was (from
// 1), its result, and what it touched: for openat, rename and renameat the (first) path it names
// (a name in the folder of the call's descriptor, for the calls relative to one), for a
// call on a descriptor the path that descriptor was opened with ("standard output" and
// "standard error" for 1 and 2), and nothing for a call on any other descriptor.
struct traced_call {
    std::string name;
    int nth;
    long result;
    std::string target;
};

inline std::ostream& operator<<(std::ostream& os, const traced_call& c)
{
    return os << c.name << " #" << c.nth << " (" << (c.target.empty() ? "no file of the run's" : c.target) << ")";
}

// Reads a log of strace -o: one line per call, "name(args) = result", paths in double quotes.
inline std::vector<traced_call> parse_trace(const std::string& log)
{
    std::vector<traced_call> calls;
    std::map<std::string, int> counts;
    std::map<long, std::string> open_files = {{1, "standard output"}, {2, "standard error"}};
    std::size_t line_start = 0;
    while (line_start < log.size()) {
        std::size_t line_end = log.find('\n', line_start);
        if (line_end == std::string::npos) {
            line_end = log.size();
        }
        const std::string line = log.substr(line_start, line_end - line_start);
        line_start = line_end + 1;

        const std::size_t paren = line.find('(');
        const std::size_t equals = line.rfind(" = ");
        if (paren == std::string::npos || equals == std::string::npos) {
            continue; // a signal, or the exit
        }
        const std::string name = line.substr(0, paren);
        traced_call c{name, ++counts[name], std::strtol(line.c_str() + equals + 3, nullptr, 10), ""};
        if (name == "openat" || name == "rename" || name == "renameat") {
            const std::size_t open_quote = line.find('"', paren);
            const std::size_t close_quote = line.find('"', open_quote + 1);
            c.target = line.substr(open_quote + 1, close_quote - open_quote - 1);
            if (name == "openat" && c.result >= 0) {
                open_files[c.result] = c.target;
            }
        } else {
            const long fd = std::strtol(line.c_str() + paren + 1, nullptr, 10);
            const auto open = open_files.find(fd);
            c.target = open == open_files.end() ? "" : open->second;
            if (name == "close") {
                open_files.erase(fd);
            }
        }
        calls.push_back(c);
    }
    return calls;
}

// The strace option that fails call c, alone, with the error a program meets there in practice:
// EACCES for an open, ENOSPC for a write, EIO for anything else.
inline std::string inject_option(const traced_call& c)
{
    const char* error = c.name == "openat" ? "EACCES" : c.name == "write" ? "ENOSPC" : "EIO";
    return "inject=" + c.name + ":error=" + error + ":when=" + std::to_string(c.nth);
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A run that answers on its own and writes no file: its arguments, and the exit status and
// both streams that it must give.
struct answer_case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

// Runs the program under test in root/work for each case, and expects the case's status and
// streams (standard output with the line ends of the build under test) and no file written in
// root/work or root/out.
inline void expect_answers(const tool_command& command, const std::string& root, const std::vector<answer_case>& cases)
{
    for (const answer_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(run_tool(command, root + "/work", c.args, root + "/stdout", root + "/stderr"), c.status);
        EXPECT_EQ(read_text(root + "/stdout"), replace_all(c.out, "\n", command.windows ? "\r\n" : "\n"));
        EXPECT_EQ(read_text(root + "/stderr"), c.err);
        for (const std::string& folder : {std::string("/work"), std::string("/out")}) {
            std::error_code error;
            if (std::filesystem::exists(root + folder, error)) {
                EXPECT_EQ(list_dir(root + folder), std::vector<std::string>{}) << "a file was written in " << folder;
            }
        }
    }
}

// A case in a fresh scratch directory of its own, which holds in/ and work/ and any other folder
// named in extra_folders, and is removed after a case that passed.
template <typename Param> class scratch_case : public testing::TestWithParam<Param> {
protected:
    explicit scratch_case(std::vector<std::string> extra_folders = {}) : extra_folders_(std::move(extra_folders)) {}

    void SetUp() override
    {
        root_ = make_scratch_dir();
        ASSERT_FALSE(root_.empty());
        for (const std::string& folder : {std::string("in"), std::string("work")}) {
            ASSERT_EQ(mkdir((root_ + "/" + folder).c_str(), 0755), 0);
        }
        for (const std::string& folder : extra_folders_) {
            ASSERT_EQ(mkdir((root_ + "/" + folder).c_str(), 0755), 0);
        }
    }

    void TearDown() override { finish_scratch_dir(root_); }

    std::string root_;

private:
    std::vector<std::string> extra_folders_;
};

// The image of the fault-injection runs of tovrak-pack and tovrak-patch: a file 0x140100 bytes
// long, so that its last 0x100 bytes lie past the buffer.
// Regions 0 and 2 valid (0x80 bytes each, so 128-byte aligned), region 1 empty, region 3 the
// table's end; zeros from the span's end to 0xD000.
inline bytes fault_image()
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

// The process that strace started: its child, the one whose parent is strace.
inline pid_t traced_child(pid_t strace_pid)
{
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue; // not a process
        }
        // A process that ends while the folder is walked reads as an error (ESRCH): it is not
        // the one sought, which stays stopped until the case lets it go on.
        std::string stat;
        try {
            stat = read_text(entry.path().string() + "/stat");
        } catch (const std::ios_base::failure&) {
            continue;
        }
        // pid (name) state ppid ...: the name may hold spaces, but not after its last ')'.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) {
            continue;
        }
        // After the name: a space, the state, a space, then the parent's id.
        if (name_end + 4 < stat.size() &&
            std::strtol(stat.c_str() + name_end + 4, nullptr, 10) == static_cast<long>(strace_pid)) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return -1;
}

// Whether a temporary file that tovrak-pack or tovrak-patch makes stands beside NEW in the folder.
inline bool has_temporary_file(const std::string& folder)
{
    for (const std::string& name : test_support::list_dir(folder)) {
        if (name.rfind(".tovrak-pack-", 0) == 0) {
            return true;
        }
    }
    return false;
}

// The main of an end-to-end runner: GoogleTest's flags, then read_tool_flags' into command.
inline int end_to_end_main(int argc, char** argv, tool_command* command)
{
    testing::InitGoogleTest(&argc, argv);
    if (!read_tool_flags(argc, argv, command)) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

// The main of a fault-injection runner: GoogleTest's flags, then --tool PATH --strace PATH.
inline int fault_injection_main(int argc, char** argv, std::string* tool, std::string* strace)
{
    testing::InitGoogleTest(&argc, argv);
    if (!read_flags(argc, argv, {{"--tool", tool}, {"--strace", strace}})) {
        return 2;
    }
    return RUN_ALL_TESTS();
}

} // namespace test_support

#endif

// The POSIX layer's replacing of files: a new file made beside the one it replaces, removed
// by an interrupt until it is renamed over it, and the folder flushed after.

#include "platform.h"
#include "posix_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <random>
#include <string>

namespace {

// The signals that end a run from outside, and after which no temporary file may stay.
constexpr std::array<int, 5> interrupts = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary file that an interrupt removes: its name, or nullptr, in the folder armed_folder.
// Set and cleared only while the interrupts are blocked, so that the handler never sees a name
// half made, nor one whose file has not been created by this run or has already been renamed.
// Globals, because a signal handler can reach nothing else.
const char* volatile armed_name = nullptr;
volatile int armed_folder = -1;

extern "C" void remove_and_end(int signal_number)
{
    if (armed_name != nullptr) {
        static_cast<void>(unlinkat(armed_folder, armed_name, 0));
    }
    // SA_RESETHAND has put back the default action, and the signal is blocked while this runs:
    // raised again, it ends the run as soon as the handler returns.
    static_cast<void>(raise(signal_number));
}

sigset_t interrupt_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : interrupts) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Catches the interrupts, but for those ignored when the run began: whoever started it chose
// that they should not end it. Called with the interrupts held, so that an ignored one cannot
// arrive in the moment before it is ignored again.
void catch_interrupts()
{
    static bool caught = false;
    if (caught) {
        return;
    }
    caught = true;
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    action.sa_mask = interrupt_set();
    action.sa_flags = static_cast<int>(SA_RESETHAND); // an unsigned constant in glibc
    for (const int signal_number : interrupts) {
        struct sigaction old_action {};
        if (sigaction(signal_number, &action, &old_action) == 0 && old_action.sa_handler == SIG_IGN) {
            static_cast<void>(sigaction(signal_number, &old_action, nullptr));
        }
    }
}

// Holds the interrupts back for as long as it lives.
class interrupts_held {
public:
    interrupts_held()
    {
        const sigset_t set = interrupt_set();
        static_cast<void>(sigprocmask(SIG_BLOCK, &set, &old_mask_));
    }
    ~interrupts_held() { static_cast<void>(sigprocmask(SIG_SETMASK, &old_mask_, nullptr)); }
    interrupts_held(const interrupts_held&) = delete;
    interrupts_held& operator=(const interrupts_held&) = delete;

private:
    sigset_t old_mask_{};
};

// Twelve letters and digits that nobody can guess, for a name that nobody else takes; nothing
// when the system has no source of randomness to give.
std::string random_part()
{
    constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part(12, 'a');
    try {
        std::random_device source;
        std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
        for (char& c : part) {
            c = alphabet[pick(source)];
        }
    } catch (const std::exception&) {
        return std::string();
    }
    return part;
}

// What the file of that name in the folder is to a file that replaces it.
enum class target_kind { replaceable, regular, other };

target_kind inspect_target(int folder, const std::string& name, struct stat* info)
{
    if (fstatat(folder, name.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info->st_mode)) {
        return target_kind::replaceable; // absent, or a name only: the creation decides
    }
    return S_ISREG(info->st_mode) ? target_kind::regular : target_kind::other;
}

// Closes the folder that create_file_beside opened; it was only read.
void close_folder(file_beside* file)
{
    close(file->folder);
    file->folder = -1;
}

// Opens the folder of path into file->folder, and sets file->target to the name in it; false
// when the path names no file in it, a folder's path ending in a slash, or it does not open.
bool open_folder(const std::string& path, file_beside* file)
{
    // The folder with its final slash, or the current one; and the name in it, which a path that
    // ends in a slash, a folder's, lacks.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    file->target = slash == std::string::npos ? path : path.substr(slash + 1);
    if (file->target.empty()) {
        return false;
    }
    file->folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    file->flushable = file->folder >= 0;
    // A folder that may be written and searched but not read (mode 0333) opens for its names
    // alone: the file is made, renamed and removed in it all the same, but the folder cannot be
    // flushed.
    if (file->folder < 0 && errno == EACCES && posix_system::names_only() != 0) {
        file->folder = open(folder.c_str(), posix_system::names_only() | O_DIRECTORY | O_CLOEXEC);
    }
    return file->folder >= 0;
}

// Creates a temporary file of a new name in the open folder, armed for removal by an interrupt,
// and gives its descriptor; -1 when it cannot be made.
int create_armed_file(file_beside* file)
{
    // A clash with an existing name, a leftover or another run's file, is all but impossible and
    // only costs another try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        static std::string armed;
        const std::string part = random_part();
        if (part.empty()) {
            return -1;
        }
        file->name = ".tovrak-pack-" + part + ".tmp";
        // Copied before the file is made, so that no allocation can fail between the making and
        // the arming.
        armed = file->name;
        const interrupts_held held;
        catch_interrupts();
        // Readable by its owner alone until its mode is set: nobody can open it for reading
        // before then and keep reading what is written later.
        const int fd =
            openat(file->folder, file->name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            armed_folder = file->folder;
            armed_name = armed.c_str();
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

} // namespace

bool create_file_beside(const std::string& path, file_beside* file)
{
    if (!open_folder(path, file)) {
        return false;
    }
    struct stat target {};
    const target_kind kind = inspect_target(file->folder, file->target, &target);
    if (kind == target_kind::other) {
        close_folder(file);
        return false;
    }
    // Every permission bit of the file replaced, the sticky bit among them, but for set-user-ID
    // and set-group-ID, which would lend the rights of its owner or group to bytes that this run
    // wrote.
    const mode_t mode = kind == target_kind::regular ? target.st_mode & 01777U : 0666U & ~posix_system::umask_now();
    const int fd = create_armed_file(file);
    if (fd < 0) {
        close_folder(file);
        return false;
    }
    // Only root may give a file away; an owner may still keep the group when a member of it.
    // When neither can be kept, the new file is the run's own, as any file it creates would be.
    const bool owner_kept = kind == target_kind::regular && (fchown(fd, target.st_uid, target.st_gid) == 0 ||
                                                             fchown(fd, static_cast<uid_t>(-1), target.st_gid) == 0);
    static_cast<void>(owner_kept);
    file->stream = fchmod(fd, mode) == 0 ? fdopen(fd, "w+b") : nullptr;
    if (file->stream == nullptr) {
        close(fd); // nothing written: nothing to lose
        remove_file(file);
        return false;
    }
    // Each write goes from the caller's buffer to the file directly; should this fail, the stream
    // stays buffered and writes the same bytes.
    static_cast<void>(std::setvbuf(file->stream, nullptr, _IONBF, 0));
    return true;
}

bool sync_file(std::FILE* stream)
{
    return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
}

replace_result replace_file(file_beside* file)
{
    struct stat info {};
    if (inspect_target(file->folder, file->target, &info) == target_kind::other) {
        return replace_result::not_replaced;
    }
    {
        const interrupts_held held;
        if (renameat(file->folder, file->name.c_str(), file->folder, file->target.c_str()) != 0) {
            return replace_result::not_replaced;
        }
        armed_name = nullptr;
    }
    // The rename lives in the folder's own data, which reaches the disk only when the folder is
    // flushed. A file system that cannot flush a folder says EINVAL: there is nothing to wait for.
    const bool flushed = !file->flushable || fsync(file->folder) == 0 || errno == EINVAL;
    close_folder(file);
    return flushed ? replace_result::replaced : replace_result::not_flushed;
}

void remove_file(file_beside* file)
{
    {
        const interrupts_held held;
        static_cast<void>(unlinkat(file->folder, file->name.c_str(), 0));
        armed_name = nullptr;
    }
    close_folder(file);
}

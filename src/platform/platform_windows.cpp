// Windows: the C runtime hands main its arguments in the ANSI code page, which cannot hold
// every file name, so the arguments are taken from the wide-character command line and carried
// through the run as UTF-8; the image is opened through the wide-character API.

// rand_s is declared only when this is defined before the C runtime's headers are read; the name
// is the runtime's own.
#define _CRT_RAND_S // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

#include "platform.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string to_utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::string();
    }
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

// Converts length bytes of UTF-8, or up to the terminator when length is -1.
std::wstring to_wide(const char* text, int length)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    if (size <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, length, wide.data(), size);
    if (length < 0) {
        wide.pop_back();
    }
    return wide;
}

} // namespace

char** start_platform(int* argc, char** argv)
{
    // Messages end in a bare newline, byte for byte as on other systems.
    static_cast<void>(_setmode(_fileno(stderr), _O_BINARY));

    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return argv;
    }
    // The arguments live until exit, as argv does.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    arguments.reserve(static_cast<std::size_t>(count));
    pointers.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        arguments.push_back(to_utf8(wide[i]));
    }
    LocalFree(wide);
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    *argc = count;
    return pointers.data();
}

std::FILE* open_image_file(const char* path)
{
    const std::wstring wide = to_wide(path, -1);
    std::FILE* stream = _wfopen(wide.c_str(), L"rb");
    if (stream != nullptr) {
        static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    }
    return stream;
}

std::FILE* open_second_image_file(const char* path, std::FILE* first, bool* one_stream)
{
    // A named pipe is no file that a path reaches here: the second opens as the first did.
    static_cast<void>(first);
    *one_stream = false;
    return open_image_file(path);
}

open_result open_regular_file(const char* path, std::FILE** stream, std::uint64_t* size)
{
    const std::wstring wide = to_wide(path, -1);
    *stream = _wfopen(wide.c_str(), L"rb");
    if (*stream == nullptr) {
        // A directory cannot be opened as a file at all.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? open_result::not_a_file
                   : open_result::not_opened;
    }
    // FILE_TYPE_DISK is a file; a console, NUL, a serial port or a pipe is not.
    // The runtime hands out the handle as a number.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(*stream))); // NOLINT(performance-no-int-to-ptr)
    LARGE_INTEGER length{};
    if (GetFileType(handle) != FILE_TYPE_DISK || GetFileSizeEx(handle, &length) == 0 || length.QuadPart < 0) {
        static_cast<void>(std::fclose(*stream)); // only opened
        *stream = nullptr;
        return open_result::not_a_file;
    }
    static_cast<void>(std::setvbuf(*stream, nullptr, _IONBF, 0));
    *size = static_cast<std::uint64_t>(length.QuadPart);
    return open_result::opened;
}

read_result read_regular_file(const char* path, unsigned char* place, std::size_t room, std::uint64_t* length)
{
    std::FILE* in = nullptr;
    switch (open_regular_file(path, &in, length)) {
    case open_result::opened:
        break;
    case open_result::not_opened:
        return read_result::not_opened;
    case open_result::not_a_file:
        return read_result::not_read;
    }
    // A file too long for its room is not read at all: its size is all the caller needs.
    const std::size_t wanted = *length <= room ? static_cast<std::size_t>(*length) : 0;
    const std::size_t count = wanted > 0 ? std::fread(place, 1, wanted, in) : 0;
    const bool read = std::ferror(in) == 0;
    static_cast<void>(std::fclose(in)); // only read: nothing to lose
    if (!read) {
        return read_result::not_read;
    }
    // A file cut short since its size was taken is as long as what it held.
    if (count < wanted) {
        *length = count;
    }
    return read_result::read;
}

write_result write_output_file(const char* path, const unsigned char* data, std::size_t length)
{
    const std::wstring wide = to_wide(path, -1);
    // CREATE_ALWAYS would create the file that a dangling symbolic link names. So a new file is
    // made only where no name is (CREATE_NEW, which a dangling link fails too), and whatever has
    // the name is opened as the file it is or leads to, which must exist (TRUNCATE_EXISTING). A
    // link that GetFileAttributesW, which does not follow it, shows as one goes that way at once.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!link) {
        handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE &&
        (link || GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)) {
        handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return write_result::not_created;
    }
    bool written = true;
    std::size_t count = 0;
    while (count < length) {
        const std::size_t rest = length - count;
        const DWORD wanted = rest < 0x40000000U ? static_cast<DWORD>(rest) : 0x40000000U;
        DWORD put = 0;
        if (WriteFile(handle, data + count, wanted, &put, nullptr) == 0 || put == 0) {
            written = false;
            break;
        }
        count += put;
    }
    const bool closed = CloseHandle(handle) != 0;
    return written && closed ? write_result::written : write_result::not_written;
}

bool write_standard_output(const std::string& text)
{
    HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) != 0) {
        // A console shows UTF-16 text whatever its code page.
        const std::wstring wide = to_wide(text.data(), static_cast<int>(text.size()));
        DWORD written = 0;
        return WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0 &&
               written == wide.size();
    }
    // Standard output is in text mode, which ends each line with CR LF.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return std::fclose(stdout) == 0 && written && flushed;
}

bool write_standard_output_bytes(const std::string& bytes)
{
    // In binary mode each byte goes out as it is, to a console as to a file or a pipe.
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return std::fclose(stdout) == 0 && written && flushed;
}

bool standard_output_is_terminal()
{
    // A console, not the NUL device, which the C runtime also takes for a character device.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool write_standard_output_part(const std::string& bytes)
{
    static_cast<void>(_setmode(_fileno(stdout), _O_BINARY));
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0 &&
           std::ferror(stdout) == 0;
}

bool close_standard_output()
{
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return std::fclose(stdout) == 0 && flushed;
}

void write_standard_error(const std::string& message)
{
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) != 0) {
        // A console shows UTF-16 text whatever its code page.
        const std::wstring wide = to_wide(message.data(), static_cast<int>(message.size()));
        DWORD written = 0;
        static_cast<void>(WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr));
        return;
    }
    static_cast<void>(std::fwrite(message.data(), 1, message.size(), stderr));
    static_cast<void>(std::fflush(stderr));
}

namespace {

// The temporary file that a console event removes, and whether there is one. Guarded by the
// lock, which the handler keeps once it has taken it, so that the main thread can neither rename
// the file nor clear the name after the handler has begun. Globals, because the console's
// handler, which runs on a thread of its own, can reach nothing else.
SRWLOCK armed_lock = SRWLOCK_INIT;
std::wstring armed_name;
bool armed = false;

// Ctrl+C, Ctrl+Break, closing the console, logging off or shutting down: each ends the run, so
// the file goes first, and then the process ends as the default handler would end it, with
// STATUS_CONTROL_C_EXIT. The lock stays taken, so the main thread can do nothing meanwhile.
BOOL WINAPI remove_and_end(DWORD /*event*/)
{
    AcquireSRWLockExclusive(&armed_lock);
    if (armed) {
        // Opened for sharing its deletion, the file goes once the process's handle closes.
        static_cast<void>(DeleteFileW(armed_name.c_str()));
    }
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Twelve letters and digits that nobody can guess, or nothing when the system gives no random
// numbers.
std::string random_part()
{
    constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string part(12, 'a');
    for (char& c : part) {
        unsigned int value = 0;
        if (rand_s(&value) != 0) {
            return std::string();
        }
        c = alphabet[value % (sizeof alphabet - 1)];
    }
    return part;
}

// What the file at path is to a file that replaces it: absent or replaceable (a file, or a
// link, which is replaced and not followed), or something that must stay (a device, a pipe,
// a directory). Asked of the open handle, as only GetFileType tells a device from a file.
bool is_replaceable(const std::wstring& path)
{
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return true; // absent, or not to be opened: the creation or the rename decides
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool replaceable = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) != 0 &&
                             ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
                              (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
    static_cast<void>(CloseHandle(handle));
    return replaceable;
}

} // namespace

bool create_file_beside(const std::string& path, file_beside* file)
{
    // Windows has no calls relative to an open folder: the names are whole paths.
    file->target = path;
    if (!is_replaceable(to_wide(path.c_str(), -1))) {
        return false;
    }
    static bool handler_set = false;
    if (!handler_set) {
        handler_set = SetConsoleCtrlHandler(remove_and_end, TRUE) != 0;
    }
    // The folder ends at the last separator, or after a drive's colon as in "C:new.img".
    const std::size_t end = path.find_last_of("/\\:");
    const std::string folder = end == std::string::npos ? std::string() : path.substr(0, end + 1);
    HANDLE handle = INVALID_HANDLE_VALUE;
    // A clash with an existing name, a leftover or another run's file, is all but impossible and
    // only costs another try.
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string part = random_part();
        if (part.empty()) {
            return false;
        }
        file->name = folder + ".tovrak-pack-" + part + ".tmp";
        const std::wstring wide = to_wide(file->name.c_str(), -1);
        AcquireSRWLockExclusive(&armed_lock);
        // CREATE_NEW fails for a name that some file has; FILE_SHARE_DELETE lets the console
        // handler remove the file while it is open.
        handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (handle != INVALID_HANDLE_VALUE) {
            armed_name = wide;
            armed = true;
        }
        ReleaseSRWLockExclusive(&armed_lock);
        if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        static_cast<void>(CloseHandle(handle));
        remove_file(file);
        return false;
    }
    file->stream = _fdopen(fd, "w+b");
    if (file->stream == nullptr) {
        static_cast<void>(_close(fd));
        remove_file(file);
        return false;
    }
    static_cast<void>(std::setvbuf(file->stream, nullptr, _IONBF, 0));
    return true;
}

copy_result copy_file_part(std::FILE* in, std::uint64_t from, std::uint64_t length, std::FILE* out, std::uint64_t to,
                           unsigned char* buffer, std::size_t room)
{
    if (length == 0) {
        return copy_result::copied;
    }
    // Every byte, in order, from where in is put to where out stands.
    static_cast<void>(to);
    if (_fseeki64(in, static_cast<long long>(from), SEEK_SET) != 0) {
        return copy_result::not_read;
    }
    while (length > 0) {
        const std::size_t wanted = length < room ? static_cast<std::size_t>(length) : room;
        if (std::fread(buffer, 1, wanted, in) != wanted) {
            return copy_result::not_read;
        }
        if (std::fwrite(buffer, 1, wanted, out) != wanted) {
            return copy_result::not_written;
        }
        length -= wanted;
    }
    return copy_result::copied;
}

bool write_image_head(std::FILE* out, const unsigned char* head, std::size_t length, std::FILE* image)
{
    // Holes are not asked for here: every byte is written, as the tail's copy writes them.
    static_cast<void>(image);
    return std::fwrite(head, 1, length, out) == length;
}

unsigned char* allocate_buffer(std::size_t size)
{
    // Freed when the process ends, as the buffer is meant to last as long as the run.
    return static_cast<unsigned char*>(std::calloc(size, 1));
}

std::uint64_t next_data(std::FILE* stream, std::uint64_t offset)
{
    // Every byte is read: the holes of a sparse file are not asked for here.
    static_cast<void>(stream);
    return offset;
}

bool seek_stream(std::FILE* stream, std::uint64_t offset)
{
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool regular_file_length(std::FILE* stream, std::uint64_t* length)
{
    struct _stat64 info {};
    if (_fstat64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG || info.st_size < 0) {
        return false;
    }
    *length = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool read_file_at(std::FILE* stream, std::uint64_t offset, unsigned char* into, std::size_t count)
{
    // The stream moves to read and back after: a stream that is written as well is moved
    // between its reads and its writes, as C asks.
    const __int64 stood = _ftelli64(stream);
    if (stood < 0 || offset > static_cast<std::uint64_t>(INT64_MAX) || std::fflush(stream) != 0 ||
        _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) != 0) {
        return false;
    }
    const bool read = std::fread(into, 1, count, stream) == count;
    return _fseeki64(stream, stood, SEEK_SET) == 0 && read;
}

bool write_file_at(std::FILE* out, std::uint64_t offset, const unsigned char* bytes, std::size_t count)
{
    // As read_file_at moves the stream, and back; past the end, the C runtime fills the gap with
    // zeros.
    const __int64 stood = _ftelli64(out);
    if (stood < 0 || offset > static_cast<std::uint64_t>(INT64_MAX) || std::fflush(out) != 0 ||
        _fseeki64(out, static_cast<__int64>(offset), SEEK_SET) != 0) {
        return false;
    }
    const bool written = std::fwrite(bytes, 1, count, out) == count && std::fflush(out) == 0;
    return _fseeki64(out, stood, SEEK_SET) == 0 && written;
}

bool set_file_length(std::FILE* out, std::uint64_t length)
{
    return length <= static_cast<std::uint64_t>(INT64_MAX) && std::fflush(out) == 0 &&
           _chsize_s(_fileno(out), static_cast<__int64>(length)) == 0 &&
           _fseeki64(out, static_cast<__int64>(length), SEEK_SET) == 0;
}

bool sync_file(std::FILE* stream)
{
    return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
}

replace_result replace_file(file_beside* file)
{
    const std::wstring wide_from = to_wide(file->name.c_str(), -1);
    const std::wstring wide_to = to_wide(file->target.c_str(), -1);
    if (!is_replaceable(wide_to)) {
        return replace_result::not_replaced;
    }
    AcquireSRWLockExclusive(&armed_lock);
    // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk, so that there is no
    // later flush to fail.
    const bool moved =
        MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (moved) {
        armed = false;
    }
    ReleaseSRWLockExclusive(&armed_lock);
    return moved ? replace_result::replaced : replace_result::not_replaced;
}

void remove_file(file_beside* file)
{
    const std::wstring wide = to_wide(file->name.c_str(), -1);
    AcquireSRWLockExclusive(&armed_lock);
    static_cast<void>(DeleteFileW(wide.c_str()));
    armed = false;
    ReleaseSRWLockExclusive(&armed_lock);
}

bool file_names_ignore_case()
{
    return true;
}

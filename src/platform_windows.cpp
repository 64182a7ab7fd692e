// Windows: the C runtime hands main its arguments in the ANSI code page, which cannot hold
// every file name, so the arguments are taken from the wide-character command line and carried
// through the run as UTF-8; the image is opened through the wide-character API.

#include "platform.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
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

std::FILE* create_file_beside(const std::string& path, std::string* name)
{
    // The folder ends at the last separator, or after a drive's colon as in "C:new.img".
    const std::size_t end = path.find_last_of("/\\:");
    const std::string folder = end == std::string::npos ? std::string() : path.substr(0, end + 1);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        *name = folder + ".tovrak-pack-" + std::to_string(attempt) + ".tmp";
        const std::wstring wide = to_wide(name->c_str(), -1);
        const int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return nullptr;
        }
        std::FILE* stream = _fdopen(fd, "wb");
        if (stream == nullptr) {
            static_cast<void>(_close(fd));
            remove_file(*name);
            return nullptr;
        }
        static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
        return stream;
    }
    return nullptr;
}

bool sync_file(std::FILE* stream)
{
    return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
}

bool replace_file(const std::string& from, const std::string& to)
{
    const std::wstring wide_from = to_wide(from.c_str(), -1);
    const std::wstring wide_to = to_wide(to.c_str(), -1);
    return MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const std::string& path)
{
    const std::wstring wide = to_wide(path.c_str(), -1);
    static_cast<void>(_wremove(wide.c_str()));
}

bool file_names_ignore_case()
{
    return true;
}

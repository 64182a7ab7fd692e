// Windows: the C runtime hands main its arguments in the ANSI code page, which cannot hold
// every file name, so the arguments are taken from the wide-character command line and carried
// through the run as UTF-8; the image is opened through the wide-character API.

#include "platform.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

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

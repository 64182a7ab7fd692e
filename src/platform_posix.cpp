#include "platform.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

char** start_platform(int* /*argc*/, char** argv)
{
    return argv;
}

std::FILE* open_image_file(const char* path)
{
    std::FILE* stream = std::fopen(path, "rb");
    // One read fills the whole buffer, so a stream buffer would only add a copy and a query of
    // the file; should this fail, the stream stays buffered and reads the same bytes.
    if (stream != nullptr) {
        static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
    }
    return stream;
}

void write_standard_error(const std::string& message)
{
    // Standard error is unbuffered, so this is the one write of the message.
    static_cast<void>(std::fwrite(message.data(), 1, message.size(), stderr));
}

std::FILE* create_file_beside(const std::string& path, std::string* name)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // "x": a name that some other file already has, even a dangling link's, is passed over.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        *name = folder + ".tovrak-pack-" + std::to_string(attempt) + ".tmp";
        errno = 0;
        std::FILE* stream = std::fopen(name->c_str(), "wbx");
        if (stream == nullptr && errno == EEXIST) {
            continue;
        }
        if (stream != nullptr) {
            // Each write goes from the caller's buffer to the file directly; should this fail,
            // the stream stays buffered and writes the same bytes.
            static_cast<void>(std::setvbuf(stream, nullptr, _IONBF, 0));
        }
        return stream;
    }
    return nullptr;
}

bool sync_file(std::FILE* stream)
{
    return std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
}

bool replace_file(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const std::string& path)
{
    static_cast<void>(std::remove(path.c_str()));
}

bool file_names_ignore_case()
{
    return false;
}

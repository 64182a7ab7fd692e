#include "platform.h"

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

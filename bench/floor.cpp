// The floor for the benchmark: the system calls that extracting an image cannot avoid, and
// nothing else. It opens, reads and closes the image; opens, writes and closes main.x and
// each region file; and writes the listing in one write. Raw POSIX calls, no checks beyond
// what it needs to stay inside its buffer, no messages: it is a yardstick, not a tool.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t size = 0x140000;
unsigned char image[size];
char listing[255 * 7];

std::int64_t entry(std::size_t k)
{
    const unsigned char* p = image + 0x2C00 + 4 * k;
    const std::uint32_t v = std::uint32_t{p[0]} << 24U | std::uint32_t{p[1]} << 16U | std::uint32_t{p[2]} << 8U | p[3];
    return v < 0x80000000U ? std::int64_t{v} : std::int64_t{v} - 0x100000000;
}

void put(const char* name, const unsigned char* data, std::size_t length)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) {
        static_cast<void>(write(fd, data, length));
        close(fd);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 1;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        return 1;
    }
    std::size_t got = 0;
    for (ssize_t n = 1; got < size && n > 0; got += static_cast<std::size_t>(n > 0 ? n : 0)) {
        n = read(fd, image + got, size - got);
    }
    close(fd);
    put("main.x", image + 0x3000, 0x9800);
    std::size_t used = 0;
    const char hex[] = "0123456789abcdef";
    for (std::size_t k = 0; k < 255; ++k) {
        const std::int64_t s = entry(k);
        const std::int64_t e = entry(k + 1);
        if (e < s) {
            break;
        }
        if (e == s || s < 0 || e > static_cast<std::int64_t>(size)) {
            continue;
        }
        char name[7] = {hex[k >> 4U], hex[k & 15U], '.', 'b', 'i', 'n', '\0'};
        for (std::size_t i = 0; i < 6; ++i) {
            listing[used + i] = name[i];
        }
        listing[used + 6] = '\n';
        used += 7;
        put(name, image + s, static_cast<std::size_t>(e - s));
    }
    if (used > 0) {
        static_cast<void>(write(1, listing, used));
    }
    return 0;
}

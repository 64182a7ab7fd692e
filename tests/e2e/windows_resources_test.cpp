// Reads the resources of the built tovrak.exe back from the file: the version resource that
// Explorer's Properties show, and the application manifest that Windows reads at start-up.
//
//   windows_resources_test --exe PATH --name PROGRAM --version X.Y.Z --description TEXT
//
// The PE file is parsed here, little-endian field by field: the section table, the resource
// directory, the VS_VERSIONINFO tree and the manifest's bytes.

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Filled by main from the command line before RUN_ALL_TESTS, and read by the tests and
// resources_of_type afterwards. An option that was not given leaves its string empty, which the
// tests check for the ones they cannot do without.
std::string exe_path;
std::string program;
std::string version;
std::string description;

using test_support::bytes;

// Type numbers as they stand in the first level of the resource directory; resources_of_type
// compares them with resource::type.
constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t rt_manifest = 24;
constexpr std::uint32_t createprocess_manifest_id = 1;

// A little-endian field of the file; reads past the end come back as nullopt.
std::optional<std::uint32_t> le(const bytes& data, std::size_t at, std::size_t width)
{
    // Testing `at` first keeps the subtraction from wrapping, and avoiding at + width keeps a huge
    // offset taken from the file from overflowing.
    if (at > data.size() || width > data.size() - at) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        // Goes from the last byte down to the first, so the byte at `at` ends up lowest: 34 12
        // with width 2 gives 0x12, then 0x1234. The width must not exceed 4, or the high bytes are
        // shifted out.
        value = value << 8U | data[at + i - 1];
    }
    return value;
}

struct resource {
    // The ids met on the way down the three directory levels. An entry that is named by a string
    // carries the high bit in this field, so it cannot equal one of the small numeric constants
    // above.
    std::uint32_t type;
    std::uint32_t id;
    std::uint32_t language;
    bytes data;
};

// The resources of a PE image with numeric type and name, or an error message.
struct pe_resources {
    std::vector<resource> found;
    // Empty on success. After a failure, `found` still holds what was read before it, so check
    // this first.
    std::string error;
};

// Goes from the DOS header to the PE headers, the section table and the resource directory, then
// copies out each resource's bytes. The section table has to be read before the directory, because
// file_offset needs it to turn addresses into file positions.
pe_resources read_resources(const bytes& file)
{
    pe_resources result;
    const auto fail = [&](const std::string& what) {
        result.error = what;
        return result;
    };
    // The DOS header keeps the offset of the PE signature at 0x3C.
    const auto pe = le(file, 0x3C, 4);
    // The size test comes before the indexing and the test of `pe` before its use. A signature
    // that cannot be read is nullopt, which compares unequal to the number and so fails here too.
    if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z' || !pe || le(file, *pe, 4) != 0x00004550U) {
        return fail("not a PE file");
    }
    const std::size_t coff = *pe + 4;
    const auto sections = le(file, coff + 2, 2);
    const auto optional_size = le(file, coff + 16, 2);
    const std::size_t optional = coff + 20;
    const auto magic = le(file, optional, 2);
    if (!sections || !optional_size || !magic) {
        return fail("truncated headers");
    }
    // The data directories follow the fixed fields: 96 bytes of them in PE32, 112 in PE32+.
    const std::size_t directories = optional + (*magic == 0x20B ? 112 : 96);
    // Each directory is an address and a size; the third is the resources'.
    constexpr std::size_t resource_directory = 2;
    // In a PE32+ file this is 112 + 2 * 8 = 128 bytes into the optional header. A zero address
    // means that the image has no resources.
    const auto resource_rva = le(file, directories + resource_directory * 8, 4);
    if (!resource_rva || *resource_rva == 0) {
        return fail("no resource directory");
    }

    struct section {
        std::uint32_t address, size, raw_offset, raw_size;
    };
    std::vector<section> table;
    for (std::size_t i = 0; i < *sections; ++i) {
        // The section table starts right after the optional header, whose length the COFF header
        // states, and each of its rows is 40 bytes long.
        const std::size_t at = optional + *optional_size + i * 40;
        const auto vsize = le(file, at + 8, 4);
        const auto address = le(file, at + 12, 4);
        const auto raw_size = le(file, at + 16, 4);
        const auto raw_offset = le(file, at + 20, 4);
        if (!vsize || !address || !raw_size || !raw_offset) {
            return fail("truncated section table");
        }
        table.push_back({*address, *vsize, *raw_offset, *raw_size});
    }
    // Turns an address in the loaded image into a position in the file. With a section at address
    // 0x5000 whose raw data starts at 0x3000, 0x5120 becomes 0x3120. The limit is raw_size, as
    // only those bytes are present in the file.
    const auto file_offset = [&](std::uint32_t rva) -> std::optional<std::size_t> {
        for (const section& s : table) {
            if (rva >= s.address && rva - s.address < s.raw_size) {
                return std::size_t{s.raw_offset} + (rva - s.address);
            }
        }
        return std::nullopt;
    };
    const auto base = file_offset(*resource_rva);
    if (!base) {
        return fail("the resource directory lies in no section");
    }

    // Three levels: type, name, language. An entry's high bit marks a subdirectory.
    struct entry {
        std::uint32_t id;
        std::uint32_t offset;
    };
    // Lists one directory table, given its offset from the start of the resource directory. The
    // 16-byte header ends with the counts of named and numbered entries, which follow as pairs of
    // id and offset, 8 bytes each. Entries that run past the end of the file are left out.
    const auto entries = [&](std::uint32_t directory) {
        std::vector<entry> list;
        const std::size_t at = *base + directory;
        const auto named = le(file, at + 12, 2);
        const auto numbered = le(file, at + 14, 2);
        for (std::size_t i = 0; named && numbered && i < std::size_t{*named} + *numbered; ++i) {
            const auto id = le(file, at + 16 + i * 8, 4);
            const auto offset = le(file, at + 20 + i * 8, 4);
            if (id && offset) {
                list.push_back({*id, *offset});
            }
        }
        return list;
    };
    constexpr std::uint32_t subdirectory = 0x80000000U;
    for (const entry& type : entries(0)) {
        // The mask strips the marker bit and leaves the plain offset that `entries` expects.
        for (const entry& name : entries(type.offset & ~subdirectory)) {
            for (const entry& language : entries(name.offset & ~subdirectory)) {
                // The third level points to a data entry: an address, then a size. Its position
                // counts from the directory's start like the offsets above, but the address it
                // holds is relative to the image and must go through file_offset.
                const auto data_rva = le(file, *base + language.offset, 4);
                const auto data_size = le(file, *base + language.offset + 4, 4);
                const auto at = data_rva ? file_offset(*data_rva) : std::nullopt;
                if (!data_size || !at || *data_size > file.size() - *at) {
                    return fail("a resource's data lies outside the file");
                }
                const auto begin = file.begin() + static_cast<std::ptrdiff_t>(*at);
                result.found.push_back(
                    {type.id, name.id, language.id, bytes(begin, begin + static_cast<std::ptrdiff_t>(*data_size))});
            }
        }
    }
    return result;
}

// One node of VS_VERSIONINFO: a key, a value and children, each aligned to four bytes.
struct version_node {
    std::string key;
    bytes value;
    std::vector<version_node> children;
};

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40.
std::size_t align4(std::size_t at)
{
    return (at + 3) & ~std::size_t{3};
}

// Reads UTF-16 up to its terminator; the keys and values here are ASCII.
std::string utf16(const bytes& data, std::size_t* at, std::size_t end)
{
    std::string text;
    // Needs two whole bytes below `end`, so text without a terminator simply stops there. `end`
    // must not exceed data.size(), as the result of le is used unchecked. On return *at is past
    // the terminator, where read_node goes on.
    while (*at + 1 < end) {
        const std::uint32_t unit = *le(data, *at, 2);
        *at += 2;
        if (unit == 0) {
            break;
        }
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

// Reads the node at `at` and, by recursion, its children; one malformed child makes the whole
// result nullopt. It takes the full data and an offset, not a slice, because the alignment counts
// from the start of the resource.
std::optional<version_node> read_node(const bytes& data, std::size_t at)
{
    const auto length = le(data, at, 2);
    const auto value_length = le(data, at + 2, 2);
    const auto type = le(data, at + 4, 2);
    // The three 16-bit header fields take 6 bytes, so a shorter length is invalid. Refusing it
    // also guarantees that the loop over the children moves forward.
    if (!length || !value_length || !type || *length < 6 || *length > data.size() - at) {
        return std::nullopt;
    }
    const std::size_t end = at + *length;
    std::size_t key_end = at + 6;
    const std::string key = utf16(data, &key_end, end);
    // For the root, the key VS_VERSION_INFO takes 32 bytes with its terminator, so it ends at 6 +
    // 32 = 38 and the value starts at 40.
    std::size_t cursor = align4(key_end);
    // A text value's length counts 16-bit units, a binary one's counts bytes.
    const std::size_t unit = *type == 1 ? 2 : 1;
    // The text "1.2.3" with its terminator has a length of 6 units, which is 12 bytes.
    const std::size_t value_bytes = unit * *value_length;
    if (value_bytes > end - std::min(cursor, end)) {
        return std::nullopt;
    }
    version_node node{key,
                      bytes(data.begin() + static_cast<std::ptrdiff_t>(cursor),
                            data.begin() + static_cast<std::ptrdiff_t>(cursor + value_bytes)),
                      {}};
    cursor = align4(cursor + value_bytes);
    // Fewer than 6 bytes cannot hold another header, so they are taken as padding.
    while (cursor + 6 <= end) {
        const auto child = read_node(data, cursor);
        if (!child) {
            return std::nullopt;
        }
        const std::size_t child_length = *le(data, cursor, 2);
        node.children.push_back(*child);
        // A child's length leaves out the padding after it, so the next sibling starts at the
        // aligned position.
        cursor = align4(cursor + child_length);
    }
    return node;
}

std::string text_value(const version_node& node)
{
    std::size_t at = 0;
    return utf16(node.value, &at, node.value.size());
}

std::vector<resource> resources_of_type(std::uint32_t type)
{
    const pe_resources all = read_resources(test_support::read_file(exe_path));
    // An EXPECT, since gtest's ASSERT macros need a function that returns void. The callers stop
    // at their own check of the count.
    EXPECT_EQ(all.error, "") << exe_path;
    std::vector<resource> of_type;
    for (const resource& r : all.found) {
        if (r.type == type) {
            of_type.push_back(r);
        }
    }
    return of_type;
}

// "1.2.3" as the two 32-bit halves of a fixed version: 1.2.3.0.
std::pair<std::uint32_t, std::uint32_t> fixed_version(const std::string& dotted)
{
    std::istringstream in(dotted);
    // The zeros stay for parts that the text lacks: "1.2" gives 1.2.0.0.
    std::uint32_t part[3] = {};
    char dot = 0;
    in >> part[0] >> dot >> part[1] >> dot >> part[2];
    // "1.2.3" gives 0x00010002 and 0x00030000. Each part has to fit into 16 bits.
    return {part[0] << 16U | part[1], part[2] << 16U};
}

TEST(WindowsResources, VersionResourceNamesTheProductAndItsVersion)
{
    ASSERT_FALSE(exe_path.empty() || program.empty() || version.empty()) << "no --exe, --name or --version given";
    const std::vector<resource> found = resources_of_type(rt_version);
    ASSERT_EQ(found.size(), 1U) << "one version resource";
    const std::optional<version_node> root = read_node(found[0].data, 0);
    ASSERT_TRUE(root.has_value()) << "VS_VERSIONINFO does not parse";
    EXPECT_EQ(root->key, "VS_VERSION_INFO");

    // VS_FIXEDFILEINFO: the signature, then the file and product versions.
    ASSERT_EQ(root->value.size(), 52U);
    EXPECT_EQ(le(root->value, 0, 4), 0xFEEF04BDU);
    const auto [high, low] = fixed_version(version);
    // The half with major and minor comes first, although each half is itself little-endian.
    EXPECT_EQ(le(root->value, 8, 4), high) << "file version";
    EXPECT_EQ(le(root->value, 12, 4), low) << "file version";
    EXPECT_EQ(le(root->value, 16, 4), high) << "product version";
    EXPECT_EQ(le(root->value, 20, 4), low) << "product version";

    std::map<std::string, std::string> strings;
    // A list, so that a second string table shows up as a mismatch below.
    std::vector<std::string> tables;
    bool translation = false;
    for (const version_node& block : root->children) {
        for (const version_node& table : block.children) {
            if (block.key == "StringFileInfo") {
                tables.push_back(table.key);
                for (const version_node& value : table.children) {
                    strings[value.key] = text_value(value);
                }
            } else if (block.key == "VarFileInfo" && table.key == "Translation") {
                // US English (0x0409) in Unicode (1200), matching the string table's name.
                translation = le(table.value, 0, 2) == 0x0409U && le(table.value, 2, 2) == 1200U;
            }
        }
    }
    EXPECT_EQ(tables, std::vector<std::string>{"040904B0"});
    EXPECT_TRUE(translation) << "VarFileInfo\\Translation names US English, Unicode";
    // A key that is absent reads as an empty string here and is reported as a mismatch.
    EXPECT_EQ(strings["ProductName"], "tovrak");
    EXPECT_EQ(strings["FileDescription"], description);
    EXPECT_EQ(strings["FileVersion"], version);
    EXPECT_EQ(strings["ProductVersion"], version);
    EXPECT_EQ(strings["OriginalFilename"], program + ".exe");
    EXPECT_EQ(strings["InternalName"], program);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the line open.
    EXPECT_EQ(strings["LegalCopyright"].rfind("Copyright (c) ", 0), 0U) << strings["LegalCopyright"];
}

TEST(WindowsResources, ManifestDeclaresLongPathsAndWindows10)
{
    ASSERT_FALSE(exe_path.empty()) << "no --exe given";
    const std::vector<resource> found = resources_of_type(rt_manifest);
    ASSERT_EQ(found.size(), 1U) << "one manifest";
    EXPECT_EQ(found[0].id, createprocess_manifest_id) << "Windows reads the manifest of resource 1 at start-up";

    // Whitespace is collapsed, so that the checks read the elements, not the layout.
    std::string manifest;
    for (const unsigned char c : found[0].data) {
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        // Drops whitespace at the very start and after a space already written: a line break and
        // four spaces between two tags become one space. The searches below rely on this where
        // they expect "> <".
        if (!space || (!manifest.empty() && manifest.back() != ' ')) {
            manifest.push_back(space ? ' ' : static_cast<char>(c));
        }
    }
    EXPECT_NE(manifest.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                            "</longPathAware>"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"> <windowsSettings> "
                            "<longPathAware"),
              std::string::npos)
        << "longPathAware belongs in application/windowsSettings: " << manifest;
    // The GUID by which a program declares that it supports Windows 10 and 11.
    EXPECT_NE(manifest.find("<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"> <application> "),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos)
        << manifest;
    // The manifest wants four parts, so 1.2.3 is looked for as 1.2.3.0. The text stops before the
    // end of the tag, which lets further attributes follow.
    EXPECT_NE(manifest.find("<assemblyIdentity type=\"win32\" name=\"" + program + "\" version=\"" + version + ".0\""),
              std::string::npos)
        << manifest;
}

} // namespace

int main(int argc, char** argv)
{
    // gtest goes first, because it removes its own flags from argv before read_flags looks at the
    // rest.
    testing::InitGoogleTest(&argc, argv);
    if (!test_support::read_flags(
            argc, argv,
            {{"--exe", &exe_path}, {"--name", &program}, {"--version", &version}, {"--description", &description}})) {
        // Differs from the 1 that RUN_ALL_TESTS returns for failed tests.
        return 2;
    }
    return RUN_ALL_TESTS();
}

// Unit tests of the programs' shared command line: which option a command line gives, where its
// paths begin, and which command lines only the usage line answers.

#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReadCommandLine, OneOptionAtMostBeforeThePathsAndDashesBeforeAnyPath)
{
    // One command line and what reading it must give. first_path is an index into the full argv,
    // where the program's name is 0: in "--json", "--", "--json" the option is at 1, the dashes at
    // 2 and the path at 3.
    struct row {
        std::vector<const char*> argv; // after the program's name
        // The exact number of paths required: with 1, both "a" "b" and no path at all are
        // unusable.
        int paths;
        bool usable;
        // The index in the list of options passed below, 0 for --json and 1 for --bytes, or
        // no_option.
        int option;
        int first_path;
    };
    // An unlisted word such as -x counts as a path, while a listed option after a path is refused
    // unless "--" came before the paths.
    const row rows[] = {
        {{"a"}, 1, true, no_option, 1},
        {{"--json", "a"}, 1, true, 0, 2},
        {{"--json", "--", "--json"}, 1, true, 0, 3},
        {{"--", "-x"}, 1, true, no_option, 2},
        {{"--", "--"}, 1, true, no_option, 2},
        {{"-x"}, 1, true, no_option, 1},
        {{"--bytes", "a", "b"}, 2, true, 1, 2},
        {{"--json", "--json", "a"}, 1, false, 0, 0},
        {{"--json", "--bytes", "a", "b"}, 2, false, 0, 0},
        {{"--json"}, 1, false, 0, 0},
        {{"--"}, 1, false, 0, 0},
        {{}, 1, false, 0, 0},
        {{"a", "b"}, 1, false, 0, 0},
        {{"a", "--json"}, 2, false, 0, 0},
        {{"--", "a", "--json"}, 2, true, no_option, 2},
        {{"a", "--", "b"}, 2, false, 0, 0},
    };
    for (const row& r : rows) {
        std::vector<const char*> argv = {"tovrak-diff"};
        argv.insert(argv.end(), r.argv.begin(), r.argv.end());
        std::string shown;
        for (const char* argument : r.argv) {
            shown += std::string(" ") + argument;
        }
        const command_line line =
            read_command_line(static_cast<int>(argv.size()), argv.data(), {"--json", "--bytes"}, r.paths);
        EXPECT_EQ(line.usable, r.usable) << shown;
        // Unusable rows hold zeros only as fillers, so the option and path index are compared only
        // when both sides are usable.
        if (r.usable && line.usable) {
            EXPECT_EQ(line.option, r.option) << shown;
            EXPECT_EQ(line.first_path, r.first_path) << shown;
        }
    }
}

TEST(StandardAnswer, VersionAndHelpAloneAndNothingElse)
{
    const program_help list{"tovrak-list", "tovrak-list <disk image>\n", "It lists.", "  --json  as JSON\n",
                            "Looking inside an image"};
    const char* version[] = {"tovrak-list", "--version"};
    EXPECT_EQ(standard_answer(2, version, list), std::string("tovrak-list ") + tovrak_version() + "\n");
    const char* help[] = {"tovrak-list", "--help"};
    const std::string said = standard_answer(2, help, list);
    // The expected text stops before the address for reports, so only the answer's beginning and
    // its final newline are pinned.
    const std::string usage = "tovrak-list <disk image>\ntovrak-list --version | --help\n\nIt lists.\n\n"
                              "  --json  as JSON\n\n"
                              "tovrak, which splits an image, takes no option: tovrak <disk image>.\n"
                              "The manual: man tovrak-list, or the README's section \"Looking inside an image\".\n"
                              "Report a fault to ";
    EXPECT_EQ(said.substr(0, usage.size()), usage);
    EXPECT_EQ(said.back(), '\n');
    // One more argument means --help no longer stands alone.
    const char* other[] = {"tovrak-list", "--help", "x"};
    EXPECT_EQ(standard_answer(3, other, list), "");
}

} // namespace

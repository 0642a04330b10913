// Which outputs name an input or each other: by device and inode where the file exists, by the
// resolved path where it does not yet.

#include "wave/write/OutputClash.h"

#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks which output paths are reported as clashing by setting up one real folder where the same
// file can be reached under several names, then running a table of output lists against a single
// input. The folder, the links and the input must exist before the rows run. Each row compares the
// whole message, so both its wording and the order in which the two paths appear are fixed here.
TEST(OutputClash, FindsEveryNameOfOneFile)
{
    testwav::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const std::string input = folder.Write("take.wav", {'x'});
    std::filesystem::create_directory(root / "real");
    std::filesystem::create_directory_symlink(root / "real", root / "alias");
    // The link gives take.wav a second name with the same inode, so nothing in the two path texts
    // shows that they are one file.
    std::filesystem::create_hard_link(input, root / "second.wav");
    const std::string r = root.string() + "/";

    struct Row
    {
        const char *name;
        std::vector<std::string> outputs;
        std::optional<std::string> clash;
    };
    const std::vector<Row> rows{
        {"DistinctNames", {r + "a.txt", r + "real/a.txt"}, std::nullopt},
        {"TheInputByAnotherSpelling",
         {r + "real/../take.wav"},
         "out " + r + "real/../take.wav would replace in " + input},
        {"AHardLinkOfTheInput",
         {r + "second.wav"},
         "out " + r + "second.wav would replace in " + input},
        {"NewNamesThroughALinkedFolder",
         {r + "real/new.txt", r + "alias/new.txt"},
         "out " + r + "real/new.txt and out " + r + "alias/new.txt name the same file"},
        {"NewNamesSpelledTwoWays",
         {r + "x.txt", r + "real/../x.txt"},
         "out " + r + "x.txt and out " + r + "real/../x.txt name the same file"},
        {"EmptyNamesPassed", {"", ""}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<NamedPath> outputs;
        for (const std::string &path : row.outputs)
            outputs.push_back({"out", path});
        EXPECT_EQ(FindOutputClash({{"in", input}}, outputs), row.clash);
    }
}

} // namespace

// The one path by which refusals reach the user: the default writes to standard error, an
// installed reporter receives every message, and reporters can be swapped at any time.

#include "wave/ErrorReporter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ErrorReporter, DefaultWritesTheMessageToStandardError)
{
    const ErrorReporter previous = SetErrorReporter({});
    ::testing::internal::CaptureStderr();
    ReportErrorMessage("RIFF chunk not found");
    const std::string written = ::testing::internal::GetCapturedStderr();
    SetErrorReporter(previous);
    EXPECT_EQ(written, "Error: RIFF chunk not found\n");
}

TEST(ErrorReporter, InstalledReporterReceivesEveryMessageAndTheEarlierOneComesBack)
{
    std::vector<std::string> first;
    std::vector<std::string> second;
    const ErrorReporter original =
        SetErrorReporter([&](const std::string &message) { first.push_back(message); });
    ReportErrorMessage("one");
    const ErrorReporter firstReporter =
        SetErrorReporter([&](const std::string &message) { second.push_back(message); });
    ReportErrorMessage("two");
    SetErrorReporter(firstReporter);
    ReportErrorMessage("three");
    SetErrorReporter(original);

    EXPECT_EQ(first, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(second, std::vector<std::string>{"two"});
}

// A reporter that hands over to another while it runs (a one-shot reporter, say) must not pull
// its own state away from under itself.
TEST(ErrorReporter, ReporterMayReplaceItselfWhileItRuns)
{
    std::vector<std::string> seen;
    const auto label = std::make_shared<std::string>("first: ");
    const ErrorReporter original = SetErrorReporter([&seen, label](const std::string &message) {
        SetErrorReporter([&seen](const std::string &later) { seen.push_back("later: " + later); });
        // The captures of this reporter are still read after it has been replaced.
        seen.push_back(*label + message);
    });
    ReportErrorMessage("one");
    ReportErrorMessage("two");
    SetErrorReporter(original);

    EXPECT_EQ(seen, (std::vector<std::string>{"first: one", "later: two"}));
}

} // namespace

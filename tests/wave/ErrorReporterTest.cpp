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

// A reporter that hands over to another while it runs (a one-shot reporter, say) must not have
// its own state destroyed under it. Its state here is a token whose release is recorded outside
// the reporter, so that the check reads nothing that the reporter owns.
bool tokenReleased = false;
std::vector<std::string> seenMessages;

TEST(ErrorReporter, ReporterMayReplaceItselfWhileItRuns)
{
    tokenReleased = false;
    seenMessages.clear();
    auto token = std::shared_ptr<int>(new int(0), [](int *value) {
        delete value;
        tokenReleased = true;
    });
    const ErrorReporter original = SetErrorReporter([token](const std::string &message) {
        SetErrorReporter(
            [](const std::string &later) { seenMessages.push_back("later: " + later); });
        seenMessages.push_back(std::string(tokenReleased ? "released: " : "first: ") + message);
    });
    token.reset(); // the installed reporter now holds the only copy
    ReportErrorMessage("one");
    ReportErrorMessage("two");
    SetErrorReporter(original);

    EXPECT_EQ(seenMessages, (std::vector<std::string>{"first: one", "later: two"}));
    EXPECT_TRUE(tokenReleased);
}

} // namespace

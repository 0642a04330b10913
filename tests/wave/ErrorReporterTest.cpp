// The one path by which refusals reach the user: the default writes to standard error, an
// installed reporter receives every message, and reporters can be swapped at any time.

#include "wave/ErrorReporter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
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

// Threads that load side by side each hear their own refusals; the program's reporter hears
// the rest, and nested thread reporters give way to the outer one when they go.
TEST(ErrorReporter, ThreadReporterTakesThisThreadsMessagesOnly)
{
    std::vector<std::string> program;
    const ErrorReporter original =
        SetErrorReporter([&](const std::string &message) { program.push_back(message); });
    std::vector<std::string> outer;
    std::vector<std::string> inner;
    std::vector<std::string> other;
    {
        ThreadErrorReporter outerReporter(
            [&](const std::string &message) { outer.push_back(message); });
        ReportErrorMessage("a");
        {
            ThreadErrorReporter innerReporter(
                [&](const std::string &message) { inner.push_back(message); });
            ReportErrorMessage("b");
            std::thread otherThread([&] {
                ThreadErrorReporter otherReporter(
                    [&](const std::string &message) { other.push_back(message); });
                ReportErrorMessage("c");
            });
            otherThread.join();
            std::thread plainThread([] { ReportErrorMessage("d"); });
            plainThread.join();
        }
        ReportErrorMessage("e");
    }
    ReportErrorMessage("f");
    SetErrorReporter(original);

    EXPECT_EQ(outer, (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(inner, std::vector<std::string>{"b"});
    EXPECT_EQ(other, std::vector<std::string>{"c"});
    EXPECT_EQ(program, (std::vector<std::string>{"d", "f"}));
}

} // namespace

// The batch runner on its own, with jobs that are plain functions: the order of the output
// whatever order files finish in, failing files among good ones, the number of files worked on
// at once, and the progress line.

#include "cli/Batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Captured
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

Captured RunCaptured(const std::vector<std::string> &paths, const FileJob &job,
                     const BatchSettings &settings)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Captured captured;
    captured.exitCode = RunBatch(paths, job, settings);
    captured.out = testing::internal::GetCapturedStdout();
    captured.err = testing::internal::GetCapturedStderr();
    return captured;
}

std::vector<std::string> Names(std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t index = 0; index < count; ++index)
        names.push_back("file" + std::to_string(index));
    return names;
}

// Files that finish last to first: each waits until the one after it is done. Their output
// still comes in input order, each file's errors after its own lines.
TEST(BatchRunner, OutputComesInInputOrderWhateverOrderFilesFinishIn)
{
    const std::vector<std::string> paths = Names(4);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> finished(paths.size(), false);
    std::vector<std::string> finishOrder;
    const FileJob job = [&](const std::string &path, std::size_t index) {
        EXPECT_EQ(path, paths[index]);
        std::unique_lock lock(mutex);
        const bool nextDone = changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return index + 1 == finished.size() || finished[index + 1];
        });
        FileOut() << path << " line 1\n" << path << " line 2\n";
        FileErr() << path << " warning\n";
        finished[index] = true;
        finishOrder.push_back(path);
        changed.notify_all();
        return nextDone ? 0 : 1;
    };

    const Captured result = RunCaptured(paths, job, {4, "written", false});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(finishOrder, (std::vector<std::string>{"file3", "file2", "file1", "file0"}));
    EXPECT_EQ(result.out, "file0 line 1\nfile0 line 2\nfile1 line 1\nfile1 line 2\n"
                          "file2 line 1\nfile2 line 2\nfile3 line 1\nfile3 line 2\n");
    EXPECT_EQ(result.err, "file0 warning\nfile1 warning\nfile2 warning\nfile3 warning\n");
}

// A file that fails, by its exit code or by an exception, is named on standard error; the
// files after it still run, and the exit code says that something failed.
TEST(BatchRunner, FailingFilesAreNamedAndTheRestGoOn)
{
    const std::vector<std::string> paths{"good0", "refused", "good1", "throws", "good2"};
    std::atomic<int> jobsRun{0};
    const FileJob job = [&](const std::string &path, std::size_t) {
        ++jobsRun;
        if (path == "throws")
            throw std::runtime_error("no memory for the table");
        if (path == "refused") {
            FileErr() << "tondrel-cli: refused: RIFF chunk not found\n";
            return 1;
        }
        FileOut() << path << '\n';
        return 0;
    };

    for (const unsigned workerCount : {1u, 3u}) {
        SCOPED_TRACE(workerCount);
        jobsRun = 0;
        const Captured result = RunCaptured(paths, job, {workerCount, "written", false});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(jobsRun, 5);
        EXPECT_EQ(result.out, "good0\ngood1\ngood2\n");
        EXPECT_EQ(result.err, "tondrel-cli: refused: RIFF chunk not found\n"
                              "tondrel-cli: throws: no memory for the table\n"
                              "tondrel-cli: 2 of 5 files failed\n");
    }
}

// No more files are worked on at once than asked for, and as many as asked for are.
TEST(BatchRunner, WorksOnAsManyFilesAtOnceAsAsked)
{
    for (const unsigned workerCount : {1u, 2u, 3u}) {
        SCOPED_TRACE(workerCount);
        std::mutex mutex;
        std::condition_variable changed;
        int runningCount = 0;
        int mostRunning = 0;
        const FileJob job = [&](const std::string &, std::size_t) {
            std::unique_lock lock(mutex);
            ++runningCount;
            mostRunning = std::max(mostRunning, runningCount);
            changed.notify_all();
            // Each job stays until as many as asked for have run side by side (or a while has
            // passed, which the check below then catches).
            changed.wait_for(lock, std::chrono::seconds(5), [&] {
                return mostRunning >= static_cast<int>(workerCount);
            });
            --runningCount;
            return 0;
        };
        const Captured result = RunCaptured(Names(7), job, {workerCount, "written", false});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(mostRunning, static_cast<int>(workerCount));
    }
}

// One file is run as before batches existed: on the calling thread, straight to the standard
// streams, with its own exit code and no summary.
TEST(BatchRunner, OneFileRunsStraightThrough)
{
    bool sawBatch = true;
    bool sawStandardStreams = false;
    const FileJob job = [&](const std::string &path, std::size_t) {
        sawBatch = InBatch();
        sawStandardStreams = &FileOut() == &std::cout && &FileErr() == &std::cerr;
        FileOut() << path << '\n';
        return 2;
    };
    const Captured result = RunCaptured({"only"}, job, {4, "written", true});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_FALSE(sawBatch);
    EXPECT_TRUE(sawStandardStreams);
    EXPECT_EQ(result.out, "only\n");
    EXPECT_EQ(result.err, "");
}

// The progress line counts files done and the segments the jobs report, is emptied before any
// file's errors are printed, and is emptied at the end.
TEST(BatchRunner, ProgressLineCountsFilesAndSegments)
{
    const FileJob job = [&](const std::string &path, std::size_t) {
        EXPECT_TRUE(InBatch());
        CountSegments(path == "a" ? 3 : 4);
        if (path == "b")
            FileErr() << "b failed\n";
        return path == "b" ? 1 : 0;
    };
    const std::string clear = "\r\033[K";

    const Captured shown = RunCaptured({"a", "b"}, job, {1, "found", true});
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_EQ(shown.err, clear + "0/2 files, 0 segments found" + clear +
                             "0/2 files, 3 segments found" + clear + clear +
                             "1/2 files, 3 segments found" + clear +
                             "1/2 files, 7 segments found" + clear + "b failed\n" + clear +
                             "2/2 files, 7 segments found" + clear +
                             "tondrel-cli: 1 of 2 files failed\n");

    const Captured hidden = RunCaptured({"a", "b"}, job, {1, "found", false});
    EXPECT_EQ(hidden.err, "b failed\ntondrel-cli: 1 of 2 files failed\n");
}

} // namespace

/*
 * Spreads one job over many input files on several threads while keeping the printed results in
 * input order. Workers draw file indexes from a shared atomic counter and run the job with
 * thread-local pointers aimed at that file's own buffers. They then store the outcome in the
 * file's slot under outputMutex. Whichever worker finishes the earliest unprinted file also prints
 * it, with the finished files waiting right behind it. The free functions at the end find the
 * current file through the thread-local pointers, so a job needs no handle to its batch.
 */
#include "cli/Batch.h"

#include "cli/CliCommon.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <locale>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

namespace {

class Batch;

// Set on a worker thread while it runs one file's job.
thread_local std::ostream *threadOut = nullptr;
thread_local std::ostream *threadErr = nullptr;
thread_local Batch *threadBatch = nullptr;

// Good for a single Run: the counters and the print position are not reset afterwards.
class Batch
{
public:
    Batch(const std::vector<std::string> &paths, const FileJob &fileJob,
          const BatchSettings &batchSettings)
        : inputPaths(paths)
        , job(fileJob)
        , settings(batchSettings)
        , slots(paths.size())
    {}

    int Run()
    {
        {
            const std::lock_guard lock(outputMutex);
            DrawProgress();
        }
        // A count of 0 is raised to 1. With 40 asked for and 5 files, the clamp gives 32 and the
        // minimum 5, so 4 threads are started beside the calling one.
        const std::size_t workerCount = std::min<std::size_t>(
            std::clamp(settings.workerCount, 1u, MaxWorkerCount), inputPaths.size());
        std::vector<std::thread> workers;
        // The calling thread is one of the workers; when no further thread can be had, the
        // batch goes on with fewer.
        for (std::size_t index = 1; index < workerCount; ++index) {
            try {
                workers.emplace_back([this] { Work(); });
            } catch (const std::system_error &) {
                // Leaves only the loop, because the threads already started must still be joined:
                // destroying a joinable std::thread terminates the program.
                break;
            }
        }
        Work();
        for (std::thread &worker : workers)
            worker.join();

        const std::lock_guard lock(outputMutex);
        ClearProgress();
        if (failedCount > 0) {
            std::cout.flush();
            std::cerr << ProgramName << ": " << failedCount << " of " << inputPaths.size()
                      << " files failed\n"
                      << std::flush;
            return ExitFailure;
        }
        return ExitDone;
    }

    void AddSegments(std::int64_t count)
    {
        const std::lock_guard lock(outputMutex);
        segmentCount += count;
        DrawProgress();
    }

private:
    struct Slot
    {
        bool done = false;
        int exitCode = ExitDone;
        std::string out;
        std::string err;
    };

    void Work()
    {
        // The increment hands out the old value, so no two workers get the same file. Each worker
        // stops on its first index past the end; with 3 files and 2 workers the counter ends at 5.
        for (std::size_t index = nextToStart++; index < inputPaths.size(); index = nextToStart++)
            RunFile(index);
    }

    void RunFile(std::size_t index)
    {
        // The buffers write numbers as standard output does: whatever the user's locale says.
        std::ostringstream out;
        std::ostringstream err;
        out.imbue(std::locale::classic());
        err.imbue(std::locale::classic());
        threadOut = &out;
        threadErr = &err;
        threadBatch = this;
        // Stays a failure when the job leaves by an exception.
        int exitCode = ExitFailure;
        try {
            exitCode = job(inputPaths[index], index);
        } catch (const std::exception &error) {
            err << ProgramName << ": " << inputPaths[index] << ": " << error.what() << '\n';
        } catch (...) {
            err << ProgramName << ": " << inputPaths[index] << ": unexpected failure\n";
        }
        // The buffers die with this call, and the calling thread goes on to other code after the
        // batch, so no pointer to them may remain.
        threadOut = nullptr;
        threadErr = nullptr;
        threadBatch = nullptr;

        // Taken only once the job has returned: jobs run in parallel, and AddSegments locks the
        // same mutex from inside a job.
        const std::lock_guard lock(outputMutex);
        Slot &slot = slots[index];
        slot.done = true;
        slot.exitCode = exitCode;
        slot.out = std::move(out).str();
        slot.err = std::move(err).str();
        ++doneCount;
        if (exitCode != ExitDone)
            ++failedCount;
        PrintFinishedInOrder();
        DrawProgress();
    }

    // Prints every finished file whose earlier files have all been printed. Holds outputMutex.
    void PrintFinishedInOrder()
    {
        if (nextToPrint >= slots.size() || !slots[nextToPrint].done)
            return;
        ClearProgress();
        // If files finish in the order 2, 0, 1, then 2 waits, 0 is printed alone, and 1 brings out
        // 1 and 2.
        for (; nextToPrint < slots.size() && slots[nextToPrint].done; ++nextToPrint) {
            Slot &slot = slots[nextToPrint];
            // Standard output first, so that where both go to one terminal or log, a file's
            // errors follow its own lines.
            std::cout << slot.out << std::flush;
            std::cerr << slot.err << std::flush;
            slot.out = {};
            slot.err = {};
        }
    }

    // Holds outputMutex.
    void DrawProgress()
    {
        if (!settings.showProgress)
            return;
        // Returns to the line's start and erases it, without a newline, so each draw replaces the
        // last.
        std::fprintf(stderr, "\r\033[K%zu/%zu files, %lld segments %s", doneCount,
                     inputPaths.size(), static_cast<long long>(segmentCount),
                     settings.segmentVerb.c_str());
        std::fflush(stderr);
    }

    // Empties the progress line, so that what is printed next starts clean. Holds outputMutex.
    void ClearProgress()
    {
        if (!settings.showProgress)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

    const std::vector<std::string> &inputPaths;
    // One object shared by all workers, so it must bear being called from several threads at once.
    const FileJob &job;
    const BatchSettings &settings;
    std::atomic<std::size_t> nextToStart{0};

    std::mutex outputMutex; // guards everything below
    std::vector<Slot> slots;
    std::size_t nextToPrint = 0;
    std::size_t doneCount = 0;
    std::size_t failedCount = 0;
    std::int64_t segmentCount = 0;
};

} // namespace

unsigned DefaultWorkerCount()
{
    // hardware_concurrency may return 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

int RunBatch(const std::vector<std::string> &inputPaths, const FileJob &job,
             const BatchSettings &settings)
{
    // The thread-local pointers stay null here, and an exception from the job reaches the caller
    // instead of becoming an exit code.
    if (inputPaths.size() == 1)
        return job(inputPaths.front(), 0);
    if (inputPaths.empty())
        return ExitDone;
    Batch batch(inputPaths, job, settings);
    return batch.Run();
}

std::ostream &FileOut()
{
    return threadOut != nullptr ? *threadOut : std::cout;
}

std::ostream &FileErr()
{
    return threadErr != nullptr ? *threadErr : std::cerr;
}

bool InBatch()
{
    return threadBatch != nullptr;
}

void CountSegments(std::int64_t count)
{
    // The pointer belongs to the worker thread, so counts from a thread that a job starts itself
    // are dropped.
    if (threadBatch != nullptr)
        threadBatch->AddSegments(count);
}

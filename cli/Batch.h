#pragma once

// Runs one per-file job over many input files, several at once. Each file is worked on by one
// thread with state of its own (its WaveFile, level cache and table); what the job prints is
// held back and printed in input order, so the output does not depend on the number of
// workers. A file that fails is named on standard error and the others go on.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// The job for one file: takes the input's path and its index among the inputs, prints through
// FileOut() and FileErr(), and returns an exit code (see ExitCode); anything but 0 counts as a
// failed file. An exception that leaves it fails that file only, with its message on standard
// error.
using FileJob = std::function<int(const std::string &inputPath, std::size_t fileIndex)>;

struct BatchSettings
{
    // Files worked on at once, 1 or more; more than there are files, or than MaxWorkerCount,
    // changes nothing.
    unsigned workerCount = 1;
    // What the progress line calls the segments the jobs count: "written", "found".
    std::string segmentVerb = "written";
    // Show the progress line on standard error. RunBatch's callers pass whether standard error
    // is a terminal; scripts that capture it get no progress.
    bool showProgress = false;
};

// The most files worked on at once, whatever is asked for: each holds its file mapped, and
// the loader guards only so many mapped files against a truncation at a time.
inline constexpr unsigned MaxWorkerCount = 32;

// The number of files worked on at once when -j is not given: the number of cores, at least 1.
unsigned DefaultWorkerCount();

// Runs job for every path in inputPaths.
//
// One path: job runs on the calling thread, printing straight to standard output and error;
// no progress line and no summary, so the output is what one file gave before batches existed.
// Returns the job's exit code.
//
// Several paths: up to settings.workerCount files at once. Each file's standard output and
// error are buffered and printed once the file is done and every earlier file has been
// printed: its output first, then its errors. With settings.showProgress one line on standard
// error shows "<done>/<total> files, <n> segments <verb>" while the batch runs and is emptied
// at the end. When any file failed, a last line on standard error says how many. Returns 0
// when every file gave 0, else 1.
int RunBatch(const std::vector<std::string> &inputPaths, const FileJob &job,
             const BatchSettings &settings);

// Where the job for the file being worked on by the calling thread prints: that file's buffers
// inside a batch of several files, std::cout and std::cerr otherwise.
std::ostream &FileOut();
std::ostream &FileErr();

// True on a thread working on one file of a batch of several files. Jobs leave out what only
// makes sense for a lone file (a per-piece progress line).
bool InBatch();

// Adds count to the segments of the batch's progress line (pieces written, or found). Safe
// from any thread; does nothing outside a batch.
void CountSegments(std::int64_t count);

#pragma once

// What becomes of the temporary files of a run that a signal ends (Ctrl+C, a kill, a closed
// terminal), and of those that a run killed outright (SIGKILL, a power loss) left behind.
//
// Every folder this process puts temporary files in is watched: an output folder through
// ClaimOutputFolder, which CreateTemporaryBeside calls, the decode cache's folder through
// WatchTemporaryFolder. The handlers that InstallInterruptionHandlers sets remove this process's
// temporary files from each watched folder; files already renamed into place stay, as they are
// whole.

#include <string>

// Sets the handlers of SIGINT, SIGTERM and SIGHUP. Each ends the process at once: the ffmpeg
// children are killed, this process's temporary files are removed from every watched folder,
// "<programName>: interrupted" is written to standard error, and the exit status is 128 + the
// signal's number (130 for Ctrl+C, as shells give). A second signal while that runs ends the
// process at once by the signal's own action. programName must stay valid.
void InstallInterruptionHandlers(const char *programName);

// Watches folder for temporary files of this process whose names start with ownPrefix and end
// with suffix. Watching the same folder twice (by device and inode) keeps the first. Returns
// false when the folder cannot be opened or too many folders are watched; its files then stay
// after a signal.
bool WatchTemporaryFolder(const std::string &folder, const std::string &ownPrefix,
                          const std::string &suffix);

// The names CreateTemporaryBeside gives: ".tondrel-<pid>-<n>.tmp".
std::string TemporaryNamePrefix(long processId);
inline constexpr const char *TemporaryNameSuffix = ".tmp";

// Called before this process puts its first temporary file into folder. When no other run is
// writing into the folder (none holds its lock), removes the temporary files that killed runs
// left there: regular files named as CreateTemporaryBeside names them, of other processes, and
// nothing else. Then holds the folder's lock, shared, for as long as the process runs, and
// watches it. Later calls for the same folder do nothing.
void ClaimOutputFolder(const std::string &folder);

// Held around the creation of a temporary file. Once a signal is being handled, Allowed() is
// false and no new temporary file may be created; the handler waits for creations under way
// to end before it removes the files, so that none is created behind its back.
class TemporaryCreation
{
public:
    TemporaryCreation();
    ~TemporaryCreation();
    TemporaryCreation(const TemporaryCreation &) = delete;
    TemporaryCreation &operator=(const TemporaryCreation &) = delete;

    bool Allowed() const { return allowed; }

private:
    bool allowed;
};

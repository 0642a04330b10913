#pragma once

#include <string>
#include <utility>

// What became of one file write: ok, or the reason it failed, in words a user understands
// (the system's error text such as "No space left on device", or "would overwrite the input").
struct WriteResult
{
    bool ok = false;
    std::string reason;  // empty when ok
    int errorNumber = 0; // the errno behind reason when a system call failed, else 0

    explicit operator bool() const { return ok; }

    static WriteResult Done() { return {true, {}, 0}; }
    static WriteResult Failed(std::string why) { return {false, std::move(why), 0}; }
    static WriteResult FailedSystem(std::string why, int systemError)
    {
        return {false, std::move(why), systemError};
    }
};

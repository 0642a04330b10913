#pragma once

#include <string>
#include <utility>

// What became of one file write: ok, or the reason it failed, in words a user understands
// (the system's error text such as "No space left on device", or "would overwrite the input").
struct WriteResult
{
    bool ok = false;
    std::string reason; // empty when ok

    explicit operator bool() const { return ok; }

    static WriteResult Done() { return {true, {}}; }
    static WriteResult Failed(std::string why) { return {false, std::move(why)}; }
};

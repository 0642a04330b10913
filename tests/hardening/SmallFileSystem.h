#pragma once

// A tmpfs of a few kilobytes mounted for one test, so that writes into it run out of space.
// The test process first moves into a mount namespace of its own where it can, so the mount is
// seen only by the test and its children and goes with the process even if it dies.

#include <cstddef>
#include <filesystem>
#include <string>

namespace hardening {

class SmallFileSystem
{
public:
    // Mounts a tmpfs of sizeBytes at mountPoint (an existing, empty folder). Mounting needs
    // root; when it cannot be done, Mounted() is false and WhyNot() says why.
    SmallFileSystem(const std::filesystem::path &mountPoint, std::size_t sizeBytes);
    // Unmounts it.
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool Mounted() const { return mounted; }
    const std::string &WhyNot() const { return whyNot; }

    // Writes a file named name that takes all the space left; afterwards not one more byte
    // fits. Returns false when the file system did not fill up.
    bool FillUp(const std::string &name) const;

private:
    std::filesystem::path mountPoint;
    bool mounted = false;
    std::string whyNot;
};

} // namespace hardening

#include "tests/hardening/SmallFileSystem.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace hardening {
namespace {

// Once per process: a private mount namespace, with no mount events passed back to the
// system's. Where that is not allowed the mount is made in the system's namespace and removed
// by the destructor.
void EnterPrivateMountNamespace()
{
    static const bool entered = [] {
        if (unshare(CLONE_NEWNS) != 0)
            return false;
        return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    (void)entered;
}

} // namespace

SmallFileSystem::SmallFileSystem(const std::filesystem::path &mountPoint_, std::size_t sizeBytes)
    : mountPoint(mountPoint_)
{
    EnterPrivateMountNamespace();
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (mount("tondrel-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        whyNot = std::string("mounting a tmpfs is not allowed here: ") + std::strerror(errno);
        return;
    }
    mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    if (mounted)
        umount2(mountPoint.c_str(), MNT_DETACH);
}

bool SmallFileSystem::FillUp(const std::string &name) const
{
    const std::string path = (mountPoint / name).string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return errno == ENOSPC;
    const std::vector<char> block(512, 'x');
    bool full = false;
    // Down to single bytes, so that the last partly used page is taken as well.
    for (std::size_t blockBytes = block.size(); blockBytes > 0; blockBytes /= 2) {
        while (true) {
            const ssize_t written = write(fd, block.data(), blockBytes);
            if (written < 0) {
                full = errno == ENOSPC;
                break;
            }
        }
    }
    close(fd);
    return full;
}

} // namespace hardening

#include "wave/FileBytes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The mappings that the bus-error handler may mend. A fixed table of atomics, because the
// handler may run at any instruction and must neither lock nor allocate.
struct MappedRegion
{
    std::atomic<std::uintptr_t> start{0}; // 0: a free slot
    std::atomic<std::size_t> length{0};
    std::atomic<bool> lostBytes{false};
};

constexpr int RegionSlotCount = 64;
MappedRegion mappedRegions[RegionSlotCount];
struct sigaction earlierBusAction;

void OnBusError(int signalNumber, siginfo_t *info, void *context)
{
    const auto faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappedRegion &region : mappedRegions) {
        const std::uintptr_t start = region.start.load(std::memory_order_acquire);
        const std::size_t length = region.length.load(std::memory_order_acquire);
        if (start == 0 || faultAddress - start >= length)
            continue;
        // The file lost the bytes behind this page: from here to the mapping's end, zeros
        // take their place, and the faulting read runs again over them.
        const auto pageBytes = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const std::uintptr_t pageStart = faultAddress & ~(pageBytes - 1);
        void *zeros = mmap(reinterpret_cast<void *>(pageStart), start + length - pageStart,
                           PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED)
            break; // cannot mend it: end as the fault would have
        region.lostBytes.store(true, std::memory_order_release);
        return;
    }
    // Not one of ours, or beyond mending: whoever handled the signal before decides.
    if ((earlierBusAction.sa_flags & SA_SIGINFO) != 0 && earlierBusAction.sa_sigaction != nullptr) {
        earlierBusAction.sa_sigaction(signalNumber, info, context);
        return;
    }
    if (earlierBusAction.sa_handler != SIG_DFL && earlierBusAction.sa_handler != SIG_IGN &&
        earlierBusAction.sa_handler != nullptr) {
        earlierBusAction.sa_handler(signalNumber);
        return;
    }
    // The default action: return with it in place, so that the fault ends the process.
    signal(SIGBUS, SIG_DFL);
}

void InstallBusErrorHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &earlierBusAction);
    });
}

int ClaimRegionSlot(const void *start, std::size_t length)
{
    for (int slot = 0; slot < RegionSlotCount; ++slot) {
        std::uintptr_t expected = 0;
        MappedRegion &region = mappedRegions[slot];
        // A placeholder address claims the slot before its length is valid.
        if (region.start.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            region.lostBytes.store(false, std::memory_order_relaxed);
            region.length.store(length, std::memory_order_release);
            region.start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
            return slot;
        }
    }
    return -1;
}

} // namespace

int FileBytes::Map(int fileDescriptor, std::size_t mapByteCount)
{
    reset();
    if (mapByteCount == 0) {
        static const std::uint8_t noBytes[1] = {0};
        bytes = noBytes;
        return 0;
    }
    InstallBusErrorHandler();
    void *address = mmap(nullptr, mapByteCount, PROT_READ, MAP_PRIVATE, fileDescriptor, 0);
    if (address == MAP_FAILED)
        return errno != 0 ? errno : ENOMEM;
    const int slot = ClaimRegionSlot(address, mapByteCount);
    if (slot < 0) {
        // Every slot taken: without the handler's cover a truncation could end the process.
        munmap(address, mapByteCount);
        return EMFILE;
    }
    // Read front to back by the detector and the writer.
    madvise(address, mapByteCount, MADV_SEQUENTIAL);
    bytes = static_cast<const std::uint8_t *>(address);
    byteCount_ = mapByteCount;
    mappedLength = mapByteCount;
    mapped = true;
    regionSlot = slot;
    return 0;
}

bool FileBytes::Allocate(std::size_t allocateByteCount)
{
    reset();
    // Not value-initialised: the read fills every byte, and zeroing them first would cost as
    // much again as the read.
    buffer = new (std::nothrow) std::uint8_t[allocateByteCount > 0 ? allocateByteCount : 1];
    if (buffer == nullptr)
        return false;
    bytes = buffer;
    byteCount_ = allocateByteCount;
    return true;
}

void FileBytes::reset()
{
    if (mapped) {
        if (regionSlot >= 0) {
            // Out of the handler's table before the addresses may be reused.
            mappedRegions[regionSlot].start.store(0, std::memory_order_release);
            regionSlot = -1;
        }
        munmap(const_cast<std::uint8_t *>(bytes), mappedLength);
    }
    delete[] buffer;
    buffer = nullptr;
    bytes = nullptr;
    byteCount_ = 0;
    mappedLength = 0;
    mapped = false;
}

bool FileBytes::LostBytes() const
{
    return regionSlot >= 0 && mappedRegions[regionSlot].lostBytes.load(std::memory_order_acquire);
}

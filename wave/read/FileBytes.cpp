#include "wave/read/FileBytes.h"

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
// handler may run at any instruction and must neither lock nor allocate. Each slot carries a
// sequence number, odd while the slot is being claimed or freed: the handler takes a start and a
// length only when the number was even and the same before and after reading them, so it never
// pairs the start of one mapping with the length of another.
struct MappedRegion
{
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<std::uintptr_t> start{0}; // 0: a free slot
    std::atomic<std::size_t> length{0};
    std::atomic<bool> lostBytes{false};
};

constexpr int RegionSlotCount = 64;
MappedRegion mappedRegions[RegionSlotCount];
struct sigaction earlierBusAction;
// Taken at install: sysconf is not safe to call from a signal handler.
std::uintptr_t pageByteCount = 4096;
std::atomic<bool> guardInstalled{false};
// Claims and releases of slots run one at a time; the handler never takes this lock.
std::mutex slotWriters;

// Reads a consistent start and length of region; false when the slot is free or changing.
bool ReadRegion(const MappedRegion &region, std::uintptr_t &start, std::size_t &length)
{
    const std::uint32_t before = region.sequence.load(std::memory_order_acquire);
    if ((before & 1u) != 0)
        return false;
    start = region.start.load(std::memory_order_acquire);
    length = region.length.load(std::memory_order_acquire);
    std::atomic_thread_fence(std::memory_order_acquire);
    return start != 0 && region.sequence.load(std::memory_order_relaxed) == before;
}

// Only async-signal-safe work: atomic loads and stores, mmap (a plain system call on Linux),
// signal, and the earlier handler.
void OnBusError(int signalNumber, siginfo_t *info, void *context)
{
    // The interrupted code may be about to read errno: mmap below must not change it.
    const int savedErrno = errno;
    const auto faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MappedRegion &region : mappedRegions) {
        std::uintptr_t start = 0;
        std::size_t length = 0;
        if (!ReadRegion(region, start, length) || faultAddress - start >= length)
            continue;
        // The file lost the bytes behind this page: from here to the mapping's end, zeros
        // take their place, and the faulting read runs again over them.
        const std::uintptr_t pageStart = faultAddress & ~(pageByteCount - 1);
        void *zeros = mmap(reinterpret_cast<void *>(pageStart), start + length - pageStart,
                           PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED)
            break; // cannot mend it: end as the fault would have
        region.lostBytes.store(true, std::memory_order_release);
        errno = savedErrno;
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
    errno = savedErrno;
}

// Writes start and length into region under an odd sequence number.
void WriteRegion(MappedRegion &region, std::uintptr_t start, std::size_t length)
{
    region.sequence.fetch_add(1, std::memory_order_acq_rel);
    region.start.store(start, std::memory_order_release);
    region.length.store(length, std::memory_order_release);
    region.sequence.fetch_add(1, std::memory_order_acq_rel);
}

int ClaimRegionSlot(const void *start, std::size_t length)
{
    const std::lock_guard<std::mutex> lock(slotWriters);
    for (int slot = 0; slot < RegionSlotCount; ++slot) {
        MappedRegion &region = mappedRegions[slot];
        if (region.start.load(std::memory_order_acquire) != 0)
            continue;
        region.lostBytes.store(false, std::memory_order_relaxed);
        WriteRegion(region, reinterpret_cast<std::uintptr_t>(start), length);
        return slot;
    }
    return -1;
}

void ReleaseRegionSlot(int slot)
{
    const std::lock_guard<std::mutex> lock(slotWriters);
    WriteRegion(mappedRegions[slot], 0, 0);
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
    if (!BusErrorGuardInstalled())
        return ENOTSUP;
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
            ReleaseRegionSlot(regionSlot);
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

void InstallBusErrorGuard()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        const long pageBytes = sysconf(_SC_PAGESIZE);
        if (pageBytes > 0)
            pageByteCount = static_cast<std::uintptr_t>(pageBytes);
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &earlierBusAction) == 0)
            guardInstalled.store(true, std::memory_order_release);
    });
}

bool BusErrorGuardInstalled()
{
    return guardInstalled.load(std::memory_order_acquire);
}

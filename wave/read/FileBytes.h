#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of one loaded file, read-only: the file mapped into memory, or, for a file that
// cannot be mapped (one of a pseudo file system), a buffer the file was read into.
//
// A mapped file may be truncated by another program while it is held. A read of a page that the
// file no longer holds then meets zeros instead of ending the process: a bus-error handler maps
// zero pages over the rest of the mapping and records the loss, which LostBytes() reports.
// The handler is the program's to install, once, at start (InstallBusErrorGuard); until it is,
// files are not mapped but read whole.
class FileBytes
{
public:
    FileBytes() = default;
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    ~FileBytes() { reset(); }

    // Maps byteCount bytes of the open file descriptor read-only. Returns 0 on success, else the
    // errno of the failure (ENOMEM when the address space cannot take it; ENOTSUP while no
    // bus-error guard is installed, as a truncation could then end the process). fileDescriptor
    // may be closed afterwards. byteCount 0 gives an empty, held object.
    int Map(int fileDescriptor, std::size_t byteCount);

    // Takes a buffer of byteCount bytes for the caller to fill through WritableBuffer().
    // Returns false when the memory cannot be had.
    bool Allocate(std::size_t byteCount);
    std::uint8_t *WritableBuffer() { return mapped ? nullptr : buffer; }

    // Releases the bytes; afterwards get() is nullptr.
    void reset();

    const std::uint8_t *get() const { return bytes; }
    std::size_t size() const { return byteCount_; }
    explicit operator bool() const { return bytes != nullptr; }
    friend bool operator==(const FileBytes &held, std::nullptr_t) { return held.bytes == nullptr; }

    bool IsMapped() const { return mapped; }

    // True once a read met a page that the mapped file no longer holds (it read zeros).
    bool LostBytes() const;

private:
    const std::uint8_t *bytes = nullptr;
    std::uint8_t *buffer = nullptr; // the read buffer, when not mapped
    std::size_t byteCount_ = 0;
    std::size_t mappedLength = 0;
    bool mapped = false;
    int regionSlot = -1; // the slot of the bus-error handler's table, or -1
};

// Installs the bus-error handler that mapped files need (see FileBytes). Each program calls it
// once at start, before any file is loaded and before other threads run; later calls do nothing.
// A handler installed before it is kept and called for faults outside our mappings.
void InstallBusErrorGuard();

// True once InstallBusErrorGuard has run.
bool BusErrorGuardInstalled();

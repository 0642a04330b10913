#pragma once

// Reading a stretch of a file at an offset, for the level sums that read a file through its
// descriptor while its mapping is still cold.

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <unistd.h>

// Reads byteCount bytes at offset of descriptor into buffer; false when the file gives fewer.
inline bool ReadWhole(int descriptor, std::uint8_t *buffer, std::int64_t byteCount,
                      std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < byteCount) {
        const ssize_t got =
            pread(descriptor, buffer + done, static_cast<std::size_t>(byteCount - done),
                  static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

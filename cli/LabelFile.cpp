/*
 * Builds the whole label text in memory, then writes it in one go, so a refused sample rate leaves
 * an existing file untouched.
 */
#include "cli/LabelFile.h"

#include "cli/CliCommon.h"

#include <cstdio>

bool WriteLabelFile(const std::string &path, const SegmentTable &table, std::int32_t sampleRate,
                    std::string &errorMessage)
{
    if (sampleRate <= 0) {
        errorMessage = "cannot write labels: the sample rate is " + std::to_string(sampleRate);
        return false;
    }

    std::string text;
    for (std::int32_t segmentIndex = 0; segmentIndex < table.segmentCount; ++segmentIndex) {
        const Segment &segment = table.segments[static_cast<std::size_t>(segmentIndex)];
        // At 44100 Hz, a first segment of frames 22050 to 44100 gives 0.500000, 1.000000 and 00.
        text += FormatSeconds(segment.start, sampleRate) + '\t' +
                FormatSeconds(segment.end, sampleRate) + '\t' + SegmentNumber(segmentIndex) + '\n';
    }

    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        errorMessage = "cannot write file";
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing flushes buffered bytes, so a full disk may show only here; it runs even after a
    // short write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        errorMessage = "cannot write file";
        return false;
    }
    return true;
}

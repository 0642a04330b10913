// Checks a recording of the test sink (raw signed 32-bit stereo at 44100 Hz, as parec writes
// it) against the segment of a WAV file that holds a given frame, the segments found with the
// window's default detector settings. The file's samples are read with libsndfile, apart from
// our own parser. For the end-to-end test of the program.
// Usage: PlaybackCheck <recording.raw> <file.wav> <frame inside the segment>
// Exit code 0 when the recording is the segment (see CompareRecording), 1 when not, 2 on bad
// input.

#include "detect/DetectionPass.h"
#include "detect/LevelCache.h"
#include "detect/SegmentTable.h"
#include "tests/app/PlaybackRecording.h"
#include "wave/read/WaveFile.h"

#include <sndfile.h>

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace playbacktest;

namespace {

// The frames [startFrame, endFrame) of the file at path as libsndfile reads them, mixed down
// to at most the sink's channels the way the player does (channel c into c % outputs).
bool ReadRange(const char *path, std::int64_t startFrame, std::int64_t endFrame, Channels &range)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (file == nullptr)
        return false;
    const int channels = info.channels;
    const int outputs = std::min(channels, RecordChannels);
    std::vector<int> samples(static_cast<std::size_t>(endFrame - startFrame) *
                             static_cast<std::size_t>(channels));
    const bool read =
        sf_seek(file, startFrame, SEEK_SET) == startFrame &&
        sf_readf_int(file, samples.data(), endFrame - startFrame) == endFrame - startFrame;
    sf_close(file);
    if (!read)
        return false;
    range.assign(static_cast<std::size_t>(outputs), {});
    for (std::int64_t frame = 0; frame < endFrame - startFrame; ++frame) {
        for (int output = 0; output < outputs; ++output) {
            double sum = 0;
            int count = 0;
            for (int channel = output; channel < channels; channel += outputs) {
                sum +=
                    samples[static_cast<std::size_t>(frame) * static_cast<std::size_t>(channels) +
                            static_cast<std::size_t>(channel)] /
                    2147483648.0;
                ++count;
            }
            range[static_cast<std::size_t>(output)].push_back(sum / count);
        }
    }
    return true;
}

Channels ReadRecording(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    Channels channels(RecordChannels);
    if (!file.open(QIODevice::ReadOnly))
        return channels;
    const QByteArray bytes = file.readAll();
    const qsizetype frameBytes = 4 * RecordChannels;
    for (qsizetype offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes) {
        for (int channel = 0; channel < RecordChannels; ++channel) {
            std::int32_t sample;
            std::memcpy(&sample, bytes.constData() + offset + 4 * channel, sizeof sample);
            channels[static_cast<std::size_t>(channel)].push_back(sample / 2147483648.0);
        }
    }
    return channels;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: PlaybackCheck <recording.raw> <file.wav> <frame>\n");
        return 2;
    }
    const auto frame = static_cast<std::int32_t>(std::stol(argv[3]));

    WaveFile waveFile;
    if (!waveFile.Load(argv[2])) {
        std::fprintf(stderr, "%s does not load\n", argv[2]);
        return 2;
    }
    auto table = std::make_unique<SegmentTable>();
    LevelCache cache;
    RunDetectionPass(waveFile, DetectionParams{}, cache, *table);
    const Segment *segment = nullptr;
    for (std::int32_t index = 0; index < table->segmentCount; ++index) {
        const Segment &candidate = table->segments[static_cast<std::size_t>(index)];
        if (candidate.start <= frame && frame < candidate.end)
            segment = &candidate;
    }
    if (segment == nullptr) {
        std::fprintf(stderr, "no segment holds frame %d\n", frame);
        return 2;
    }

    Channels expected;
    if (!ReadRange(argv[2], segment->start, segment->end, expected)) {
        std::fprintf(stderr, "libsndfile cannot read frames %lld..%lld of %s\n",
                     static_cast<long long>(segment->start), static_cast<long long>(segment->end),
                     argv[2]);
        return 2;
    }
    const QString differences = CompareRecording(ReadRecording(argv[1]), expected);
    if (!differences.isEmpty()) {
        std::fprintf(stderr, "the recording is not segment %lld..%lld: %s\n",
                     static_cast<long long>(segment->start), static_cast<long long>(segment->end),
                     qPrintable(differences));
        return 1;
    }
    std::printf("the recording is segment %lld..%lld\n", static_cast<long long>(segment->start),
                static_cast<long long>(segment->end));
    return 0;
}

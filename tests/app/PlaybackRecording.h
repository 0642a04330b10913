#pragma once

// Recording what the playback tests play: the null sink of the private sound server that
// PlaybackWithPulse.sh starts, recorded from its monitor with parec, and compared with the
// frames that should have been heard.

#include <QProcess>
#include <QString>

#include <cstdint>
#include <vector>

namespace playbacktest {

inline constexpr int RecordRate = 44100; // the test sink's rate: files at it play unresampled
inline constexpr int RecordChannels = 2; // the test sink's channels
inline constexpr int LengthToleranceFrames = RecordRate / 20; // 50 ms

// Audio on a -1..1 scale, one vector per channel.
using Channels = std::vector<std::vector<double>>;

// True when the test runs against the private sound server (TONDREL_TEST_SINK is set).
bool WithTestSink();

// The sink's monitor recorded by parec as signed 32-bit stereo at 44100 Hz, from Start to Stop.
// parec is killed when the object goes, also when a check has failed.
class MonitorRecorder
{
public:
    MonitorRecorder() = default;
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder &) = delete;
    MonitorRecorder &operator=(const MonitorRecorder &) = delete;

    // Starts parec and returns once the first recorded bytes have come, so that everything
    // played from then on is in the recording. False when parec does not record within 5 s.
    bool Start();

    // Waits 300 ms for the monitor to pass on what the sink played last, stops parec and gives
    // what it recorded.
    Channels Stop();

private:
    QProcess parec;
};

// Where sound is: the first and last frame in which any channel lies above 1% of full scale;
// firstFrame -1 when there is none.
struct HeardSpan
{
    std::int64_t firstFrame = -1;
    std::int64_t lastFrame = -1;
    std::int64_t Frames() const { return firstFrame < 0 ? 0 : lastFrame - firstFrame + 1; }
};
HeardSpan FindSound(const Channels &audio);

// Compares a recording with what should have been played. The sound heard in recorded must
// last as long as the sound in expected, within 50 ms, and at the best alignment near the
// first sound each recorded channel r must correlate with expected[r % expected.size()] by
// at least 0.99 (frames missing from the recording count as silence). Returns an empty string
// when it holds, else what differs.
QString CompareRecording(const Channels &recorded, const Channels &expected);

} // namespace playbacktest

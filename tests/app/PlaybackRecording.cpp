/*
 * Captures what the test sink plays and judges it against the samples that were meant to be heard.
 * A MonitorRecorder holds the parec process: Start launches it and waits for data, the sound is
 * played, and Stop ends it and splits the bytes into one vector per channel. CompareRecording
 * takes the sounding span of both sides from FindSound, searches around the onset for the shift
 * with the highest correlation, and then checks the length and every recorded channel at that
 * shift.
 */
#include "tests/app/PlaybackRecording.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace playbacktest {

namespace {

// The correlation of recorded[start .. start + expected.size()) with expected; recorded frames
// before 0 or past its end count as silence.
double CorrelationAt(const std::vector<double> &recorded, std::int64_t start,
                     const std::vector<double> &expected)
{
    const auto length = static_cast<std::int64_t>(expected.size());
    // Reading silence outside the recording lets the search in CompareRecording try starts below 0
    // or close to the end without a bounds check of its own.
    auto recordedAt = [&](std::int64_t index) {
        const std::int64_t at = start + index;
        return at >= 0 && at < static_cast<std::int64_t>(recorded.size())
                   ? recorded[static_cast<std::size_t>(at)]
                   : 0.0;
    };
    double sumRecorded = 0, sumExpected = 0;
    for (std::int64_t index = 0; index < length; ++index) {
        sumRecorded += recordedAt(index);
        sumExpected += expected[static_cast<std::size_t>(index)];
    }
    const double meanRecorded = sumRecorded / static_cast<double>(length);
    const double meanExpected = sumExpected / static_cast<double>(length);
    double product = 0, squaresRecorded = 0, squaresExpected = 0;
    for (std::int64_t index = 0; index < length; ++index) {
        const double deviationRecorded = recordedAt(index) - meanRecorded;
        const double deviationExpected = expected[static_cast<std::size_t>(index)] - meanExpected;
        product += deviationRecorded * deviationExpected;
        squaresRecorded += deviationRecorded * deviationRecorded;
        squaresExpected += deviationExpected * deviationExpected;
    }
    // A constant signal has no deviation, so the quotient would be 0/0. The 0 returned instead
    // lies below the 0.99 limit, so a silent channel counts as a mismatch.
    if (squaresRecorded == 0 || squaresExpected == 0)
        return 0;
    // Dividing by both energies makes the result independent of volume: a recording at half the
    // level still gives 1.
    return product / std::sqrt(squaresRecorded * squaresExpected);
}

} // namespace

bool WithTestSink()
{
    // A variable that is set but empty counts as no sink, too.
    return !qEnvironmentVariableIsEmpty("TONDREL_TEST_SINK");
}

MonitorRecorder::~MonitorRecorder()
{
    // Still running here means that Stop was not reached, for instance after a failed check.
    // Waiting after the kill keeps QProcess from being destroyed with a live child.
    if (parec.state() != QProcess::NotRunning) {
        parec.kill();
        parec.waitForFinished(5000);
    }
}

bool MonitorRecorder::Start()
{
    const QString sink = qEnvironmentVariable("TONDREL_TEST_SINK");
    // The sample format and channel count must match the way Stop decodes the bytes: 4 bytes per
    // sample, 2 samples per frame.
    parec.start("parec", {"--device=" + sink + ".monitor", "--raw", "--format=s32le",
                          "--rate=" + QString::number(RecordRate),
                          "--channels=" + QString::number(RecordChannels), "--latency-msec=10"});
    if (!parec.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    // This only looks at the buffer and reads nothing, so the bytes that end the wait are still
    // there for Stop.
    while (parec.bytesAvailable() == 0 && waited.elapsed() < 5000)
        parec.waitForReadyRead(100);
    return parec.bytesAvailable() > 0;
}

Channels MonitorRecorder::Stop()
{
    QTest::qWait(300);
    // The process must have ended before the output is read, so that what parec writes on its way
    // out is included.
    parec.terminate();
    parec.waitForFinished(5000);
    const QByteArray bytes = parec.readAllStandardOutput();
    Channels channels(RecordChannels);
    const qsizetype frameBytes = 4 * RecordChannels;
    // A frame is 8 bytes, and an incomplete one at the end is dropped: 20 bytes give 2 frames.
    for (qsizetype offset = 0; offset + frameBytes <= bytes.size(); offset += frameBytes) {
        for (int channel = 0; channel < RecordChannels; ++channel) {
            std::int32_t sample;
            std::memcpy(&sample, bytes.constData() + offset + 4 * channel, sizeof sample);
            channels[static_cast<std::size_t>(channel)].push_back(sample / 2147483648.0);
        }
    }
    return channels;
}

HeardSpan FindSound(const Channels &audio)
{
    HeardSpan span;
    // Needs at least one channel, and the others at least as long as the first.
    for (std::size_t frame = 0; frame < audio[0].size(); ++frame) {
        for (const auto &channel : audio) {
            if (std::abs(channel[frame]) > 0.01) {
                if (span.firstFrame < 0)
                    span.firstFrame = static_cast<std::int64_t>(frame);
                span.lastFrame = static_cast<std::int64_t>(frame);
            }
        }
    }
    return span;
}

QString CompareRecording(const Channels &recorded, const Channels &expected)
{
    const HeardSpan heard = FindSound(recorded);
    const HeardSpan meant = FindSound(expected);
    if (meant.firstFrame < 0)
        return QStringLiteral("nothing should be heard: the comparison needs sound");
    if (heard.firstFrame < 0)
        return QStringLiteral("the recording is silent");

    // Where expected's frame 0 lies in the recording: near the first sound heard less the
    // silence that leads the expected sound. Up to the length tolerance earlier (a start lost
    // on the way) or a little later (a quiet first frame). The first channel finds the
    // alignment; every channel is then checked there.
    const std::int64_t onset = heard.firstFrame - meant.firstFrame;
    // For example, sound heard from frame 5000 that is expected from frame 10 puts the onset at
    // 4990.
    std::int64_t bestStart = onset;
    // Below any correlation, so the first start tried is taken.
    double bestFirst = -2;
    for (std::int64_t start = onset - LengthToleranceFrames; start <= onset + 64; ++start) {
        const double correlation = CorrelationAt(recorded[0], start, expected[0]);
        if (correlation > bestFirst) {
            bestFirst = correlation;
            bestStart = start;
        }
    }
    // Mono expected audio is checked against both recorded channels, since r % 1 is 0.
    double worstChannel = 1;
    for (std::size_t channel = 0; channel < recorded.size(); ++channel)
        worstChannel = std::min(worstChannel, CorrelationAt(recorded[channel], bestStart,
                                                            expected[channel % expected.size()]));

    QStringList differences;
    if (std::abs(heard.Frames() - meant.Frames()) > LengthToleranceFrames)
        differences.append(QStringLiteral("heard %1 frames of sound, played %2 (the first %3 "
                                          "missing)")
                               .arg(heard.Frames())
                               .arg(meant.Frames())
                               .arg(heard.firstFrame - (bestStart + meant.firstFrame)));
    if (!(worstChannel >= 0.99))
        differences.append(QStringLiteral("correlation %1").arg(worstChannel));
    return differences.join(QStringLiteral("; "));
}

} // namespace playbacktest

// The segment player. Sample conversion against hand-worked values, and playback for real:
// run by PlaybackWithPulse.sh against a private PulseAudio daemon whose null sink's monitor the
// test records with parec, comparing the recording with the frames that should have played.

#include "app/SegmentPlayer.h"
#include "tests/app/PlaybackMain.h"
#include "tests/app/PlaybackRecording.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Lets QTest's data columns carry a sample format in a QVariant. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(QAudioFormat::SampleFormat)

namespace {

using namespace playbacktest;

// Output sample values (one per channel per frame) as the bytes of sampleFormat.
QByteArray EncodeOutput(QAudioFormat::SampleFormat sampleFormat, const std::vector<double> &values)
{
    // The values are already on the scale of the target format, so they are cast and not scaled.
    QByteArray bytes;
    for (double value : values) {
        switch (sampleFormat) {
        case QAudioFormat::UInt8:
            // Going through uint8_t keeps 128 to 255 in range; a direct cast from double to a
            // signed char would be undefined for them.
            bytes.append(static_cast<char>(static_cast<std::uint8_t>(value)));
            break;
        case QAudioFormat::Int16: {
            const auto sample = static_cast<std::int16_t>(value);
            // The bytes are taken in the host's own order, as they lie in memory.
            bytes.append(reinterpret_cast<const char *>(&sample), sizeof sample);
            break;
        }
        case QAudioFormat::Int32: {
            const auto sample = static_cast<std::int32_t>(value);
            bytes.append(reinterpret_cast<const char *>(&sample), sizeof sample);
            break;
        }
        case QAudioFormat::Float: {
            const auto sample = static_cast<float>(value);
            bytes.append(reinterpret_cast<const char *>(&sample), sizeof sample);
            break;
        }
        // A format without a case adds no bytes, so a comparison with real output fails instead of
        // passing by accident.
        default:
            break;
        }
    }
    return bytes;
}

// A file of `channels` channels at bitsPerSample and 44100 Hz: leadFrames of a 440 Hz tone,
// then segmentFrames of independent noise in every channel (half of full scale), then
// tailFrames of the tone again. Only the noise is meant to be heard.
struct TestRecording
{
    testwav::Format format;
    std::vector<std::int32_t> samples; // interleaved, on the depth's own scale
    // The segment is the half-open range [segmentStartFrame, segmentEndFrame), the same form in
    // which the tests hand it to Play.
    std::int32_t segmentStartFrame = 0;
    std::int32_t segmentEndFrame = 0;
};

// Noise makes the later correlation sharp: it falls off as soon as the alignment is a frame or so
// out, or when channels are swapped. The tone on either side shows up as extra sound if playback
// runs past either end of the segment.
TestRecording NoiseBetweenTones(int bitsPerSample, int channels, std::int32_t leadFrames,
                                std::int32_t segmentFrames, std::int32_t tailFrames)
{
    TestRecording recording;
    recording.format.channels = static_cast<std::uint16_t>(channels);
    recording.format.bitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
    recording.format.sampleRate = RecordRate;
    // 8-bit samples are unsigned around 128, the deeper ones signed around 0. A value of 0.5
    // becomes 192 at 8 bits and 16384 at 16 bits.
    const double fullScale = bitsPerSample == 8 ? 128.0 : std::ldexp(1.0, bitsPerSample - 1);
    const double offset = bitsPerSample == 8 ? 128.0 : 0.0;
    // A fixed seed for each format, such as 1602 for 16-bit stereo, gives the same noise in every
    // run, so a failure can be repeated.
    std::mt19937 random(static_cast<unsigned>(bitsPerSample * 100 + channels));
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    const std::int32_t frameCount = leadFrames + segmentFrames + tailFrames;
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        const bool inSegment = frame >= leadFrames && frame < leadFrames + segmentFrames;
        const double tone = 0.5 * std::sin(2.0 * M_PI * 440.0 * frame / RecordRate);
        for (int channel = 0; channel < channels; ++channel) {
            // The generator is asked once per channel, which makes the channels differ from each
            // other; the tone is the same in all of them.
            const double value = inSegment ? noise(random) : tone;
            recording.samples.push_back(
                static_cast<std::int32_t>(std::lround(offset + value * fullScale)));
        }
    }
    recording.segmentStartFrame = leadFrames;
    recording.segmentEndFrame = leadFrames + segmentFrames;
    return recording;
}

// What the device should receive for the recording's segment: for each of outputChannels, the
// mean of the file channels c with c % outputChannels equal to it, on a -1..1 scale.
Channels ExpectedSegment(const TestRecording &recording, int outputChannels)
{
    const int channels = recording.format.channels;
    const int bitsPerSample = recording.format.bitsPerSample;
    // Scale and offset must stay the same as in NoiseBetweenTones, because this undoes its
    // conversion.
    const double fullScale = bitsPerSample == 8 ? 128.0 : std::ldexp(1.0, bitsPerSample - 1);
    const double offset = bitsPerSample == 8 ? 128.0 : 0.0;
    Channels expected(static_cast<std::size_t>(outputChannels));
    for (std::int32_t frame = recording.segmentStartFrame; frame < recording.segmentEndFrame;
         ++frame) {
        for (int outputChannel = 0; outputChannel < outputChannels; ++outputChannel) {
            double sum = 0;
            int count = 0;
            // With 3 file channels and 2 outputs, output 0 is the mean of channels 0 and 2, and
            // output 1 is channel 1 alone. The count stays above 0 as long as there are no more
            // outputs than file channels.
            for (int channel = outputChannel; channel < channels; channel += outputChannels) {
                sum += (recording.samples[static_cast<std::size_t>(frame * channels + channel)] -
                        offset) /
                       fullScale;
                ++count;
            }
            expected[static_cast<std::size_t>(outputChannel)].push_back(sum / count);
        }
    }
    return expected;
}

} // namespace

// Three kinds of test: ConvertFrames on its own, Play calls that must be refused, and real
// playback. The playback tests skip themselves without the test sink, and noOutputDevice skips
// unless its own variable is set, so one run does not have to cover them all. Each test builds its
// own file and player and shares no state with the others.
class PlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void convertsFrames_data();
    void convertsFrames();
    void refusesWithNothingToPlay_data();
    void refusesWithNothingToPlay();
    void noOutputDevice();
    void playsTheSegment_data();
    void playsTheSegment();
    void stopEndsAtOnce();
    void loopPlaysUntilStopped();
    void loadWhilePlayingStops();
};

void PlaybackTest::convertsFrames_data()
{
    // File samples are given on the scale of the file's depth and output samples on that of the
    // output format, both interleaved.
    QTest::addColumn<int>("bitsPerSample");
    QTest::addColumn<int>("fileChannels");
    QTest::addColumn<std::vector<std::int32_t>>("fileSamples");
    QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
    QTest::addColumn<int>("outputChannels");
    QTest::addColumn<std::vector<double>>("outputSamples");

    using QF = QAudioFormat;
    QTest::newRow("8-bit stays unsigned 8-bit")
        << 8 << 1 << std::vector<std::int32_t>{0, 128, 255} << QF::UInt8 << 1
        << std::vector<double>{0, 128, 255};
    // The 128 offset is removed before widening by 256: 0 gives -128 * 256 = -32768, and 255 gives
    // 127 * 256 = 32512.
    QTest::newRow("8-bit to 16-bit") << 8 << 1 << std::vector<std::int32_t>{0, 128, 255}
                                     << QF::Int16 << 1 << std::vector<double>{-32768, 0, 32512};
    QTest::newRow("16-bit stereo unchanged")
        << 16 << 2 << std::vector<std::int32_t>{-3, 32767, -32768, 1} << QF::Int16 << 2
        << std::vector<double>{-3, 32767, -32768, 1};
    // Widening multiplies by 256, so the largest value, 8388607, becomes 2147483392 and not the
    // 32-bit maximum: the low byte stays 0.
    QTest::newRow("24-bit widened to 32-bit")
        << 24 << 1 << std::vector<std::int32_t>{-32768, 8388607, -8388608, 1} << QF::Int32 << 1
        << std::vector<double>{-8388608, 2147483392, -2147483648.0, 256};
    // 8388607 / 256 is 32767.996, and 32767 is expected. Rounding to the nearest would give 32768,
    // which does not fit into 16 bits.
    QTest::newRow("24-bit to 16-bit keeps the top bits")
        << 24 << 1 << std::vector<std::int32_t>{-32768, 8388607} << QF::Int16 << 1
        << std::vector<double>{-128, 32767};
    // Float output is on a -1..1 scale: 16384 / 32768 is 0.5.
    QTest::newRow("16-bit to float") << 16 << 1 << std::vector<std::int32_t>{16384, -32768}
                                     << QF::Float << 1 << std::vector<double>{0.5, -1.0};
    // Two frames. In the first, (1000 + 3000) / 2 gives 2000 on the left while -2000 passes alone
    // to the right; in the second, (-100 + 300) / 2 gives 100 beside 7.
    QTest::newRow("3 channels into 2: the third joins the first")
        << 16 << 3 << std::vector<std::int32_t>{1000, -2000, 3000, -100, 7, 300} << QF::Int16 << 2
        << std::vector<double>{2000, -2000, 100, 7};
    // Mixing and widening together: the left is (3 + 6 + 9) / 3 = 6 and the right (10 + 20 + 30) /
    // 3 = 20, each then multiplied by 256.
    QTest::newRow("6 channels of 24-bit into 2")
        << 24 << 6 << std::vector<std::int32_t>{3, 10, 6, 20, 9, 30} << QF::Int32 << 2
        << std::vector<double>{6 * 256, 20 * 256};
    // The second frame, 255 and 1, has the sum 256, which does not fit into a byte; the mean of
    // 128 needs a wider sum.
    QTest::newRow("8-bit stereo into mono")
        << 8 << 2 << std::vector<std::int32_t>{0x10, 0x30, 255, 1} << QF::UInt8 << 1
        << std::vector<double>{0x20, 128};
    QTest::newRow("16-bit stereo into mono")
        << 16 << 2 << std::vector<std::int32_t>{-4, 2} << QF::Int16 << 1 << std::vector<double>{-1};
}

void PlaybackTest::convertsFrames()
{
    QFETCH(int, bitsPerSample);
    QFETCH(int, fileChannels);
    QFETCH(std::vector<std::int32_t>, fileSamples);
    QFETCH(QAudioFormat::SampleFormat, sampleFormat);
    QFETCH(int, outputChannels);
    QFETCH(std::vector<double>, outputSamples);

    testwav::Format fileFormat;
    fileFormat.bitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
    fileFormat.channels = static_cast<std::uint16_t>(fileChannels);
    const std::vector<std::uint8_t> fileBytes = testwav::EncodeSamples(fileFormat, fileSamples);
    QAudioFormat output;
    output.setSampleRate(RecordRate);
    output.setChannelCount(outputChannels);
    output.setSampleFormat(sampleFormat);
    // The samples are interleaved, so 6 of them in 3 channels are 2 frames.
    const auto frameCount = static_cast<std::int32_t>(fileSamples.size()) / fileChannels;

    // One byte past the output shows a write beyond the frames asked for.
    QByteArray converted(frameCount * output.bytesPerFrame() + 1, '\x5A');
    ConvertFrames(fileBytes.data(), fileChannels, bitsPerSample, frameCount, output,
                  converted.data());
    QCOMPARE(converted.back(), '\x5A');
    // The guard byte has to go before the comparison, since the expected bytes have none.
    converted.chop(1);
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(converted.toHex(' '), EncodeOutput(sampleFormat, outputSamples).toHex(' '));
}

void PlaybackTest::refusesWithNothingToPlay_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<qint32>("startFrame");
    QTest::addColumn<qint32>("endFrame");

    QTest::newRow("nothing loaded") << false << 0 << 100;
    QTest::newRow("empty range") << true << 50 << 50;
    QTest::newRow("reversed range") << true << 60 << 40;
    // Frame 100 is the first one behind a file of 100 frames, so this row sits exactly on the
    // upper limit.
    QTest::newRow("range behind the file's end") << true << 100 << 200;
    // The end is exclusive: this range stops just before frame 0 and so holds no frame of the
    // file.
    QTest::newRow("range before the file's start") << true << -50 << 0;
}

void PlaybackTest::refusesWithNothingToPlay()
{
    QFETCH(bool, loaded);
    QFETCH(qint32, startFrame);
    QFETCH(qint32, endFrame);

    testwav::TempDir folder;
    WaveFile waveFile;
    if (loaded) {
        testwav::Format format;
        const std::vector<std::int32_t> samples(200, 1000); // 100 stereo frames
        QVERIFY(waveFile.Load(folder.Write(
            "short.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)))));
        // The rows rely on this length; with a longer file the range 100 to 200 would be playable.
        QCOMPARE(waveFile.GetFrameCount(), 100);
    }
    SegmentPlayer player;
    // The spies are connected before Play so that a signal sent from inside the call is counted as
    // well.
    QSignalSpy playhead(&player, &SegmentPlayer::playheadMoved);
    QSignalSpy stopped(&player, &SegmentPlayer::stopped);
    const PlayResult result = player.Play(waveFile, startFrame, endFrame);
    QVERIFY(!result.started);
    QCOMPARE(result.message, QStringLiteral("Nothing to play"));
    QVERIFY(!player.IsPlaying());
    // -1 is the playhead's value while nothing plays.
    QCOMPARE(player.PlayheadFrame(), -1);
    // Runs the event loop for a moment, so that a signal sent late or through a timer would still
    // be caught by the counts below.
    QTest::qWait(100);
    QCOMPARE(playhead.count(), 0);
    QCOMPARE(stopped.count(), 0);
}

void PlaybackTest::noOutputDevice()
{
    if (!qEnvironmentVariableIsSet("TONDREL_TEST_NO_DEVICE"))
        QSKIP("runs where the sound server cannot be reached (ctest app.Playback.noDevice)");
    // Checks the stage first: with a device present, the refusal expected below would not come.
    QVERIFY(QMediaDevices::audioOutputs().isEmpty());

    testwav::TempDir folder;
    testwav::Format format;
    // 2000 samples are 1000 stereo frames, so the range played below is the whole file and is
    // valid. That leaves the missing device as the reason for the refusal.
    const std::vector<std::int32_t> samples(2000, 1000);
    WaveFile waveFile;
    QVERIFY(waveFile.Load(folder.Write(
        "take.wav", testwav::CanonicalWav(format, testwav::EncodeSamples(format, samples)))));

    SegmentPlayer player;
    QSignalSpy playhead(&player, &SegmentPlayer::playheadMoved);
    QSignalSpy finished(&player, &SegmentPlayer::finished);
    QSignalSpy stopped(&player, &SegmentPlayer::stopped);
    const PlayResult result = player.Play(waveFile, 0, 1000);
    QVERIFY(!result.started);
    QCOMPARE(result.message, QStringLiteral("No audio output device"));
    QVERIFY(!player.IsPlaying());
    QCOMPARE(player.PlayheadFrame(), -1);
    // Stop on a player that never started must do nothing: the count of stopped signals is still 0
    // afterwards.
    player.Stop();
    QTest::qWait(100);
    QCOMPARE(playhead.count(), 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(stopped.count(), 0);
}

void PlaybackTest::playsTheSegment_data()
{
    QTest::addColumn<int>("bitsPerSample");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QAudioFormat::SampleFormat>("sentFormat");
    QTest::addColumn<int>("sentChannels");

    QTest::newRow("8-bit mono") << 8 << 1 << QAudioFormat::UInt8 << 1;
    QTest::newRow("16-bit stereo") << 16 << 2 << QAudioFormat::Int16 << 2;
    // QAudioFormat has no 24-bit sample format, so Int32 is the one that holds these samples
    // without loss.
    QTest::newRow("24-bit stereo, widened to 32 bits") << 24 << 2 << QAudioFormat::Int32 << 2;
    QTest::newRow("16-bit, 3 channels mixed into 2") << 16 << 3 << QAudioFormat::Int16 << 2;
    QTest::newRow("24-bit, 6 channels mixed into 2") << 24 << 6 << QAudioFormat::Int32 << 2;
}

void PlaybackTest::playsTheSegment()
{
    if (!WithTestSink())
        QSKIP("needs the private sound server of PlaybackWithPulse.sh (ctest app.Playback)");
    QFETCH(int, bitsPerSample);
    QFETCH(int, channels);
    QFETCH(QAudioFormat::SampleFormat, sentFormat);
    QFETCH(int, sentChannels);

    // 0.3 s of tone, 0.6 s of noise, 0.3 s of tone; the noise is played.
    const TestRecording recording = NoiseBetweenTones(bitsPerSample, channels, 13230, 26460, 13230);
    testwav::TempDir folder;
    WaveFile waveFile;
    QVERIFY(waveFile.Load(folder.Write(
        "take.wav",
        testwav::CanonicalWav(recording.format,
                              testwav::EncodeSamples(recording.format, recording.samples)))));

    MonitorRecorder recorder;
    // Recording has to run before Play is called, or the start of the segment would be missing
    // from it.
    QVERIFY2(recorder.Start(), "parec recorded nothing");
    SegmentPlayer player;
    QSignalSpy playhead(&player, &SegmentPlayer::playheadMoved);
    QSignalSpy finished(&player, &SegmentPlayer::finished);
    QSignalSpy stopped(&player, &SegmentPlayer::stopped);
    const PlayResult result =
        player.Play(waveFile, recording.segmentStartFrame, recording.segmentEndFrame);
    QVERIFY2(result.started, qPrintable(result.message));
    QVERIFY(player.IsPlaying());
    QCOMPARE(player.OutputFormat().sampleFormat(), sentFormat);
    QCOMPARE(player.OutputFormat().channelCount(), sentChannels);
    // At the sink's own rate nothing is resampled, so recorded and expected frames can be compared
    // one to one.
    QCOMPARE(player.OutputFormat().sampleRate(), RecordRate);

    // The noise lasts 0.6 s; the long limit only leaves room for a slow start of the audio output.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(stopped.count(), 0);
    QVERIFY(!player.IsPlaying());
    QCOMPARE(player.PlayheadFrame(), -1);
    // Taken only after finished has come, so the recording covers the segment up to its end.
    const Channels recorded = recorder.Stop();

    // The playhead went forward through the range, often enough to be seen moving, and ended
    // at its end.
    QVERIFY2(playhead.count() >= 10, qPrintable(QString::number(playhead.count())));
    // Starting from the segment's first frame makes the check below refuse a first report that
    // lies before the segment.
    qint32 previousFrame = recording.segmentStartFrame;
    for (const QList<QVariant> &arguments : playhead) {
        const qint32 frame = arguments.at(0).value<qint32>();
        // The same frame may be reported twice in a row, but a step back is an error.
        QVERIFY(frame >= previousFrame);
        // The end itself is allowed here, because a completed play reports it last.
        QVERIFY(frame <= recording.segmentEndFrame);
        previousFrame = frame;
    }
    QCOMPARE(previousFrame, recording.segmentEndFrame);

    // The expected audio is mixed down to the channels really sent, so a file with 6 channels is
    // compared as 2.
    const QString differences =
        CompareRecording(recorded, ExpectedSegment(recording, sentChannels));
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
}

void PlaybackTest::stopEndsAtOnce()
{
    if (!WithTestSink())
        QSKIP("needs the private sound server of PlaybackWithPulse.sh (ctest app.Playback)");
    // 3 s of noise, stopped after half a second.
    const TestRecording recording = NoiseBetweenTones(16, 2, 0, 3 * RecordRate, 0);
    testwav::TempDir folder;
    WaveFile waveFile;
    QVERIFY(waveFile.Load(folder.Write(
        "take.wav",
        testwav::CanonicalWav(recording.format,
                              testwav::EncodeSamples(recording.format, recording.samples)))));

    MonitorRecorder recorder;
    QVERIFY2(recorder.Start(), "parec recorded nothing");
    SegmentPlayer player;
    QSignalSpy finished(&player, &SegmentPlayer::finished);
    QSignalSpy stopped(&player, &SegmentPlayer::stopped);
    QVERIFY(player.Play(waveFile, 0, waveFile.GetFrameCount()).started);
    // Keeps the event loop running until the playhead has reached frame 22050, so the stop comes
    // in the middle of the sound.
    QTRY_VERIFY_WITH_TIMEOUT(player.PlayheadFrame() >= RecordRate / 2, 5000);
    player.Stop();
    // Checked with no wait in between: stopped has to be sent before Stop returns.
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!player.IsPlaying());
    QCOMPARE(player.PlayheadFrame(), -1);
    // Stopping the recorder also runs the event loop for 300 ms, which gives a wrong finished or a
    // second stopped signal time to arrive before the counts below.
    const Channels recorded = recorder.Stop();
    QCOMPARE(finished.count(), 0);
    QCOMPARE(stopped.count(), 1);

    const HeardSpan heard = FindSound(recorded);
    // At least 22050 frames, as the playhead had already reported that many as played, and fewer
    // than 66150. If the output went on with the rest of the noise, about 132300 would be heard.
    QVERIFY2(heard.Frames() >= RecordRate / 2 && heard.Frames() < RecordRate * 3 / 2,
             qPrintable(QStringLiteral("heard %1 frames").arg(heard.Frames())));
}

void PlaybackTest::loopPlaysUntilStopped()
{
    if (!WithTestSink())
        QSKIP("needs the private sound server of PlaybackWithPulse.sh (ctest app.Playback)");
    // 0.1 s of tone, 0.4 s of noise, 0.1 s of tone; the noise loops.
    const TestRecording recording =
        NoiseBetweenTones(16, 2, RecordRate / 10, RecordRate * 2 / 5, RecordRate / 10);
    testwav::TempDir folder;
    WaveFile waveFile;
    QVERIFY(waveFile.Load(folder.Write(
        "take.wav",
        testwav::CanonicalWav(recording.format,
                              testwav::EncodeSamples(recording.format, recording.samples)))));

    MonitorRecorder recorder;
    QVERIFY2(recorder.Start(), "parec recorded nothing");
    SegmentPlayer player;
    QSignalSpy playhead(&player, &SegmentPlayer::playheadMoved);
    QSignalSpy finished(&player, &SegmentPlayer::finished);
    QSignalSpy stopped(&player, &SegmentPlayer::stopped);
    // The range runs from frame 4410 to 22050: 17640 frames, or 0.4 s a round.
    const PlayResult result = player.Play(waveFile, recording.segmentStartFrame,
                                          recording.segmentEndFrame, PlayMode::Loop);
    QVERIFY2(result.started, qPrintable(result.message));
    QVERIFY(player.IsLooping());
    // Three times round and a bit: a single play would have finished long before.
    QTest::qWait(1400);
    // 1.4 s is three and a half rounds, so a player that ignored the loop mode would have ended by
    // now.
    QVERIFY(player.IsPlaying());
    QCOMPARE(finished.count(), 0);
    player.Stop();
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!player.IsLooping());
    const Channels recorded = recorder.Stop();

    // The playhead stayed in the range and went back to its start at least twice.
    int wraps = 0;
    qint32 previousFrame = recording.segmentStartFrame;
    for (const QList<QVariant> &arguments : playhead) {
        const qint32 frame = arguments.at(0).value<qint32>();
        QVERIFY(frame >= recording.segmentStartFrame);
        // Stricter than for a single play: a loop goes back to the start and must not report the
        // end frame.
        QVERIFY(frame < recording.segmentEndFrame);
        // In a loop the playhead can only fall back by starting a new round, so each step back
        // counts as one.
        if (frame < previousFrame)
            ++wraps;
        previousFrame = frame;
    }
    // Up to three wraps fit into the wait; asking for two leaves room for a delay before the sound
    // begins.
    QVERIFY2(wraps >= 2, qPrintable(QStringLiteral("%1 wraps").arg(wraps)));
    // Sound for the whole time, far longer than the range.
    const HeardSpan heard = FindSound(recorded);
    // 52920 frames are 1.2 s, three times the length of the range.
    QVERIFY2(heard.Frames() >= RecordRate * 12 / 10,
             qPrintable(QStringLiteral("heard %1 frames").arg(heard.Frames())));
}

// Loading another file into the WaveFile that is being played must end playback with stopped, not
// finished. Only the player's signals and state are checked, so no recorder is needed.
void PlaybackTest::loadWhilePlayingStops()
{
    if (!WithTestSink())
        QSKIP("needs the private sound server of PlaybackWithPulse.sh (ctest app.Playback)");
    const TestRecording first = NoiseBetweenTones(16, 2, 0, 3 * RecordRate, 0);
    // Different in every respect: 4410 bytes of 8-bit mono samples against 529200 bytes in the
    // first file.
    const TestRecording second = NoiseBetweenTones(8, 1, 0, RecordRate / 10, 0);
    testwav::TempDir folder;
    WaveFile waveFile;
    QVERIFY(waveFile.Load(folder.Write(
        "first.wav",
        testwav::CanonicalWav(first.format, testwav::EncodeSamples(first.format, first.samples)))));
    // Written before playback begins, so that only the load itself happens while the sound runs.
    const std::string secondPath = folder.Write(
        "second.wav", testwav::CanonicalWav(second.format,
                                            testwav::EncodeSamples(second.format, second.samples)));

    SegmentPlayer player;
    QSignalSpy finished(&player, &SegmentPlayer::finished);
    QSignalSpy stopped(&player, &SegmentPlayer::stopped);
    QVERIFY(player.Play(waveFile, 0, waveFile.GetFrameCount()).started);
    // Makes sure that playback is really under way before the file is replaced.
    QTRY_VERIFY_WITH_TIMEOUT(player.PlayheadFrame() > 0, 5000);
    // The new file is shorter than the range being played: reading on would leave its bytes.
    QVERIFY(waveFile.Load(secondPath));
    // The wait needs a signal that arrives after it has begun, so stopped is expected from the
    // event loop and not from within Load.
    QVERIFY(stopped.wait(5000));
    QCOMPARE(finished.count(), 0);
    QVERIFY(!player.IsPlaying());
}

// A QCoreApplication is enough, as no test here draws or opens a window. The call does not return,
// which is why no status is returned here.
int main(int argc, char **argv)
{
    playbacktest::RunTestsThenExit<QCoreApplication, PlaybackTest>(argc, argv);
}
#include "PlaybackTest.moc"

#pragma once

// Playback of a range of frames of the loaded file on the default audio output device.

#include <QAudio>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QAudioDevice;
class QAudioSink;
class SegmentSource;
class WaveFile;

// What Play gives: started, or the reason why not, in words for the status bar.
struct PlayResult
{
    bool started = false;
    QString message; // empty when started
};

// How a range plays: once, or over and over until stopped.
enum class PlayMode
{
    Once,
    Loop,
};

// Plays frames [startFrame, endFrame) of a WaveFile through QAudioSink on the default output
// device. The samples are read from the file's bytes while they play (no copy of the range is
// made) and converted to a format the device takes: 8-bit samples go out as unsigned 8-bit,
// 16-bit as signed 16-bit and 24-bit widened to signed 32-bit, or the nearest of these the
// device accepts; a file with more channels than the device has is mixed down, file channel c
// going into device channel c modulo the device's channel count, averaged.
//
// Everything runs on the thread that owns the player. The WaveFile must outlive the playback;
// a Load into it while it plays ends the playback (as stopped) at the next read.
class SegmentPlayer : public QObject
{
    Q_OBJECT

public:
    explicit SegmentPlayer(QObject *parent = nullptr);
    ~SegmentPlayer() override;

    // Starts playing frames startFrame..endFrame - 1 of file, ending a playback that runs
    // (which then signals stopped). The range is limited to the file's frames. Returns started,
    // or, with nothing else changed: "No audio output device" when there is none,
    // "Nothing to play" for an empty range or a file without frames, "The audio output device
    // cannot play this file's format" when the device takes none of the formats above at the
    // file's rate, and "The audio output device could not be opened" when it fails to start
    // (a playback that ran has been stopped by then).
    // With mode Loop the range starts again right after its last frame (no silence between),
    // until Stop, a new Play or a Load ends it; it never signals finished.
    PlayResult Play(const WaveFile &file, std::int64_t startFrame, std::int64_t endFrame,
                    PlayMode mode = PlayMode::Once);

    // Ends the playback at once (what the device has not played yet is dropped) and signals
    // stopped. Does nothing when nothing plays.
    void Stop();

    bool IsPlaying() const { return playing; }
    // A playback runs in PlayMode::Loop.
    bool IsLooping() const { return looping; }

    // The frame of the file being heard now, startFrame..endFrame (below endFrame while
    // looping); -1 when nothing plays.
    std::int64_t PlayheadFrame() const;

    // The format sent to the device by the playback that runs (or ran last).
    QAudioFormat OutputFormat() const { return outputFormat; }

signals:
    // The frame being heard, about every 25 ms while playing and once with endFrame at the end.
    void playheadMoved(qint64 frame);
    // The range has been played to its end: a quarter second of silence follows it to the
    // device, and this comes once the device is half way through that.
    void finished();
    // The playback ended before its end: Stop, a new Play, a device error or a new Load.
    void stopped();

private:
    void OnStateChanged(QAudio::State state);
    void OnPlayheadTick();
    // Frames of the stream (range and silence) the device has played.
    qint64 PlayedFrames() const;
    // Stops the sink and emits finished or stopped.
    void End(bool reachedEnd);
    // Deletes the stopped sink and its source.
    void ReleaseSink();

    std::unique_ptr<QAudioSink> sink; // the sink of the playback that runs or ran last
    SegmentSource *source = nullptr;  // its source, a child of this player
    bool playing = false;
    bool looping = false;
    QTimer playheadTimer;
    QAudioFormat outputFormat;
    std::int64_t rangeStartFrame = 0;
    std::int64_t rangeEndFrame = 0;
    std::int32_t paddingFrames = 0; // silence played behind the range
    std::int64_t lastPlayheadFrame = -1;
    bool sourceDrained = false;   // the source has given its last frame
    QElapsedTimer drainedClock;   // since then
    qint64 drainedDeadlineMs = 0; // when the device must have played it all
};
// Frames startFrame..endFrame - 1.
struct FrameRange
{
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
};

// What a check of the cut at a segment's start plays: the second before segmentStartFrame
// (from frame 0 when the file begins sooner) and the segment's first second (all of it when it
// is shorter), sampleRate frames being one second. Empty (start == end) for an empty segment
// at frame 0.
FrameRange CutCheckRange(std::int64_t segmentStartFrame, std::int64_t segmentEndFrame,
                         std::int32_t sampleRate);

// The output format for a file of fileChannels channels at bitsPerSample (float samples when
// isFloat) and sampleRate on device: the sample format its depth maps to (Float for float
// samples) if the device takes it, else the first of Int16, Int32, Float and UInt8 it takes;
// channels limited to what the device has. Invalid (isValid() false) when the device takes none
// of them.
QAudioFormat PlaybackFormatFor(const QAudioDevice &device, int fileChannels, int bitsPerSample,
                               int sampleRate, bool isFloat = false);

// Converts frameCount frames of interleaved sample bytes (8-bit unsigned, 16-, 24- or 32-bit
// signed little-endian, or with isFloat 32- or 64-bit float; fileChannels per frame) into
// output's sample format and channel count, writing frameCount * output.bytesPerFrame() bytes to
// outputBytes. Samples are decoded by sampledecode::FullScaleSample and keep their value on the
// full scale (an 8-bit 255 becomes 0x7F00 in 16 bits, a 24-bit sample s becomes s * 256 in 32
// bits, a float x becomes x * 2^31 clamped); mixed channels are averaged.
void ConvertFrames(const std::uint8_t *sampleBytes, int fileChannels, int bitsPerSample,
                   std::int32_t frameCount, const QAudioFormat &output, char *outputBytes,
                   bool isFloat = false);

// Ends the process with status once the application object is gone, without the teardown of the
// audio backend: Qt Multimedia stops its PulseAudio main loop from an exit handler while that
// loop's thread still runs, and libpulse then now and then aborts the finished process. Flushes
// standard output and error and, under AddressSanitizer, runs the leak check first.
[[noreturn]] void ExitWithoutAudioTeardown(int status);

#include "app/SegmentPlayer.h"

#include "wave/read/SampleDecoders.h"
#include "wave/read/WaveFile.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The sample bytes of a loaded file as the player reads them: the one place that asks
// WaveFile for them.
SampleView SamplesOf(const WaveFile &waveFile)
{
    return waveFile.Samples();
}

void WriteSample(std::int32_t value, QAudioFormat::SampleFormat sampleFormat, char *outputBytes)
{
    switch (sampleFormat) {
    case QAudioFormat::UInt8: {
        const auto byte =
            static_cast<std::uint8_t>((static_cast<std::uint32_t>(value) >> 24) ^ 0x80u);
        std::memcpy(outputBytes, &byte, 1);
        break;
    }
    case QAudioFormat::Int16: {
        const auto sample = static_cast<std::int16_t>(value >> 16);
        std::memcpy(outputBytes, &sample, sizeof sample);
        break;
    }
    case QAudioFormat::Int32:
        std::memcpy(outputBytes, &value, sizeof value);
        break;
    case QAudioFormat::Float: {
        const float sample = static_cast<float>(value) / 2147483648.0f;
        std::memcpy(outputBytes, &sample, sizeof sample);
        break;
    }
    default:
        break;
    }
}

QAudioFormat::SampleFormat NativeSampleFormat(int bitsPerSample, bool isFloat)
{
    if (isFloat)
        return QAudioFormat::Float;
    switch (bitsPerSample) {
    case 8:
        return QAudioFormat::UInt8;
    case 16:
        return QAudioFormat::Int16;
    default:
        return QAudioFormat::Int32;
    }
}

} // namespace

QAudioFormat PlaybackFormatFor(const QAudioDevice &device, int fileChannels, int bitsPerSample,
                               int sampleRate, bool isFloat)
{
    if (device.isNull() || fileChannels < 1 || sampleRate < 1)
        return {};
    // The device's own channel count (a stereo sink has 2, though it may accept 32 and remix
    // them itself); more channels than that are mixed down here.
    int deviceChannels = device.preferredFormat().channelCount();
    if (deviceChannels < 1)
        deviceChannels = device.maximumChannelCount();
    const int outputChannels = std::max(1, std::min(fileChannels, deviceChannels));

    const std::array<QAudioFormat::SampleFormat, 5> candidates = {
        NativeSampleFormat(bitsPerSample, isFloat), QAudioFormat::Int16, QAudioFormat::Int32,
        QAudioFormat::Float, QAudioFormat::UInt8};
    for (QAudioFormat::SampleFormat sampleFormat : candidates) {
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(outputChannels);
        format.setSampleFormat(sampleFormat);
        if (device.isFormatSupported(format))
            return format;
    }
    return {};
}

void ConvertFrames(const std::uint8_t *sampleBytes, int fileChannels, int bitsPerSample,
                   std::int32_t frameCount, const QAudioFormat &output, char *outputBytes,
                   bool isFloat)
{
    const auto sampleAt = [&](const std::uint8_t *bytes) {
        return sampledecode::FullScaleSample(bytes, bitsPerSample, isFloat);
    };
    const int outputChannels = output.channelCount();
    const int outputSampleBytes = output.bytesPerSample();
    const int inputSampleBytes = bitsPerSample / 8;
    const QAudioFormat::SampleFormat sampleFormat = output.sampleFormat();
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        const std::uint8_t *frameBytes =
            sampleBytes + static_cast<std::ptrdiff_t>(frame) * fileChannels * inputSampleBytes;
        if (fileChannels == outputChannels) {
            for (int channel = 0; channel < fileChannels; ++channel) {
                WriteSample(sampleAt(frameBytes + channel * inputSampleBytes), sampleFormat,
                            outputBytes);
                outputBytes += outputSampleBytes;
            }
            continue;
        }
        // Mixdown: file channel c goes into output channel c % outputChannels. 65535 channels
        // of 2^31 fit easily in 64 bits.
        for (int outputChannel = 0; outputChannel < outputChannels; ++outputChannel) {
            std::int64_t sum = 0;
            std::int64_t count = 0;
            for (int channel = outputChannel; channel < fileChannels; channel += outputChannels) {
                sum += sampleAt(frameBytes + channel * inputSampleBytes);
                ++count;
            }
            WriteSample(static_cast<std::int32_t>(sum / std::max<std::int64_t>(count, 1)),
                        sampleFormat, outputBytes);
            outputBytes += outputSampleBytes;
        }
    }
}

// The pull source that QAudioSink reads: converts the range's frames as they are asked for,
// straight from the file's bytes, in whole frames, then gives paddingFrames of silence.
// QAudioSink closes its stream at once when stopped, dropping what the device has not played
// yet; the silence is what gets dropped when the playback ends a little early.
class SegmentSource : public QIODevice
{
public:
    // looping: the range starts again at rangeStartFrame after its last frame, without the
    // silence, until the playback is stopped.
    SegmentSource(const WaveFile &waveFileToPlay, std::int64_t rangeStartFrame,
                  std::int64_t rangeEndFrame, std::int32_t silenceFrames,
                  const QAudioFormat &format, bool looping, QObject *parent)
        : QIODevice(parent)
        , waveFile(waveFileToPlay)
        , loadGeneration(waveFileToPlay.LoadGeneration())
        , startFrame(rangeStartFrame)
        , nextFrame(rangeStartFrame)
        , endFrame(rangeEndFrame)
        , paddedEndFrame(looping ? rangeEndFrame : rangeEndFrame + silenceFrames)
        , outputFormat(format)
        , loops(looping)
    {}

    bool isSequential() const override { return true; }
    // Also asked from the sound server's thread, hence the atomic position.
    bool atEnd() const override { return !loops && nextFrame.load() >= paddedEndFrame; }
    qint64 bytesAvailable() const override
    {
        const std::int64_t framesLeft =
            loops ? endFrame - startFrame : paddedEndFrame - nextFrame.load();
        return static_cast<qint64>(framesLeft) * outputFormat.bytesPerFrame();
    }

    // True when the file was replaced or released since the playback started: the frames
    // asked for are then no longer the ones chosen, nor safe to read.
    bool FileChanged() const
    {
        return waveFile.LoadGeneration() != loadGeneration ||
               SamplesOf(waveFile).frameCount < endFrame;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (FileChanged()) {
            nextFrame = paddedEndFrame;
            loops = false;
            return 0;
        }
        if (!loops)
            return ReadOnce(data, maxSize);
        // Round and round: each pass reads up to the range's end and starts it again.
        qint64 bytesRead = 0;
        while (bytesRead < maxSize) {
            if (nextFrame.load() >= endFrame)
                nextFrame = startFrame;
            const qint64 count = ReadOnce(data + bytesRead, maxSize - bytesRead);
            if (count <= 0)
                break;
            bytesRead += count;
        }
        return bytesRead;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Reads from nextFrame up to the end of the range and its silence.
    qint64 ReadOnce(char *data, qint64 maxSize)
    {
        const qint64 bytesPerOutputFrame = outputFormat.bytesPerFrame();
        const std::int64_t firstFrame = nextFrame.load();
        // One read's frames: no more than the device's buffer asks for, so they fit 32 bits.
        const auto frameCount = static_cast<std::int32_t>(
            std::min<qint64>(maxSize / bytesPerOutputFrame, paddedEndFrame - firstFrame));
        if (frameCount <= 0)
            return 0;
        const auto sampleFrameCount = static_cast<std::int32_t>(
            std::max<std::int64_t>(0, std::min<std::int64_t>(frameCount, endFrame - firstFrame)));
        if (sampleFrameCount > 0) {
            const SampleView samples = SamplesOf(waveFile);
            const std::uint8_t *firstByte =
                samples.sampleBytes + static_cast<std::ptrdiff_t>(firstFrame) * samples.channels *
                                          (samples.bitsPerSample / 8);
            ConvertFrames(firstByte, samples.channels, samples.bitsPerSample, sampleFrameCount,
                          outputFormat, data, samples.isFloat);
        }
        // Silence: 0, except for unsigned 8-bit samples, whose middle is 128.
        const char silence = outputFormat.sampleFormat() == QAudioFormat::UInt8 ? '\x80' : '\0';
        std::memset(
            data + sampleFrameCount * bytesPerOutputFrame, silence,
            static_cast<std::size_t>((frameCount - sampleFrameCount) * bytesPerOutputFrame));
        nextFrame = firstFrame + frameCount;
        return frameCount * bytesPerOutputFrame;
    }

    const WaveFile &waveFile;
    const std::uint64_t loadGeneration;
    const std::int64_t startFrame;
    std::atomic<std::int64_t> nextFrame;
    const std::int64_t endFrame;
    const std::int64_t paddedEndFrame;
    const QAudioFormat outputFormat;
    std::atomic<bool> loops;
};

SegmentPlayer::SegmentPlayer(QObject *parent)
    : QObject(parent)
{
    playheadTimer.setInterval(25);
    connect(&playheadTimer, &QTimer::timeout, this, &SegmentPlayer::OnPlayheadTick);
}

SegmentPlayer::~SegmentPlayer()
{
    playheadTimer.stop();
    if (playing) {
        sink->disconnect(this);
        sink->stop();
    }
    ReleaseSink();
}

PlayResult SegmentPlayer::Play(const WaveFile &waveFile, std::int64_t startFrame,
                               std::int64_t endFrame, PlayMode mode)
{
    const SampleView samples = SamplesOf(waveFile);
    startFrame = std::max<std::int64_t>(startFrame, 0);
    endFrame = std::min(endFrame, samples.frameCount);
    if (samples.Empty() || startFrame >= endFrame)
        return {false, tr("Nothing to play")};

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return {false, tr("No audio output device")};
    const QAudioFormat format = PlaybackFormatFor(device, samples.channels, samples.bitsPerSample,
                                                  samples.sampleRate, samples.isFloat);
    if (!format.isValid())
        return {false, tr("The audio output device cannot play this file's format")};

    Stop();
    ReleaseSink();
    // A quarter of a second of silence behind the range (see SegmentSource).
    paddingFrames = std::max(1, format.sampleRate() / 4);
    sink = std::make_unique<QAudioSink>(device, format);
    source = new SegmentSource(waveFile, startFrame, endFrame, paddingFrames, format,
                               mode == PlayMode::Loop, this);
    source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    connect(sink.get(), &QAudioSink::stateChanged, this, &SegmentPlayer::OnStateChanged);
    sink->start(source);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        sink->disconnect(this);
        sink->stop();
        ReleaseSink();
        return {false, tr("The audio output device could not be opened")};
    }

    playing = true;
    looping = mode == PlayMode::Loop;
    outputFormat = format;
    rangeStartFrame = startFrame;
    rangeEndFrame = endFrame;
    lastPlayheadFrame = -1;
    sourceDrained = false;
    playheadTimer.start();
    OnPlayheadTick();
    return {true, QString()};
}

void SegmentPlayer::Stop()
{
    if (playing)
        End(false);
}

qint64 SegmentPlayer::PlayedFrames() const
{
    // processedUSecs follows what the sound server has taken from the stream, less its
    // latency, so the playhead follows what is heard rather than what was handed over.
    return sink->processedUSecs() * static_cast<qint64>(outputFormat.sampleRate()) / 1000000;
}

std::int64_t SegmentPlayer::PlayheadFrame() const
{
    if (!playing)
        return -1;
    if (looping)
        return rangeStartFrame + PlayedFrames() % (rangeEndFrame - rangeStartFrame);
    return std::min<qint64>(rangeStartFrame + PlayedFrames(), rangeEndFrame);
}

void SegmentPlayer::OnPlayheadTick()
{
    if (!playing)
        return;
    const std::int64_t frame = PlayheadFrame();
    if (frame != lastPlayheadFrame) {
        lastPlayheadFrame = frame;
        emit playheadMoved(frame);
    }
    // The sink goes idle as soon as the source is empty, while the device still plays what it
    // holds. The playback ends once the device is half way through the silence behind the
    // range, or, should its clock stop short of that, a second after the end was due.
    const qint64 rangeFrames = rangeEndFrame - rangeStartFrame;
    if (sourceDrained && (PlayedFrames() >= rangeFrames + paddingFrames / 2 ||
                          drainedClock.hasExpired(drainedDeadlineMs)))
        End(true);
}

void SegmentPlayer::OnStateChanged(QAudio::State state)
{
    if (!playing)
        return;
    if (state == QAudio::IdleState && source->atEnd()) {
        if (source->FileChanged()) {
            End(false);
            return;
        }
        if (!sourceDrained) {
            sourceDrained = true;
            drainedClock.start();
            const qint64 framesLeft = std::max<qint64>(0, rangeEndFrame - rangeStartFrame +
                                                              paddingFrames - PlayedFrames());
            drainedDeadlineMs = 1000 + framesLeft * 1000 / outputFormat.sampleRate();
        }
        OnPlayheadTick();
        return;
    }
    if (state == QAudio::StoppedState && sink->error() != QAudio::NoError)
        End(false);
}

void SegmentPlayer::End(bool reachedEnd)
{
    // This may run inside the sink's own signal, so the sink is stopped here and deleted only
    // by the next Play or by the player's destructor.
    playheadTimer.stop();
    playing = false;
    looping = false;
    sourceDrained = false;
    lastPlayheadFrame = -1;
    sink->disconnect(this);
    sink->stop();
    if (reachedEnd) {
        emit playheadMoved(rangeEndFrame);
        emit finished();
    } else {
        emit stopped();
    }
}

void SegmentPlayer::ReleaseSink()
{
    // The sink first: it reads the source until it is gone.
    sink.reset();
    delete source;
    source = nullptr;
}

FrameRange CutCheckRange(std::int64_t segmentStartFrame, std::int64_t segmentEndFrame,
                         std::int32_t sampleRate)
{
    const std::int64_t secondFrames = std::max(sampleRate, 0);
    const std::int64_t start = std::max<std::int64_t>(segmentStartFrame - secondFrames, 0);
    const std::int64_t end = std::min<std::int64_t>(segmentStartFrame + secondFrames,
                                                    std::max(segmentEndFrame, segmentStartFrame));
    return {start, end};
}

void ExitWithoutAudioTeardown(int status)
{
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

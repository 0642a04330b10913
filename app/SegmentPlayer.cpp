#include "app/SegmentPlayer.h"

#include "wave/WaveFile.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The sample bytes of a loaded file as the player reads them. The one place that knows how
// WaveFile keeps them.
struct PlaybackSamples
{
    const std::uint8_t *sampleBytes = nullptr; // first byte of frame 0; nullptr: nothing loaded
    std::int32_t frameCount = 0;
    std::int32_t channels = 0;
    std::int32_t bitsPerSample = 0;
    std::int32_t sampleRate = 0;
};

PlaybackSamples SamplesOf(const WaveFile &waveFile)
{
    if (!waveFile.fileBytes || waveFile.frameCount <= 0)
        return {};
    return {waveFile.fileBytes.get() + waveFile.dataOffset, waveFile.frameCount, waveFile.channels,
            waveFile.bitsPerSample, waveFile.sampleRate};
}

// One sample at full 32-bit scale: the sample's own bits at the top, zeros below, so that
// every depth shares one scale and converting to a narrower one keeps the top bits.
std::int32_t SampleAsInt32(const std::uint8_t *sampleBytes, int bitsPerSample)
{
    switch (bitsPerSample) {
    case 8: // unsigned, 128 is silence
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sampleBytes[0] ^ 0x80u) << 24);
    case 16:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sampleBytes[0]) << 16 |
                                         static_cast<std::uint32_t>(sampleBytes[1]) << 24);
    case 24:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sampleBytes[0]) << 8 |
                                         static_cast<std::uint32_t>(sampleBytes[1]) << 16 |
                                         static_cast<std::uint32_t>(sampleBytes[2]) << 24);
    default:
        return 0;
    }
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

QAudioFormat::SampleFormat NativeSampleFormat(int bitsPerSample)
{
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
                               int sampleRate)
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
        NativeSampleFormat(bitsPerSample), QAudioFormat::Int16, QAudioFormat::Int32,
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
                   std::int32_t frameCount, const QAudioFormat &output, char *outputBytes)
{
    const int outputChannels = output.channelCount();
    const int outputSampleBytes = output.bytesPerSample();
    const int inputSampleBytes = bitsPerSample / 8;
    const QAudioFormat::SampleFormat sampleFormat = output.sampleFormat();
    for (std::int32_t frame = 0; frame < frameCount; ++frame) {
        const std::uint8_t *frameBytes =
            sampleBytes + static_cast<std::ptrdiff_t>(frame) * fileChannels * inputSampleBytes;
        if (fileChannels == outputChannels) {
            for (int channel = 0; channel < fileChannels; ++channel) {
                WriteSample(SampleAsInt32(frameBytes + channel * inputSampleBytes, bitsPerSample),
                            sampleFormat, outputBytes);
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
                sum += SampleAsInt32(frameBytes + channel * inputSampleBytes, bitsPerSample);
                ++count;
            }
            WriteSample(static_cast<std::int32_t>(sum / std::max<std::int64_t>(count, 1)),
                        sampleFormat, outputBytes);
            outputBytes += outputSampleBytes;
        }
    }
}

// The pull source that QAudioSink reads: converts the range's frames as they are asked for,
// straight from the file's bytes, in whole frames.
class SegmentSource : public QIODevice
{
public:
    SegmentSource(const WaveFile &waveFileToPlay, std::int32_t rangeStartFrame,
                  std::int32_t rangeEndFrame, const QAudioFormat &format, QObject *parent)
        : QIODevice(parent)
        , waveFile(waveFileToPlay)
        , loadGeneration(waveFileToPlay.loadGeneration)
        , nextFrame(rangeStartFrame)
        , endFrame(rangeEndFrame)
        , outputFormat(format)
    {}

    bool isSequential() const override { return true; }
    bool atEnd() const override { return nextFrame >= endFrame; }
    qint64 bytesAvailable() const override
    {
        return static_cast<qint64>(endFrame - nextFrame) * outputFormat.bytesPerFrame();
    }

    // True when the file was replaced or released since the playback started: the frames
    // asked for are then no longer the ones chosen, nor safe to read.
    bool FileChanged() const
    {
        return waveFile.loadGeneration != loadGeneration ||
               SamplesOf(waveFile).frameCount < endFrame;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (FileChanged()) {
            nextFrame = endFrame;
            return 0;
        }
        const PlaybackSamples samples = SamplesOf(waveFile);
        const qint64 bytesPerOutputFrame = outputFormat.bytesPerFrame();
        const qint64 frameCount =
            std::min<qint64>(maxSize / bytesPerOutputFrame, endFrame - nextFrame);
        if (frameCount <= 0)
            return 0;
        const std::uint8_t *firstByte =
            samples.sampleBytes +
            static_cast<std::ptrdiff_t>(nextFrame) * samples.channels * (samples.bitsPerSample / 8);
        ConvertFrames(firstByte, samples.channels, samples.bitsPerSample,
                      static_cast<std::int32_t>(frameCount), outputFormat, data);
        nextFrame += static_cast<std::int32_t>(frameCount);
        return frameCount * bytesPerOutputFrame;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const WaveFile &waveFile;
    const std::uint64_t loadGeneration;
    std::int32_t nextFrame;
    const std::int32_t endFrame;
    const QAudioFormat outputFormat;
};

SegmentPlayer::SegmentPlayer(QObject *parent)
    : QObject(parent)
{
    playheadTimer.setInterval(25);
    connect(&playheadTimer, &QTimer::timeout, this, &SegmentPlayer::OnPlayheadTick);
}

SegmentPlayer::~SegmentPlayer()
{
    if (sink) {
        sink->disconnect(this);
        sink->reset();
        sink->stop();
    }
}

PlayResult SegmentPlayer::Play(const WaveFile &waveFile, std::int32_t startFrame,
                               std::int32_t endFrame)
{
    const PlaybackSamples samples = SamplesOf(waveFile);
    startFrame = std::max<std::int32_t>(startFrame, 0);
    endFrame = std::min(endFrame, samples.frameCount);
    if (samples.sampleBytes == nullptr || startFrame >= endFrame)
        return {false, QStringLiteral("Nothing to play")};

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return {false, QStringLiteral("No audio output device")};
    const QAudioFormat format =
        PlaybackFormatFor(device, samples.channels, samples.bitsPerSample, samples.sampleRate);
    if (!format.isValid())
        return {false, QStringLiteral("The audio output device cannot play this file's format")};

    Stop();
    auto newSink = std::make_unique<QAudioSink>(device, format);
    auto *newSource = new SegmentSource(waveFile, startFrame, endFrame, format, this);
    newSource->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    connect(newSink.get(), &QAudioSink::stateChanged, this, &SegmentPlayer::OnStateChanged);
    newSink->start(newSource);
    if (newSink->error() != QAudio::NoError || newSink->state() == QAudio::StoppedState) {
        newSink->disconnect(this);
        newSink->stop();
        delete newSource;
        return {false, QStringLiteral("The audio output device could not be opened")};
    }

    sink = std::move(newSink);
    source = newSource;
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
    if (sink)
        End(false);
}

std::int32_t SegmentPlayer::PlayheadFrame() const
{
    if (!sink)
        return -1;
    // processedUSecs is the time of the stream the device has played, so the playhead follows
    // what is heard rather than what was handed over.
    const qint64 playedFrames =
        sink->processedUSecs() * static_cast<qint64>(outputFormat.sampleRate()) / 1000000;
    return static_cast<std::int32_t>(
        std::min<qint64>(rangeStartFrame + playedFrames, rangeEndFrame));
}

void SegmentPlayer::OnPlayheadTick()
{
    if (!sink)
        return;
    const std::int32_t frame = PlayheadFrame();
    if (frame != lastPlayheadFrame) {
        lastPlayheadFrame = frame;
        emit playheadMoved(frame);
    }
    // The sink goes idle as soon as the source is empty, while the device still plays what it
    // holds; the playback ends once the playhead has reached the end.
    if (sourceDrained && frame >= rangeEndFrame)
        End(true);
}

void SegmentPlayer::OnStateChanged(QAudio::State state)
{
    if (!sink)
        return;
    if (state == QAudio::IdleState && source != nullptr && source->atEnd()) {
        if (source->FileChanged()) {
            End(false);
            return;
        }
        sourceDrained = true;
        OnPlayheadTick();
        return;
    }
    if (state == QAudio::StoppedState && sink->error() != QAudio::NoError)
        End(false);
}

void SegmentPlayer::End(bool reachedEnd)
{
    playheadTimer.stop();
    std::unique_ptr<QAudioSink> endedSink = std::move(sink);
    endedSink->disconnect(this);
    if (!reachedEnd)
        endedSink->reset();
    endedSink->stop();
    // This may run inside the sink's own signal: it goes once control is back in the loop.
    endedSink.release()->deleteLater();
    source->deleteLater();
    source = nullptr;
    sourceDrained = false;
    lastPlayheadFrame = -1;
    if (reachedEnd) {
        emit playheadMoved(rangeEndFrame);
        emit finished();
    } else {
        emit stopped();
    }
}

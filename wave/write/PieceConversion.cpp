/*
 * Turns a range of a wave file into blocks of interleaved doubles, with room tone around it,
 * averaged to one channel and changed in rate where asked. ConvertedFrames::Next drives the work:
 * it pulls source-rate blocks from NextSourceFrames and either hands them on or feeds them to
 * libsoxr. NextSourceFrames decodes straight into the result, or goes through toneBlock when a
 * tone or the average needs all source channels first. Two counters keep the place:
 * nextSourceFrame at the source's rate with the tone counted in, framesGiven at the output rate. A
 * source block depends on its position alone, so Next may step nextSourceFrame back and read
 * frames again.
 */
#include "wave/write/PieceConversion.h"

#include "wave/read/WaveFile.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One source sample at full scale: integers over 2^(bits - 1), 8-bit ones unsigned around 128.
double SampleValue(const std::uint8_t *bytes, std::int32_t bitsPerSample, bool isFloat)
{
    // The bytes are copied instead of read through a cast pointer, since a sample may lie at an
    // unaligned address. Float values are passed on without clamping, so they may lie outside
    // -1..1.
    if (isFloat && bitsPerSample == 32) {
        float sample = 0;
        std::memcpy(&sample, bytes, sizeof sample);
        return static_cast<double>(sample);
    }
    if (isFloat && bitsPerSample == 64) {
        double sample = 0;
        std::memcpy(&sample, bytes, sizeof sample);
        return sample;
    }
    switch (bitsPerSample) {
    case 8:
        // 0 gives -1.0, 128 gives 0 and 255 gives 127 / 128 = 0.9921875.
        return (bytes[0] - 128) / 128.0;
    case 16:
        // The cast to 16 bits brings in the sign: bytes 00 80 make 0x8000, which becomes -32768
        // and so -1.0.
        return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8) / 32768.0;
    case 24: {
        // The three bytes go to the top of the 32-bit word so that their highest bit lands on the
        // sign bit; hence the divisor 2^31 and not 2^23. Bytes 00 00 40 make 0x40000000, which
        // gives 0.5.
        const auto left =
            static_cast<std::int32_t>(std::uint32_t{bytes[0]} << 8 | std::uint32_t{bytes[1]} << 16 |
                                      std::uint32_t{bytes[2]} << 24);
        return left / 2147483648.0;
    }
    default: {
        const auto value = static_cast<std::int32_t>(
            std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
            std::uint32_t{bytes[3]} << 24);
        return value / 2147483648.0;
    }
    }
}

} // namespace

// Adding half the divisor before the division rounds to nearest; both sides are doubled so that
// the half stays whole for odd rates. 3 frames from 44100 to 22050: (132300 + 44100) / 88200 = 2,
// from 1.5. With equal rates the count comes back unchanged.
std::int64_t FramesAtRate(std::int64_t frameCount, std::int32_t fromRate, std::int32_t toRate)
{
    // 2^40 frames times 2^21 stays below 2^63.
    return (frameCount * 2 * toRate + fromRate) / (std::int64_t{2} * fromRate);
}

// The range is not checked here: the caller keeps it inside the file's data. frames needs room for
// frameCount times the file's own channel count, even when the output is mono.
void DecodeFrames(const WaveFile &file, bool isFloat, std::int64_t startFrame,
                  std::size_t frameCount, double *frames)
{
    const std::size_t sampleCount = frameCount * static_cast<std::size_t>(file.Channels());
    const auto bytesPerSample = static_cast<std::size_t>(file.BytesPerSample());
    const std::uint8_t *bytes =
        file.Bytes().get() + file.DataOffset() +
        static_cast<std::size_t>(startFrame) * static_cast<std::size_t>(file.BytesPerFrame());
    const std::int32_t bits = file.BitsPerSample();
    // This must stay the same formula as the 16-bit case of SampleValue, which ToneFrame and the
    // other callers no longer reach for such files.
    if (bits == 16 && !isFloat) {
        // The common case, without the choice of decoder on every sample.
        for (std::size_t index = 0; index < sampleCount; ++index, bytes += 2)
            frames[index] = static_cast<std::int16_t>(bytes[0] | bytes[1] << 8) / 32768.0;
        return;
    }
    for (std::size_t index = 0; index < sampleCount; ++index, bytes += bytesPerSample)
        frames[index] = SampleValue(bytes, bits, isFloat);
}

// The initialisers build on each other in the order the members are declared: pieceFrameCount
// before endFrame, mono before outputChannels, endFrame before outputFrameCount. Reordering the
// declarations would read unset values. A source with one channel never counts as mono here, which
// spares it the averaging pass.
ConvertedFrames::ConvertedFrames(const WaveFile &sourceFile, bool sourceIsFloat,
                                 std::int64_t startFrame, std::int64_t endBeforeFrame,
                                 bool monoWanted, std::int32_t outputRate,
                                 const PieceTone *pieceTone)
    : file(sourceFile)
    , isFloat(sourceIsFloat)
    , tone(pieceTone)
    , pieceStartFrame(startFrame)
    , pieceFrameCount(endBeforeFrame - startFrame)
    , endFrame(pieceFrameCount +
               (pieceTone != nullptr ? pieceTone->headFrames + pieceTone->tailFrames : 0))
    , mono(monoWanted && sourceFile.Channels() > 1)
    , outputChannels(mono ? 1 : sourceFile.Channels())
    , outputFrameCount(FramesAtRate(endFrame, sourceFile.GetSampleRate(), outputRate))
{
    // A null resampler without a failure is how Next knows to hand source frames on unchanged.
    if (outputRate == file.GetSampleRate())
        return;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the pieces themselves are written side by side.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    resampler = soxr_create(file.GetSampleRate(), outputRate, static_cast<unsigned>(outputChannels),
                            &error, &io, &quality, &runtime);
    // After a failure Next returns 0 at once although FrameCount still tells the full length, so a
    // caller has to look at Failure to tell this from a finished piece.
    if (error != nullptr || resampler == nullptr)
        failure = std::string("cannot change the rate: ") + (error != nullptr ? error : "libsoxr");
}

ConvertedFrames::~ConvertedFrames()
{
    if (resampler != nullptr)
        soxr_delete(resampler);
}

// Each repeat starts fadeFrames before the last one ends, so the loop's period is shorter than the
// stretch. With a stretch of 1000 and a crossfade of 100 the period is 900: position 950 is repeat
// 1, within 50, and mixes stretch frame 50 fading in with frame 950 fading out.
void ToneFrame(const WaveFile &file, bool isFloat, const PieceTone &tone, std::int64_t position,
               double *frame)
{
    constexpr double QuarterTurn = 1.5707963267948966;
    const auto channels = static_cast<std::size_t>(file.Channels());
    const std::int64_t stretchFrames = tone.stretchEndFrame - tone.stretchStartFrame;
    // The cap at a quarter keeps periodFrames at 1 or more for any stretch of at least one frame,
    // so the division below never meets zero.
    const std::int64_t fadeFrames = std::min(tone.crossfadeFrames, stretchFrames / 4);
    const std::int64_t periodFrames = stretchFrames - fadeFrames;
    const std::int64_t repeat = position / periodFrames;
    const std::int64_t within = position - repeat * periodFrames;
    DecodeFrames(file, isFloat, tone.stretchStartFrame + within, 1, frame);
    // The first repeat has none before it to fade from. With fadeFrames 0 this also returns before
    // the division by it.
    if (repeat == 0 || within >= fadeFrames)
        return;
    // The repeat before is still in its last fadeFrames frames.
    double previous[64];
    // This runs for single frames, so the usual channel counts use the stack and only wider files
    // allocate.
    double *before = channels <= 64 ? previous : nullptr;
    std::vector<double> wide;
    if (before == nullptr) {
        wide.resize(channels);
        before = wide.data();
    }
    // within is below fadeFrames here, so this index stays inside the stretch.
    DecodeFrames(file, isFloat, tone.stretchStartFrame + within + periodFrames, 1, before);
    // The half frame centres the steps: a fade of 4 takes 11.25, 33.75, 56.25 and 78.75 degrees,
    // so fade-in and fade-out mirror each other.
    const double angle =
        QuarterTurn * (static_cast<double>(within) + 0.5) / static_cast<double>(fadeFrames);
    const double fadeIn = std::sin(angle);
    const double fadeOut = std::cos(angle);
    for (std::size_t channel = 0; channel < channels; ++channel)
        frame[channel] = frame[channel] * fadeIn + before[channel] * fadeOut;
}

// Positions run through head, piece and tail as one line. With a head of 100, a piece of 1000, a
// tail of 50 and a crossfade of 20, the tone stands alone at 0..99, fades out at 100..119, fades
// in at 1080..1099 and stands alone again at 1100..1149. Needs tone to be set.
void ConvertedFrames::PieceWithTone(std::int64_t position, std::size_t frameCount, double *frames)
{
    const auto channels = static_cast<std::size_t>(file.Channels());
    const std::int64_t headFrames = tone->headFrames;
    // At most half the piece, so that the two fades cannot overlap in a short one.
    const std::int64_t fadeFrames = std::min(tone->crossfadeFrames, pieceFrameCount / 2);
    const std::int64_t tailStart = headFrames + pieceFrameCount;
    const auto end = position + static_cast<std::int64_t>(frameCount);
    // The piece's own frames first, then the tone over and around them.
    const std::int64_t pieceFrom = std::clamp<std::int64_t>(position, headFrames, tailStart);
    // For a block wholly in the head or the tail both ends clamp to the same value, and nothing is
    // decoded.
    const std::int64_t pieceTo = std::clamp<std::int64_t>(end, headFrames, tailStart);
    if (pieceTo > pieceFrom)
        DecodeFrames(file, isFloat, pieceStartFrame + pieceFrom - headFrames,
                     static_cast<std::size_t>(pieceTo - pieceFrom),
                     frames + static_cast<std::size_t>(pieceFrom - position) * channels);
    constexpr double QuarterTurn = 1.5707963267948966;
    toneFrame.resize(channels);
    for (std::int64_t at = position; at < end; ++at) {
        double *frame = frames + static_cast<std::size_t>(at - position) * channels;
        // Where in the tone's loop this frame's tone lies, and how the two are weighed.
        std::int64_t loopPosition = -1;
        double pieceGain = 0.0;
        double toneGain = 1.0;
        if (at < headFrames) {
            loopPosition = at;
        } else if (at >= tailStart) {
            loopPosition = tone->tailOffsetFrames + tone->crossfadeFrames + (at - tailStart);
        } else if (at - headFrames < fadeFrames) {
            const double angle = QuarterTurn * (static_cast<double>(at - headFrames) + 0.5) /
                                 static_cast<double>(fadeFrames);
            // The loop simply runs on past the head, so the tone has no jump where the piece
            // begins.
            loopPosition = at;
            pieceGain = std::sin(angle);
            toneGain = std::cos(angle);
        } else if (tailStart - at <= fadeFrames) {
            // With a short piece the fade enters the loop later: crossfade 20 and fadeFrames 5
            // start at tailOffsetFrames + 15 and end at + 19, and the tail goes on at + 20.
            const std::int64_t intoFade = at - (tailStart - fadeFrames);
            const double angle = QuarterTurn * (static_cast<double>(intoFade) + 0.5) /
                                 static_cast<double>(fadeFrames);
            // The tail's fade-in frames end where its frames after the piece begin.
            loopPosition = tone->tailOffsetFrames + tone->crossfadeFrames - fadeFrames + intoFade;
            pieceGain = std::cos(angle);
            toneGain = std::sin(angle);
        }
        // Between the fades the decoded frame stays as it is.
        if (loopPosition < 0)
            continue;
        ToneFrame(file, isFloat, *tone, loopPosition, toneFrame.data());
        // In the head and the tail nothing was decoded into frame, which may still hold values of
        // an earlier block. They are left out instead of multiplied by zero, since a NaN or
        // infinity would survive that.
        for (std::size_t channel = 0; channel < channels; ++channel)
            frame[channel] = (pieceGain == 0.0 ? 0.0 : frame[channel] * pieceGain) +
                             toneFrame[channel] * toneGain;
    }
}

std::size_t ConvertedFrames::NextSourceFrames(std::vector<double> &frames, std::size_t maxFrames)
{
    const auto frameCount = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(maxFrames), endFrame - nextSourceFrame));
    const auto channels = static_cast<std::size_t>(file.Channels());
    frames.resize(frameCount * static_cast<std::size_t>(outputChannels));
    if (!mono && tone == nullptr) {
        DecodeFrames(file, isFloat, pieceStartFrame + nextSourceFrame, frameCount, frames.data());
    } else {
        toneBlock.resize(frameCount * channels);
        if (tone != nullptr)
            PieceWithTone(nextSourceFrame, frameCount, toneBlock.data());
        else
            DecodeFrames(file, isFloat, pieceStartFrame + nextSourceFrame, frameCount,
                         toneBlock.data());
        if (!mono) {
            std::copy(toneBlock.begin(), toneBlock.end(), frames.begin());
        } else {
            for (std::size_t frame = 0; frame < frameCount; ++frame) {
                double sum = 0;
                for (std::size_t channel = 0; channel < channels; ++channel)
                    sum += toneBlock[frame * channels + channel];
                // Dividing by the channel count keeps the average within the largest sample: 0.5
                // and -0.1 give 0.2.
                frames[frame] = sum / static_cast<double>(channels);
            }
        }
    }
    nextSourceFrame += static_cast<std::int64_t>(frameCount);
    return frameCount;
}

std::size_t ConvertedFrames::Next(std::vector<double> &frames, std::size_t maxFrames)
{
    const auto channels = static_cast<std::size_t>(outputChannels);
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(maxFrames), outputFrameCount - framesGiven));
    if (wanted == 0 || failure)
        return 0;
    // At an unchanged rate outputFrameCount equals endFrame, so wanted never reaches past the
    // source.
    if (resampler == nullptr) {
        const std::size_t given = NextSourceFrames(frames, wanted);
        framesGiven += static_cast<std::int64_t>(given);
        return given;
    }
    frames.resize(wanted * channels);
    std::size_t given = 0;
    // The resampler holds back up to its filter's length: feed it until it gives some frames,
    // then drain it at the end of the source. Should it give fewer frames in all than the
    // length at the new rate, the rest are silence; frames past that length are dropped.
    while (given < wanted) {
        std::size_t outputDone = 0;
        if (nextSourceFrame < endFrame) {
            const std::size_t sourceFrames = NextSourceFrames(sourceBlock, wanted);
            std::size_t inputDone = 0;
            soxr_process(resampler, sourceBlock.data(), sourceFrames, &inputDone,
                         frames.data() + given * channels, wanted - given, &outputDone);
            // soxr takes all input when there is room for its output; what it left is read
            // again.
            nextSourceFrame -= static_cast<std::int64_t>(sourceFrames - inputDone);
        } else if (!resamplerDrained) {
            // A null input tells soxr that the source has ended. It is called until it gives
            // nothing, and resamplerDrained keeps that result for later calls.
            soxr_process(resampler, nullptr, 0, nullptr, frames.data() + given * channels,
                         wanted - given, &outputDone);
            resamplerDrained = outputDone == 0;
        } else {
            // This fills the block to its end, so the loop stops and the promised FrameCount is
            // met.
            std::fill(frames.begin() + static_cast<std::ptrdiff_t>(given * channels), frames.end(),
                      0.0);
            outputDone = wanted - given;
        }
        given += outputDone;
    }
    framesGiven += static_cast<std::int64_t>(given);
    return given;
}

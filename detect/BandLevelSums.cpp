#include "detect/BandLevelSums.h"

#include "detect/Avx2.h"
#include "detect/BlockLevelSums.h"
#include "detect/HighPassFilter.h"
#include "detect/ReadWhole.h"
#include "wave/read/SampleDecoders.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include <type_traits>
#include <unistd.h>

namespace {

// A fourth-order Butterworth response from two second-order stages: their qualities are
// 1 / (2 cos(pi/8)) and 1 / (2 cos(3 pi/8)).
constexpr double FirstQuality = 0.54119610;
constexpr double SecondQuality = 1.30656296;

using Taps = HighPassFilter::Coefficients;

// What one second-order section remembers between samples (HighPassFilter's direct form I).
struct SectionState
{
    double input1 = 0.0, input2 = 0.0, output1 = 0.0, output2 = 0.0;
};

// Both sections' memory: with the samples that follow, it decides every later level.
struct BandState
{
    SectionState first, second;
};

// Whether a state reached from rest a little before a stretch has settled on the state the
// filter has there coming from frame 0 (exact): every value within a billionth of its size (or
// of 1). What the two came from before has died away by then; what is left of their difference
// is the doubles' rounding, which each keeps making on its own way (some 10^-13 of the values).
bool Settled(const BandState &warmed, const BandState &exact)
{
    const auto near = [](double a, double b) {
        return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
    };
    const auto sectionNear = [&](const SectionState &a, const SectionState &b) {
        return near(a.input1, b.input1) && near(a.input2, b.input2) && near(a.output1, b.output1) &&
               near(a.output2, b.output2);
    };
    return sectionNear(warmed.first, exact.first) && sectionNear(warmed.second, exact.second);
}

// HighPassFilter::Next, the same operations in the same order, on a state held outside.
inline double NextOutput(const Taps &taps, SectionState &state, double input)
{
    const double output = taps.b0 * input + taps.b1 * state.input1 + taps.b2 * state.input2 -
                          taps.a1 * state.output1 - taps.a2 * state.output2;
    state.input2 = state.input1;
    state.input1 = input;
    state.output2 = state.output1;
    state.output1 = output;
    return output;
}

// A filtered value's level on the 16-bit scale: its size, within twice full scale whatever the
// filter's overshoot, rounded to the nearest whole number (halves away from zero).
inline std::int32_t RoundedLevel(double filtered)
{
    return static_cast<std::int32_t>(std::lround(std::min(std::fabs(filtered), 65536.0)));
}

// The taps of both sections for a sample rate, and what the sums are made with.
struct BandJob
{
    const SampleView *samples;
    Taps firstTaps;
    Taps secondTaps;
    std::int64_t stepFrames;
    std::int64_t blockCount;
    std::int32_t gate; // 0..65537: levels lie in 0..65536
    std::int64_t *sums;
};

// Filters the frames of blocks firstBlock .. endBlock - 1 one by one from state, writing their
// sums, and returns the state after the last frame present.
template<class Decoder>
BandState FilterInOrder(const BandJob &job, const Decoder &decoder, BandState state,
                        std::int64_t firstBlock, std::int64_t endBlock)
{
    const SampleView &samples = *job.samples;
    const std::int64_t bytesPerFrame = samples.BytesPerFrame();
    const std::int64_t endFrame = std::min(endBlock * job.stepFrames, samples.frameCount);
    for (std::int64_t block = firstBlock; block < endBlock; ++block) {
        const std::int64_t blockEnd = std::min((block + 1) * job.stepFrames, endFrame);
        std::int64_t blockSum = 0;
        for (std::int64_t frame = block * job.stepFrames; frame < blockEnd; ++frame) {
            const double input = decoder.Sample(samples.sampleBytes + frame * bytesPerFrame);
            const double filtered = NextOutput(job.secondTaps, state.second,
                                               NextOutput(job.firstTaps, state.first, input));
            const std::int32_t level = RoundedLevel(filtered);
            if (level >= job.gate)
                blockSum += level;
        }
        job.sums[block] = blockSum;
    }
    return state;
}

// Stretches filtered side by side, one in each lane of two vectors of four doubles (the width
// of AVX2's registers). The lanes do what FilterInOrder does, each on its own stretch: the same
// operations on the same values in the same order, so that from the same state a lane gives
// the levels FilterInOrder gives (but for the rounding noted at FilterStep).
constexpr int LaneCount = 8;
constexpr int HalfLanes = LaneCount / 2;
using Lanes = double __attribute__((vector_size(HalfLanes * sizeof(double))));
using LaneInts = std::int32_t __attribute__((vector_size(HalfLanes * sizeof(std::int32_t))));
using LaneMask = decltype(Lanes{} < Lanes{});

// The memory of both sections for four lanes (the second section's inputs are the first's
// outputs), and the block sums being added up.
struct LaneState
{
    Lanes input1 = {}, input2 = {};   // the first section's last inputs
    Lanes middle1 = {}, middle2 = {}; // its last outputs: the second section's inputs
    Lanes output1 = {}, output2 = {}; // the second section's last outputs
    Lanes blockSums = {};
};

// Taps and constants as whole vectors.
struct LaneConstants
{
    Lanes b0, b1, b2, a1, a2; // the first section
    Lanes c0, c1, c2, d1, d2; // the second
    Lanes limit, half, twoTo52, gate;
    LaneMask magnitudeBits, oneBits;
};

// One frame through both sections for four lanes; its levels (times present, where given) are
// added to the block sums.
template<bool Gated>
[[gnu::always_inline]] inline void FilterStep(LaneState &state, const LaneConstants &constants,
                                              const Lanes &input, const Lanes *present)
{
    const LaneConstants &k = constants;
    const Lanes middle = k.b0 * input + k.b1 * state.input1 + k.b2 * state.input2 -
                         k.a1 * state.middle1 - k.a2 * state.middle2;
    const Lanes filtered = k.c0 * middle + k.c1 * state.middle1 + k.c2 * state.middle2 -
                           k.d1 * state.output1 - k.d2 * state.output2;
    state.input2 = state.input1;
    state.input1 = input;
    state.middle2 = state.middle1;
    state.middle1 = middle;
    state.output2 = state.output1;
    state.output1 = filtered;
    // RoundedLevel lane by lane, as floor(size + 0.5): the size, at most 65536, plus a half is
    // rounded to a whole number by adding and taking away 2^52, and one less where that went
    // up. (The sum with the half is itself rounded where the size has bits below 2^-36: a level
    // can come out 1 higher than lround's only for a size within 2^-36 of a half, rarer than
    // the stretches' own differences.)
    const Lanes size =
        __builtin_bit_cast(Lanes, __builtin_bit_cast(LaneMask, filtered) & k.magnitudeBits);
    const LaneMask belowLimit = size < k.limit;
    const Lanes raised =
        __builtin_bit_cast(Lanes, (__builtin_bit_cast(LaneMask, size) & belowLimit) |
                                      (__builtin_bit_cast(LaneMask, k.limit) & ~belowLimit)) +
        k.half;
    const Lanes nearest = (raised + k.twoTo52) - k.twoTo52;
    Lanes level = nearest - __builtin_bit_cast(Lanes, (nearest > raised) & k.oneBits);
    if constexpr (Gated)
        level = __builtin_bit_cast(Lanes, __builtin_bit_cast(LaneMask, level) & (level >= k.gate));
    if (present != nullptr)
        level *= *present;
    state.blockSums += level;
}

// Bytes of each lane read from the file at a time, when the mapping is still cold.
constexpr std::int64_t LaneReadBytes = std::int64_t{64} << 10;

// What a thread's lanes filter: LaneCount stretches of stretchBlocks blocks, lane l's from
// block firstBlock + l * stretchBlocks, each filtered from rest warmBlocks blocks before it
// (frames before frame 0 count as silence), with the state every lane had where its stretch
// began and where it ended.
struct LaneRun
{
    std::int64_t firstBlock = 0;
    std::int64_t stretchBlocks = 0;
    std::int64_t warmBlocks = 0;
    BandState startStates[LaneCount];
    BandState endStates[LaneCount];
};

// The lanes' work for LaneRun; always inlined, so that the AVX2 copy below is compiled for
// AVX2 whole.
template<bool Gated, class Decoder>
[[gnu::always_inline]] inline void FilterLanesBody(const BandJob &job, const Decoder &decoder,
                                                   LaneRun &run)
{
    const SampleView &samples = *job.samples;
    const std::int64_t bytesPerFrame = samples.BytesPerFrame();
    const std::int64_t stepFrames = job.stepFrames;
    LaneConstants k;
    for (int lane = 0; lane < HalfLanes; ++lane) {
        k.b0[lane] = job.firstTaps.b0;
        k.b1[lane] = job.firstTaps.b1;
        k.b2[lane] = job.firstTaps.b2;
        k.a1[lane] = job.firstTaps.a1;
        k.a2[lane] = job.firstTaps.a2;
        k.c0[lane] = job.secondTaps.b0;
        k.c1[lane] = job.secondTaps.b1;
        k.c2[lane] = job.secondTaps.b2;
        k.d1[lane] = job.secondTaps.a1;
        k.d2[lane] = job.secondTaps.a2;
        k.limit[lane] = 65536.0;
        k.half[lane] = 0.5;
        k.twoTo52[lane] = 4503599627370496.0;
        k.gate[lane] = job.gate;
        k.magnitudeBits[lane] = INT64_MAX;                       // every bit but the sign
        k.oneBits[lane] = __builtin_bit_cast(std::int64_t, 1.0); // the bits of 1.0
    }
    // A cold mapping costs a page fault every 4 KiB, several times what reading the same bytes
    // through the file costs (see SumBlocksThroughFile): while it is cold, each lane's bytes
    // are read into a buffer of its own, LaneReadBytes at a time.
    const std::int64_t blockBytes = stepFrames * bytesPerFrame;
    const std::int64_t readBlocks = std::max<std::int64_t>(1, LaneReadBytes / blockBytes);
    std::unique_ptr<std::uint8_t[]> laneBuffers;
    if (samples.fileDescriptor >= 0 && !samples.mappingWarm)
        laneBuffers.reset(
            new (std::nothrow)
                std::uint8_t[static_cast<std::size_t>(LaneCount * readBlocks * blockBytes)]);
    std::int64_t bufferedFrom = 0; // the first step whose blocks the buffers hold
    std::int64_t bufferedEnd = 0;  // and the step after the last
    LaneState halves[2];
    const auto keepState = [&](BandState *states) {
        for (int lane = 0; lane < LaneCount; ++lane) {
            const LaneState &state = halves[lane / HalfLanes];
            const int at = lane % HalfLanes;
            states[lane] = {
                {state.input1[at], state.input2[at], state.middle1[at], state.middle2[at]},
                {state.middle1[at], state.middle2[at], state.output1[at], state.output2[at]}};
        }
    };
    for (std::int64_t step = -run.warmBlocks; step < run.stretchBlocks; ++step) {
        if (step == 0)
            keepState(run.startStates);
        const std::int64_t lowestBlock = run.firstBlock + step;
        const std::int64_t highestBlock = lowestBlock + (LaneCount - 1) * run.stretchBlocks;
        // Every lane's block lies whole inside the file: no frame needs a look at the ends.
        const bool inside =
            lowestBlock >= 0 && (highestBlock + 1) * stepFrames <= samples.frameCount;
        halves[0].blockSums = Lanes{};
        halves[1].blockSums = Lanes{};
        std::int64_t offset = 0;
        if (inside) {
            if (laneBuffers && step >= bufferedEnd) {
                // The blocks of the steps ahead that every lane has inside the file.
                const std::int64_t insideSteps = samples.frameCount / stepFrames - highestBlock;
                const std::int64_t count =
                    std::min({readBlocks, run.stretchBlocks - step, insideSteps});
                bufferedFrom = step;
                bufferedEnd = step + count;
                for (int lane = 0; lane < LaneCount && bufferedEnd > bufferedFrom; ++lane) {
                    const std::int64_t firstByte =
                        (lowestBlock + lane * run.stretchBlocks) * blockBytes;
                    if (!ReadWhole(samples.fileDescriptor,
                                   laneBuffers.get() + lane * readBlocks * blockBytes,
                                   count * blockBytes, samples.fileOffset + firstByte))
                        bufferedEnd = bufferedFrom; // the file shrank: the mapping's bytes
                }
            }
            const bool buffered = step >= bufferedFrom && step < bufferedEnd;
            const std::uint8_t *frameBytes[LaneCount];
            for (int lane = 0; lane < LaneCount; ++lane)
                frameBytes[lane] = buffered
                                       ? laneBuffers.get() + lane * readBlocks * blockBytes +
                                             (step - bufferedFrom) * blockBytes
                                       : samples.sampleBytes +
                                             (lowestBlock + lane * run.stretchBlocks) * blockBytes;
#if defined(__SSE2__)
            if constexpr (std::is_same_v<Decoder, sampledecode::Stereo16>) {
                // Four frames of every lane at once: each lane's 16 bytes give its four frames'
                // channel sums, halved toward zero as Stereo16::Sample does, and the four rows
                // turned into four columns, one a frame.
                {
                    const __m128i ones = _mm_set1_epi16(1);
                    for (; offset + 4 <= stepFrames; offset += 4) {
                        for (int halfIndex = 0; halfIndex < 2; ++halfIndex) {
                            __m128i rows[HalfLanes];
                            for (int row = 0; row < HalfLanes; ++row) {
                                const int lane = halfIndex * HalfLanes + row;
                                const __m128i sums = _mm_madd_epi16(
                                    _mm_loadu_si128(
                                        reinterpret_cast<const __m128i *>(frameBytes[lane])),
                                    ones);
                                rows[row] = _mm_srai_epi32(
                                    _mm_add_epi32(sums, _mm_srli_epi32(sums, 31)), 1);
                                frameBytes[lane] += 4 * bytesPerFrame;
                            }
                            const __m128i low01 = _mm_unpacklo_epi32(rows[0], rows[1]);
                            const __m128i low23 = _mm_unpacklo_epi32(rows[2], rows[3]);
                            const __m128i high01 = _mm_unpackhi_epi32(rows[0], rows[1]);
                            const __m128i high23 = _mm_unpackhi_epi32(rows[2], rows[3]);
                            const __m128i columns[4] = {_mm_unpacklo_epi64(low01, low23),
                                                        _mm_unpackhi_epi64(low01, low23),
                                                        _mm_unpacklo_epi64(high01, high23),
                                                        _mm_unpackhi_epi64(high01, high23)};
                            for (const __m128i &column : columns) {
                                const Lanes input = __builtin_convertvector(
                                    __builtin_bit_cast(LaneInts, column), Lanes);
                                FilterStep<Gated>(halves[halfIndex], k, input, nullptr);
                            }
                        }
                    }
                }
            }
#endif
            for (; offset < stepFrames; ++offset) {
                for (int halfIndex = 0; halfIndex < 2; ++halfIndex) {
                    LaneInts raw;
                    for (int at = 0; at < HalfLanes; ++at) {
                        const int lane = halfIndex * HalfLanes + at;
                        raw[at] = decoder.Sample(frameBytes[lane]);
                        frameBytes[lane] += bytesPerFrame;
                    }
                    const Lanes input = __builtin_convertvector(raw, Lanes);
                    FilterStep<Gated>(halves[halfIndex], k, input, nullptr);
                }
            }
        } else {
            for (; offset < stepFrames; ++offset) {
                for (int halfIndex = 0; halfIndex < 2; ++halfIndex) {
                    LaneInts raw = {};
                    Lanes present = {};
                    for (int at = 0; at < HalfLanes; ++at) {
                        const int lane = halfIndex * HalfLanes + at;
                        const std::int64_t frame =
                            (lowestBlock + lane * run.stretchBlocks) * stepFrames + offset;
                        const bool held = frame >= 0 && frame < samples.frameCount;
                        raw[at] =
                            held ? decoder.Sample(samples.sampleBytes + frame * bytesPerFrame) : 0;
                        present[at] = held ? 1.0 : 0.0;
                    }
                    const Lanes input = __builtin_convertvector(raw, Lanes);
                    FilterStep<Gated>(halves[halfIndex], k, input, &present);
                }
            }
        }
        if (step < 0)
            continue;
        for (int lane = 0; lane < LaneCount; ++lane) {
            const std::int64_t block = lowestBlock + lane * run.stretchBlocks;
            if (block < job.blockCount)
                job.sums[block] =
                    static_cast<std::int64_t>(halves[lane / HalfLanes].blockSums[lane % HalfLanes]);
        }
    }
    keepState(run.endStates);
}

// The lanes' work without a gate (the automatic mode's) and with one, each compiled apart so
// that the frame loop asks nothing of the gate.
template<class Decoder> void FilterLanes(const BandJob &job, const Decoder &decoder, LaneRun &run)
{
    if (job.gate > 0)
        FilterLanesBody<true>(job, decoder, run);
    else
        FilterLanesBody<false>(job, decoder, run);
}

#if defined(TONDREL_HAS_AVX2_PATHS)
template<class Decoder>
TONDREL_AVX2 void FilterLanesAvx2(const BandJob &job, const Decoder &decoder, LaneRun &run)
{
    if (job.gate > 0)
        FilterLanesBody<true>(job, decoder, run);
    else
        FilterLanesBody<false>(job, decoder, run);
}
#endif

// A stretch filtered from rest settles on the state the filter has there coming from the
// file's start once what came before has died away below the doubles' last bit: its slowest
// pole loses 1 % of its size per sample at 44.1 kHz (as much per millisecond at any rate), so
// a quarter second takes it down by some 10^-100.
constexpr double WarmMs = 250.0;

// Blocks below which the file is filtered in one stretch: the warming would cost more than
// the lanes save.
constexpr std::int64_t MinBlocksPerStretch = 4096;

// Sample bytes a second thread should have at least.
constexpr std::int64_t MinBytesPerThread = std::int64_t{8} << 20;

template<class Decoder> void SumSpeechBand(const BandJob &job, const Decoder &decoder)
{
    const SampleView &samples = *job.samples;
    const std::int64_t blockCount = job.blockCount;
    const std::int64_t sampleBytes = samples.frameCount * samples.BytesPerFrame();
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t threadCount =
        std::clamp<std::int64_t>(sampleBytes / MinBytesPerThread, 1, std::min(2u, cores));
    const std::int64_t stretchCount = threadCount * LaneCount;
    const std::int64_t stretchBlocks = (blockCount + stretchCount - 1) / stretchCount;
    if (stretchBlocks < MinBlocksPerStretch) {
        FilterInOrder(job, decoder, BandState{}, 0, blockCount);
        return;
    }
    const double stepMs = 1000.0 * static_cast<double>(job.stepFrames) / samples.sampleRate;
    const auto warmBlocks = static_cast<std::int64_t>(std::ceil(WarmMs / stepMs));

    std::vector<LaneRun> runs(static_cast<std::size_t>(threadCount));
    const auto filterRun = [&](std::size_t index) {
        LaneRun &run = runs[index];
        run.firstBlock = static_cast<std::int64_t>(index) * LaneCount * stretchBlocks;
        run.stretchBlocks = stretchBlocks;
        run.warmBlocks = warmBlocks;
#if defined(TONDREL_HAS_AVX2_PATHS)
        if (ProcessorHasAvx2()) {
            FilterLanesAvx2(job, decoder, run);
            return;
        }
#endif
        FilterLanes(job, decoder, run);
    };
    std::vector<std::thread> helpers;
    std::vector<std::size_t> runsLeft;
    runsLeft.reserve(runs.size());
    for (std::size_t index = 1; index < runs.size(); ++index) {
        try {
            helpers.emplace_back(filterRun, index);
        } catch (const std::exception &) { // no thread: this one filters that run too
            runsLeft.push_back(index);
        }
    }
    filterRun(0);
    for (const std::size_t index : runsLeft)
        filterRun(index);
    for (std::thread &helper : helpers)
        helper.join();

    // Each stretch's sums stand where the state it began in had settled on the one the stretch
    // before ended in. One that had not (never seen yet: the quarter second takes what came
    // before down by some 10^-50) is filtered again one frame after the other from that state.
    BandState before = runs[0].endStates[0];
    for (std::int64_t stretch = 1; stretch < stretchCount; ++stretch) {
        const std::int64_t firstBlock = stretch * stretchBlocks;
        if (firstBlock >= blockCount)
            break;
        const LaneRun &run = runs[static_cast<std::size_t>(stretch / LaneCount)];
        const auto lane = static_cast<std::size_t>(stretch % LaneCount);
        if (Settled(run.startStates[lane], before))
            before = run.endStates[lane];
        else
            before = FilterInOrder(job, decoder, before, firstBlock,
                                   std::min(firstBlock + stretchBlocks, blockCount));
    }
}

} // namespace

std::vector<std::int64_t> BandBlockLevelSums(const WaveFile &file, std::int32_t gateThreshold,
                                             LevelBand band)
{
    std::vector<std::int64_t> sums(static_cast<std::size_t>(BlockCountOf(file) + 1), 0);
    WriteBandBlockLevelSums(file, gateThreshold, band, sums.data());
    return sums;
}

void WriteBandBlockLevelSums(const WaveFile &file, std::int32_t gateThreshold, LevelBand band,
                             std::int64_t *sums)
{
    const std::int64_t blockCount = BlockCountOf(file);
    sums[blockCount] = 0;
    if (blockCount == 0)
        return;
    const std::int32_t sampleRate = file.GetSampleRate();
    if (band == LevelBand::Full || sampleRate <= 2 * SpeechBandCutoffHz) {
        SumBlockLevels(file, gateThreshold, 0, blockCount + 1, sums);
        return;
    }
    const SampleView samples = file.Samples();
    const BandJob job{&samples,
                      HighPassFilter(SpeechBandCutoffHz, sampleRate, FirstQuality).Taps(),
                      HighPassFilter(SpeechBandCutoffHz, sampleRate, SecondQuality).Taps(),
                      DetectionStepFrames(sampleRate),
                      blockCount,
                      std::clamp(gateThreshold, 0, 65537),
                      sums};
    // A format without a decoder reads as silence, as SampleAt gives it: every sum is 0.
    const bool decoded = sampledecode::VisitDecoder(samples, [&](const auto &decoder) {
        // The lanes' block sums are 32-bit: a step of more frames filters one by one.
        if (job.stepFrames > MaxNarrowStepFrames / 2)
            FilterInOrder(job, decoder, BandState{}, 0, blockCount);
        else
            SumSpeechBand(job, decoder);
    });
    if (!decoded)
        std::fill(sums, sums + blockCount, std::int64_t{0});
}

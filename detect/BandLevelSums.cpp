#include "detect/BandLevelSums.h"

#include "detect/Avx2.h"
#include "detect/BlockLevelSums.h"
#include "detect/HighPassFilter.h"
#include "wave/SampleDecoders.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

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

// Whether two states hold the same bits (and so give the same outputs from here on).
bool SameState(const BandState &a, const BandState &b)
{
    return std::memcmp(&a, &b, sizeof(BandState)) == 0;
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

// Stretches filtered side by side, one in each lane of a vector of doubles. The lanes do what
// FilterInOrder does, each on its own stretch: the same operations on the same values in the
// same order, so that every lane's levels carry the same bits as they would one by one.
constexpr int LaneCount = 8;
using Lanes = double __attribute__((vector_size(LaneCount * sizeof(double))));
using LaneInts = std::int32_t __attribute__((vector_size(LaneCount * sizeof(std::int32_t))));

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
// AVX2 whole (vector arguments would otherwise pass through memory).
template<class Decoder>
[[gnu::always_inline]] inline void FilterLanesBody(const BandJob &job, const Decoder &decoder,
                                                   LaneRun &run)
{
    const SampleView &samples = *job.samples;
    const std::int64_t bytesPerFrame = samples.BytesPerFrame();
    const std::int64_t stepFrames = job.stepFrames;
    const Taps first = job.firstTaps;
    const Taps second = job.secondTaps;
    Lanes firstIn1 = {}, firstIn2 = {}, firstOut1 = {}, firstOut2 = {};
    Lanes secondIn1 = {}, secondIn2 = {}, secondOut1 = {}, secondOut2 = {};
    const auto keepState = [&](BandState *states) {
        for (int lane = 0; lane < LaneCount; ++lane)
            states[lane] = {{firstIn1[lane], firstIn2[lane], firstOut1[lane], firstOut2[lane]},
                            {secondIn1[lane], secondIn2[lane], secondOut1[lane], secondOut2[lane]}};
    };
    using LaneMask = decltype(Lanes{} < Lanes{});
    Lanes limit;
    Lanes half;
    LaneMask magnitudeBits;
    LaneInts belowGate;
    for (int lane = 0; lane < LaneCount; ++lane) {
        limit[lane] = 65536.0;
        half[lane] = 0.5;
        magnitudeBits[lane] = INT64_MAX; // every bit but the sign
        belowGate[lane] = job.gate - 1;
    }
    for (std::int64_t step = -run.warmBlocks; step < run.stretchBlocks; ++step) {
        if (step == 0)
            keepState(run.startStates);
        const std::int64_t lowestBlock = run.firstBlock + step;
        const std::int64_t highestBlock = lowestBlock + (LaneCount - 1) * run.stretchBlocks;
        // Every lane's block lies whole inside the file: no frame needs a look at the ends.
        const bool inside =
            lowestBlock >= 0 && (highestBlock + 1) * stepFrames <= samples.frameCount;
        LaneInts blockSums = {};
        for (std::int64_t offset = 0; offset < stepFrames; ++offset) {
            LaneInts raw;
            LaneInts present;
            for (int lane = 0; lane < LaneCount; ++lane) {
                const std::int64_t frame =
                    (lowestBlock + lane * run.stretchBlocks) * stepFrames + offset;
                const bool held = inside || (frame >= 0 && frame < samples.frameCount);
                raw[lane] = held ? decoder.Sample(samples.sampleBytes + frame * bytesPerFrame) : 0;
                present[lane] = held ? -1 : 0;
            }
            const Lanes input = __builtin_convertvector(raw, Lanes);
            const Lanes firstOut = first.b0 * input + first.b1 * firstIn1 + first.b2 * firstIn2 -
                                   first.a1 * firstOut1 - first.a2 * firstOut2;
            firstIn2 = firstIn1;
            firstIn1 = input;
            firstOut2 = firstOut1;
            firstOut1 = firstOut;
            const Lanes filtered = second.b0 * firstOut + second.b1 * secondIn1 +
                                   second.b2 * secondIn2 - second.a1 * secondOut1 -
                                   second.a2 * secondOut2;
            secondIn2 = secondIn1;
            secondIn1 = firstOut;
            secondOut2 = secondOut1;
            secondOut1 = filtered;
            // RoundedLevel lane by lane: the size, at most 65536, rounded half away from zero.
            // The whole part is exact below 2^31 and so is the fraction left beside it, so
            // "fraction >= 0.5" rounds exactly as lround does.
            const Lanes size =
                __builtin_bit_cast(Lanes, __builtin_bit_cast(LaneMask, filtered) & magnitudeBits);
            const LaneMask belowLimit = size < limit;
            const Lanes bounded =
                __builtin_bit_cast(Lanes, (__builtin_bit_cast(LaneMask, size) & belowLimit) |
                                              (__builtin_bit_cast(LaneMask, limit) & ~belowLimit));
            const LaneInts whole = __builtin_convertvector(bounded, LaneInts);
            const auto roundsUp = bounded - __builtin_convertvector(whole, Lanes) >= half;
            const LaneInts level = whole - __builtin_convertvector(roundsUp, LaneInts);
            const LaneInts counted = level > belowGate;
            blockSums += level & counted & present;
        }
        if (step < 0)
            continue;
        for (int lane = 0; lane < LaneCount; ++lane) {
            const std::int64_t block = lowestBlock + lane * run.stretchBlocks;
            if (block < job.blockCount)
                job.sums[block] = blockSums[lane];
        }
    }
    keepState(run.endStates);
}

template<class Decoder> void FilterLanes(const BandJob &job, const Decoder &decoder, LaneRun &run)
{
    FilterLanesBody(job, decoder, run);
}

#if defined(TONDREL_HAS_AVX2_PATHS)
template<class Decoder>
TONDREL_AVX2 void FilterLanesAvx2(const BandJob &job, const Decoder &decoder, LaneRun &run)
{
    FilterLanesBody(job, decoder, run);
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

    // Each stretch's sums hold where it began in the state that the stretch before ended in.
    // Where it does not (a stretch that begins in a long digital silence, whose state decays
    // into the smallest doubles rather than settling), it is filtered again one frame after
    // the other from that state, and its sums are then exact all the same.
    BandState before = runs[0].endStates[0];
    for (std::int64_t stretch = 1; stretch < stretchCount; ++stretch) {
        const std::int64_t firstBlock = stretch * stretchBlocks;
        if (firstBlock >= blockCount)
            break;
        const LaneRun &run = runs[static_cast<std::size_t>(stretch / LaneCount)];
        const auto lane = static_cast<std::size_t>(stretch % LaneCount);
        if (SameState(run.startStates[lane], before))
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
    const std::int64_t blockCount = BlockCountOf(file);
    std::vector<std::int64_t> sums(static_cast<std::size_t>(blockCount + 1), 0);
    if (blockCount == 0)
        return sums;
    const std::int32_t sampleRate = file.GetSampleRate();
    if (band == LevelBand::Full || sampleRate <= 2 * SpeechBandCutoffHz) {
        SumBlockLevels(file, gateThreshold, 0, blockCount + 1, sums.data());
        return sums;
    }
    const SampleView samples = file.Samples();
    const BandJob job{&samples,
                      HighPassFilter(SpeechBandCutoffHz, sampleRate, FirstQuality).Taps(),
                      HighPassFilter(SpeechBandCutoffHz, sampleRate, SecondQuality).Taps(),
                      DetectionStepFrames(sampleRate),
                      blockCount,
                      std::clamp(gateThreshold, 0, 65537),
                      sums.data()};
    // A format without a decoder reads as silence, as SampleAt gives it: every sum stays 0.
    sampledecode::VisitDecoder(samples, [&](const auto &decoder) {
        // The lanes' block sums are 32-bit: a step of more frames filters one by one.
        if (job.stepFrames > MaxNarrowStepFrames / 2)
            FilterInOrder(job, decoder, BandState{}, 0, blockCount);
        else
            SumSpeechBand(job, decoder);
    });
    return sums;
}

#include "detect/BlockLevelSums.h"

#include "detect/Avx2.h"
#include "detect/ReadWhole.h"
#include "wave/read/SampleDecoders.h"
#include "wave/read/WaveFile.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <unistd.h>

std::int32_t DetectionStepFrames(std::int32_t sampleRate)
{
    return std::max<std::int32_t>(1, sampleRate / 1000);
}

std::int64_t BlockCountOf(const SampleView &samples)
{
    const std::int64_t frameCount = samples.frameCount;
    const std::int64_t stepFrames = DetectionStepFrames(samples.sampleRate);
    return frameCount < 1 ? 0 : (frameCount + stepFrames - 1) / stepFrames;
}

std::int64_t BlockCountOf(const WaveFile &file)
{
    return BlockCountOf(file.Samples());
}

namespace {

using namespace sampledecode;

#if defined(__SSE2__)
// The decoding spends a dozen instructions on every 16 bytes, so the processor's own look-ahead
// keeps too few memory reads in flight to stream the file at full speed; asking for the bytes
// this far ahead doubles the rate.
constexpr std::int64_t PrefetchBytes = 2048;

// How many stretches ahead SumBlockRanges asks for the bytes of.
constexpr std::size_t PrefetchRanges = 8;

// Asks for the cache lines PrefetchBytes beyond the byteCount bytes at byteOffset of bytes, as
// far as they lie within the presentBytes bytes held.
inline void PrefetchAhead(const std::uint8_t *bytes, std::int64_t presentBytes,
                          std::int64_t byteOffset, std::int64_t byteCount)
{
    const std::int64_t endOffset = std::min(byteOffset + byteCount + PrefetchBytes, presentBytes);
    for (std::int64_t lineOffset = byteOffset + PrefetchBytes; lineOffset < endOffset;
         lineOffset += 64)
        _mm_prefetch(reinterpret_cast<const char *>(bytes + lineOffset), _MM_HINT_T0);
}
#endif

// Sums the gated levels of blockCount blocks of stepFrames frames, the first block's first frame
// at frameBytes, with presentFrames (>= 1) frames left from there to the end of the file. When
// peaks is given, it receives each block's highest level, ungated (0 for blocks past the end).
template<class Sum, class Format>
void SumBlocks(const Format &format, const std::uint8_t *frameBytes, std::int64_t presentFrames,
               std::int64_t stepFrames, std::int32_t gateThreshold, std::int64_t blockCount,
               Sum *sums, std::uint16_t *peaks)
{
    // Levels lie in 0..32768: a gate at or below 0 lets all of them count, one above 32768 none.
    const std::int32_t gate = std::clamp(gateThreshold, 0, 32769);
    const std::int64_t bytesPerFrame = format.bytesPerFrame;
    const std::int64_t presentBlocks =
        std::min(blockCount, (presentFrames + stepFrames - 1) / stepFrames);
    for (std::int64_t block = 0; block < presentBlocks; ++block) {
        const std::int64_t blockFrames = std::min(presentFrames - block * stepFrames, stepFrames);
        const std::int64_t blockOffset = block * stepFrames * bytesPerFrame;
        const std::uint8_t *blockBytes = frameBytes + blockOffset;
        std::int64_t frame = 0;
        Sum blockSum = 0;
        std::int32_t blockPeak = 0;
#if defined(__SSE2__)
        PrefetchAhead(frameBytes, presentFrames * bytesPerFrame, blockOffset,
                      blockFrames * bytesPerFrame);
        if constexpr (std::is_same_v<Sum, std::int32_t> &&
                      requires { format.FourLevels(blockBytes); }) {
            // Four frames at a time. A lane adds at most stepFrames / 4 levels of at most 32768,
            // so the 32-bit lanes cannot overflow for a step of the 32-bit form.
            const __m128i belowGate = _mm_set1_epi32(gate - 1);
            __m128i laneSums = _mm_setzero_si128();
            __m128i lanePeaks = _mm_setzero_si128();
            for (; frame + 4 <= blockFrames; frame += 4) {
                const __m128i levels = format.FourLevels(blockBytes + frame * bytesPerFrame);
                const __m128i counted = _mm_cmpgt_epi32(levels, belowGate);
                laneSums = _mm_add_epi32(laneSums, _mm_and_si128(levels, counted));
                if (peaks != nullptr) { // SSE2 has no 32-bit max: keep the higher by a mask
                    const __m128i higher = _mm_cmpgt_epi32(levels, lanePeaks);
                    lanePeaks = _mm_or_si128(_mm_and_si128(higher, levels),
                                             _mm_andnot_si128(higher, lanePeaks));
                }
            }
            blockSum = HorizontalSum(laneSums);
            alignas(16) std::int32_t peakLanes[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(peakLanes), lanePeaks);
            blockPeak = std::max(std::max(peakLanes[0], peakLanes[1]),
                                 std::max(peakLanes[2], peakLanes[3]));
        }
#endif
        for (; frame < blockFrames; ++frame) {
            const std::int32_t level = format.Level(blockBytes + frame * bytesPerFrame);
            blockSum += level >= gate ? level : 0;
            blockPeak = std::max(blockPeak, level);
        }
        sums[block] = blockSum;
        if (peaks != nullptr)
            peaks[block] = static_cast<std::uint16_t>(blockPeak);
    }
    std::fill(sums + presentBlocks, sums + blockCount, Sum{0});
    if (peaks != nullptr)
        std::fill(peaks + presentBlocks, peaks + blockCount, std::uint16_t{0});
}

#if defined(TONDREL_HAS_AVX2_PATHS)
// Eight frames' levels at once for the processors that have AVX2. Each kernel reads readBytes
// bytes from the first frame's first byte, which may be more than the eight frames hold: the
// caller uses it only where that many bytes are held. The levels may come in any lane order,
// since only their sum is taken.

struct Avx2Mono16
{
    static constexpr std::int64_t readBytes = 16;
    TONDREL_AVX2 static __m256i EightLevels(const std::uint8_t *bytes)
    {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        return _mm256_abs_epi32(_mm256_cvtepi16_epi32(samples));
    }
};

struct Avx2Stereo16
{
    static constexpr std::int64_t readBytes = 32;
    TONDREL_AVX2 static __m256i EightLevels(const std::uint8_t *bytes)
    {
        const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
        const __m256i channelSums = _mm256_madd_epi16(samples, _mm256_set1_epi16(1));
        return _mm256_srli_epi32(_mm256_abs_epi32(channelSums), 1);
    }
};

// Two 16-byte loads, at bytes and bytes + secondOffset, as the two halves of one register.
TONDREL_AVX2 inline __m256i LoadTwoHalves(const std::uint8_t *bytes, std::int64_t secondOffset)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + secondOffset));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The top two bytes of the 24-bit samples at byte offsets 0, 3, 6 and 9 of each half, moved to
// the top of a 32-bit lane each and shifted down with their sign: the 16-bit values.
TONDREL_AVX2 inline __m256i FourTopsPerHalf(__m256i halves)
{
    const __m256i tops = _mm256_setr_epi8(-1, -1, 1, 2, -1, -1, 4, 5, -1, -1, 7, 8, -1, -1, 10, 11,
                                          -1, -1, 1, 2, -1, -1, 4, 5, -1, -1, 7, 8, -1, -1, 10, 11);
    return _mm256_srai_epi32(_mm256_shuffle_epi8(halves, tops), 16);
}

struct Avx2Mono24
{
    static constexpr std::int64_t readBytes = 12 + 16;
    TONDREL_AVX2 static __m256i EightLevels(const std::uint8_t *bytes)
    {
        return _mm256_abs_epi32(FourTopsPerHalf(LoadTwoHalves(bytes, 12)));
    }
};

struct Avx2Stereo24
{
    static constexpr std::int64_t readBytes = 36 + 16;
    TONDREL_AVX2 static __m256i EightLevels(const std::uint8_t *bytes)
    {
        // Frames 0, 1 | 2, 3 and 4, 5 | 6, 7 as left, right, left, right values; the pairwise
        // sums are the frames' channel sums.
        const __m256i firstFour = FourTopsPerHalf(LoadTwoHalves(bytes, 12));
        const __m256i lastFour = FourTopsPerHalf(LoadTwoHalves(bytes + 24, 12));
        const __m256i channelSums = _mm256_hadd_epi32(firstFour, lastFour);
        return _mm256_srli_epi32(_mm256_abs_epi32(channelSums), 1);
    }
};

template<class Format> struct Avx2KernelOf
{
    using Kernel = void;
};
template<> struct Avx2KernelOf<Mono16>
{
    using Kernel = Avx2Mono16;
};
template<> struct Avx2KernelOf<Stereo16>
{
    using Kernel = Avx2Stereo16;
};
template<> struct Avx2KernelOf<Mono24>
{
    using Kernel = Avx2Mono24;
};
template<> struct Avx2KernelOf<Stereo24>
{
    using Kernel = Avx2Stereo24;
};

TONDREL_AVX2 inline std::int32_t HorizontalSum256(__m256i values)
{
    return HorizontalSum(
        _mm_add_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1)));
}

// SumBlocks for the 32-bit sums, eight frames at a time with Kernel.
template<bool WithPeaks, class Kernel, class Format>
TONDREL_AVX2 void SumBlocksAvx2(const Format &format, const std::uint8_t *frameBytes,
                                std::int64_t presentFrames, std::int64_t stepFrames,
                                std::int32_t gateThreshold, std::int64_t blockCount,
                                std::int32_t *sums, std::uint16_t *peaks)
{
    const std::int32_t gate = std::clamp(gateThreshold, 0, 32769);
    const __m256i belowGate = _mm256_set1_epi32(gate - 1);
    constexpr std::int64_t bytesPerFrame = Format::bytesPerFrame;
    const std::int64_t presentBytes = presentFrames * bytesPerFrame;
    const std::int64_t presentBlocks =
        std::min(blockCount, (presentFrames + stepFrames - 1) / stepFrames);
    for (std::int64_t block = 0; block < presentBlocks; ++block) {
        const std::int64_t blockFrames = std::min(presentFrames - block * stepFrames, stepFrames);
        const std::int64_t blockOffset = block * stepFrames * bytesPerFrame;
        const std::uint8_t *blockBytes = frameBytes + blockOffset;
        PrefetchAhead(frameBytes, presentBytes, blockOffset, blockFrames * bytesPerFrame);
        // Eight frames at a time while the kernel's read stays inside the bytes held.
        const std::int64_t spareBytes = presentBytes - blockOffset - Kernel::readBytes;
        const std::int64_t readableFrames =
            spareBytes < 0 ? 0 : std::min(blockFrames, spareBytes / bytesPerFrame + 8);
        __m256i laneSums = _mm256_setzero_si256();
        __m256i lanePeaks = _mm256_setzero_si256();
        std::int64_t frame = 0;
        for (; frame + 8 <= readableFrames; frame += 8) {
            const __m256i levels = Kernel::EightLevels(blockBytes + frame * bytesPerFrame);
            const __m256i counted = _mm256_cmpgt_epi32(levels, belowGate);
            laneSums = _mm256_add_epi32(laneSums, _mm256_and_si256(levels, counted));
            if constexpr (WithPeaks)
                lanePeaks = _mm256_max_epi32(lanePeaks, levels);
        }
        std::int32_t blockSum = HorizontalSum256(laneSums);
        std::int32_t blockPeak = 0;
        if constexpr (WithPeaks) {
            const __m128i halves = _mm_max_epi32(_mm256_castsi256_si128(lanePeaks),
                                                 _mm256_extracti128_si256(lanePeaks, 1));
            const __m128i pairs = _mm_max_epi32(halves, _mm_shuffle_epi32(halves, 0x4e));
            blockPeak = _mm_cvtsi128_si32(_mm_max_epi32(pairs, _mm_shuffle_epi32(pairs, 0xb1)));
        }
        for (; frame < blockFrames; ++frame) {
            const std::int32_t level = format.Level(blockBytes + frame * bytesPerFrame);
            blockSum += level >= gate ? level : 0;
            blockPeak = std::max(blockPeak, level);
        }
        sums[block] = blockSum;
        if constexpr (WithPeaks)
            peaks[block] = static_cast<std::uint16_t>(blockPeak);
    }
    std::fill(sums + presentBlocks, sums + blockCount, 0);
    if constexpr (WithPeaks)
        std::fill(peaks + presentBlocks, peaks + blockCount, std::uint16_t{0});
}
#endif

// SumBlocks through the fastest path the processor has for Format and Sum.
template<class Sum, class Format>
void SumBlocksFastest(const Format &format, const std::uint8_t *frameBytes,
                      std::int64_t presentFrames, std::int64_t stepFrames,
                      std::int32_t gateThreshold, std::int64_t blockCount, Sum *sums,
                      std::uint16_t *peaks = nullptr)
{
#if defined(TONDREL_HAS_AVX2_PATHS)
    using Kernel = typename Avx2KernelOf<Format>::Kernel;
    if constexpr (std::is_same_v<Sum, std::int32_t> && !std::is_void_v<Kernel>) {
        if (ProcessorHasAvx2()) {
            if (peaks != nullptr)
                SumBlocksAvx2<true, Kernel>(format, frameBytes, presentFrames, stepFrames,
                                            gateThreshold, blockCount, sums, peaks);
            else
                SumBlocksAvx2<false, Kernel>(format, frameBytes, presentFrames, stepFrames,
                                             gateThreshold, blockCount, sums, nullptr);
            return;
        }
    }
#endif
    SumBlocks(format, frameBytes, presentFrames, stepFrames, gateThreshold, blockCount, sums,
              peaks);
}

// The file that holds the bytes summed, when they are mapped from one held open and the mapping
// is still cold: its descriptor (-1 otherwise: the mapped bytes are read) and the offset in it
// of the first byte summed.
struct ByteSource
{
    int descriptor = -1;
    std::int64_t offset = 0;
};

// Bytes read into the buffer at a time, and the least bytes worth reading that way.
constexpr std::int64_t ReadChunkBytes = std::int64_t{256} << 10;
constexpr std::int64_t MinBytesThroughFile = std::int64_t{1} << 20;

// A read buffer of ReadChunkBytes, given back for the next pass when it goes. A buffer fresh
// from the allocator comes as untouched pages, and the kernel's first copy into each of them
// takes a page fault: on a virtual machine those faults cost about as much as the reads, so the
// buffers (one for each thread that sums at once, at most MaxReadBuffersKept) are kept for the
// program's life.
class KeptReadBuffer
{
public:
    KeptReadBuffer() = default;
    KeptReadBuffer(KeptReadBuffer &&) = default;
    KeptReadBuffer &operator=(KeptReadBuffer &&) = default;
    ~KeptReadBuffer() { GiveBack(); }

    // A kept buffer, or a new one; data() is nullptr when no memory could be had.
    static KeptReadBuffer Take()
    {
        KeptReadBuffer taken;
        {
            const std::lock_guard<std::mutex> lock(KeptMutex());
            std::vector<std::unique_ptr<std::uint8_t[]>> &kept = Kept();
            if (!kept.empty()) {
                taken.bytes = std::move(kept.back());
                kept.pop_back();
                return taken;
            }
        }
        taken.bytes.reset(new (std::nothrow) std::uint8_t[ReadChunkBytes]);
        return taken;
    }

    std::uint8_t *data() const { return bytes.get(); }

private:
    static constexpr std::size_t MaxReadBuffersKept = 4;

    static std::mutex &KeptMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::unique_ptr<std::uint8_t[]>> &Kept()
    {
        // Never destroyed, so that a thread still summing at exit finds it.
        static auto *kept = new std::vector<std::unique_ptr<std::uint8_t[]>>();
        return *kept;
    }

    void GiveBack()
    {
        if (bytes == nullptr)
            return;
        const std::lock_guard<std::mutex> lock(KeptMutex());
        std::vector<std::unique_ptr<std::uint8_t[]>> &kept = Kept();
        if (kept.size() < MaxReadBuffersKept) {
            try {
                kept.push_back(std::move(bytes));
            } catch (const std::bad_alloc &) { // the buffer is simply freed
            }
        }
        bytes.reset();
    }

    std::unique_ptr<std::uint8_t[]> bytes;
};

// SumBlocksFastest over blockCount blocks that all hold frames. When source has a file, their
// bytes are read from it into a buffer, whole blocks at a time: a long sequential read costs
// several times less that way than touching page after page of the mapping, and the buffer
// stays in the processor's cache. A piece that cannot be read whole (the file shrank) is summed
// from the mapped bytes instead, where the bus-error guard gives zeros for what is gone and
// marks the file as changed.
template<class Sum, class Format>
void SumBlocksThroughFile(const Format &format, const ByteSource &source,
                          const std::uint8_t *frameBytes, std::int64_t presentFrames,
                          std::int64_t stepFrames, std::int32_t gateThreshold,
                          std::int64_t blockCount, Sum *sums, std::uint16_t *peaks)
{
    const std::int64_t blockBytes = stepFrames * format.bytesPerFrame;
    const std::int64_t bytesToRead =
        std::min(presentFrames, blockCount * stepFrames) * format.bytesPerFrame;
    KeptReadBuffer buffer;
    if (source.descriptor >= 0 && bytesToRead >= MinBytesThroughFile &&
        blockBytes <= ReadChunkBytes)
        buffer = KeptReadBuffer::Take();
    if (buffer.data() == nullptr) {
        SumBlocksFastest(format, frameBytes, presentFrames, stepFrames, gateThreshold, blockCount,
                         sums, peaks);
        return;
    }
    const std::int64_t chunkBlocks = ReadChunkBytes / blockBytes;
    for (std::int64_t first = 0; first < blockCount; first += chunkBlocks) {
        const std::int64_t count = std::min(chunkBlocks, blockCount - first);
        const std::int64_t framesLeft = presentFrames - first * stepFrames;
        const std::int64_t chunkFrames = std::min(framesLeft, count * stepFrames);
        std::uint16_t *chunkPeaks = peaks == nullptr ? nullptr : peaks + first;
        if (ReadWhole(source.descriptor, buffer.data(), chunkFrames * format.bytesPerFrame,
                      source.offset + first * blockBytes))
            SumBlocksFastest(format, buffer.data(), chunkFrames, stepFrames, gateThreshold, count,
                             sums + first, chunkPeaks);
        else
            SumBlocksFastest(format, frameBytes + first * blockBytes, framesLeft, stepFrames,
                             gateThreshold, count, sums + first, chunkPeaks);
    }
}

// Sample bytes a thread of its own should have at least before the blocks are shared out: below
// this, starting the thread costs more than it saves.
constexpr std::int64_t MinBytesPerThread = std::int64_t{8} << 20;
constexpr unsigned MaxThreads = 4;

// Sums blockCount blocks as SumBlocksFastest does, the present blocks shared out among up to
// MaxThreads threads (no more than the processor has cores) when they hold enough bytes. A
// thread that cannot be started leaves its share to the calling thread.
template<class Sum, class Format>
void SumBlocksShared(const Format &format, const ByteSource &source, const std::uint8_t *frameBytes,
                     std::int64_t presentFrames, std::int64_t stepFrames,
                     std::int32_t gateThreshold, std::int64_t blockCount, Sum *sums,
                     std::uint16_t *peaks)
{
    const std::int64_t presentBlocks =
        std::min(blockCount, (presentFrames + stepFrames - 1) / stepFrames);
    const std::int64_t bytesToRead =
        std::min(presentFrames, presentBlocks * stepFrames) * format.bytesPerFrame;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t threadCount =
        std::clamp<std::int64_t>(bytesToRead / MinBytesPerThread, 1, std::min(MaxThreads, cores));
    std::fill(sums + presentBlocks, sums + blockCount, Sum{0});
    if (peaks != nullptr)
        std::fill(peaks + presentBlocks, peaks + blockCount, std::uint16_t{0});
    const auto sumShare = [&](std::int64_t share) {
        const std::int64_t first = presentBlocks * share / threadCount;
        const std::int64_t end = presentBlocks * (share + 1) / threadCount;
        const std::int64_t firstByte = first * stepFrames * format.bytesPerFrame;
        SumBlocksThroughFile(format, ByteSource{source.descriptor, source.offset + firstByte},
                             frameBytes + firstByte, presentFrames - first * stepFrames, stepFrames,
                             gateThreshold, end - first, sums + first,
                             peaks == nullptr ? nullptr : peaks + first);
    };
    std::vector<std::thread> helpers;
    std::vector<std::int64_t> sharesLeft;
    // Room for every share up front, so that keeping a share for this thread never allocates.
    sharesLeft.reserve(static_cast<std::size_t>(threadCount));
    for (std::int64_t share = 1; share < threadCount; ++share) {
        try {
            helpers.emplace_back(sumShare, share);
        } catch (const std::exception &) { // no thread (system_error) or no memory for it
            sharesLeft.push_back(share);
        }
    }
    sumShare(0);
    for (const std::int64_t share : sharesLeft)
        sumShare(share);
    for (std::thread &helper : helpers)
        helper.join();
}

template<class Sum>
void SumBlocksOfView(const SampleView &samples, std::int32_t gateThreshold, std::int64_t firstBlock,
                     std::int64_t blockCount, Sum *sums, std::uint16_t *peaks = nullptr)
{
    const std::int64_t stepFrames = DetectionStepFrames(samples.sampleRate);
    const std::int64_t firstFrame = firstBlock * stepFrames;
    const std::int64_t presentFrames =
        samples.Empty() ? 0 : std::max<std::int64_t>(0, samples.frameCount - firstFrame);
    if (blockCount <= 0)
        return;
    const auto fillZeros = [&] {
        std::fill(sums, sums + blockCount, Sum{0});
        if (peaks != nullptr)
            std::fill(peaks, peaks + blockCount, std::uint16_t{0});
    };
    if (presentFrames == 0) {
        fillZeros();
        return;
    }
    const std::uint8_t *frameBytes = samples.sampleBytes + firstFrame * samples.BytesPerFrame();
    const bool decoded = VisitDecoder(samples, [&](const auto &format) {
        // A warm mapping is read directly; a cold one through the file (see ByteSource).
        const ByteSource source{
            samples.mappingWarm ? -1 : samples.fileDescriptor,
            samples.fileOffset + firstFrame * static_cast<std::int64_t>(samples.BytesPerFrame())};
        SumBlocksShared(format, source, frameBytes, presentFrames, stepFrames, gateThreshold,
                        blockCount, sums, peaks);
    });
    if (!decoded)
        fillZeros();
}

} // namespace

void SumBlockLevels(const SampleView &samples, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int32_t *sums)
{
    SumBlocksOfView(samples, gateThreshold, firstBlock, blockCount, sums);
}

void SumBlockLevels(const SampleView &samples, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int64_t *sums)
{
    SumBlocksOfView(samples, gateThreshold, firstBlock, blockCount, sums);
}

void SumBlockLevels(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int32_t *sums)
{
    SumBlocksOfView(file.Samples(), gateThreshold, firstBlock, blockCount, sums);
}

void SumBlockLevels(const WaveFile &file, std::int32_t gateThreshold, std::int64_t firstBlock,
                    std::int64_t blockCount, std::int64_t *sums)
{
    SumBlocksOfView(file.Samples(), gateThreshold, firstBlock, blockCount, sums);
}

void SumBlockLevelsAndPeaks(const SampleView &samples, std::int64_t firstBlock,
                            std::int64_t blockCount, std::int32_t *sums, std::uint16_t *peaks)
{
    SumBlocksOfView(samples, 0, firstBlock, blockCount, sums, peaks);
}

void SumBlockRanges(const SampleView &samples, std::int32_t gateThreshold,
                    std::span<const BlockRange> ranges, std::int32_t *sums, bool mayShare)
{
    const std::int64_t stepFrames = DetectionStepFrames(samples.sampleRate);
    const std::int64_t frameCount = samples.Empty() ? 0 : samples.frameCount;
    std::int64_t totalBlocks = 0;
    for (const BlockRange &range : ranges)
        totalBlocks += range.blockCount;
    const bool decoded = VisitDecoder(samples, [&](const auto &format) {
        const auto sumRanges = [&](std::size_t first, std::size_t end) {
            for (std::size_t index = first; index < end; ++index) {
#if defined(__SSE2__)
                // The stretches lie apart, out of reach of the processor's own look-ahead: ask
                // for the bytes of one a few stretches on while this one is summed.
                if (index + PrefetchRanges < end) {
                    const BlockRange &ahead = ranges[index + PrefetchRanges];
                    const std::int64_t aheadFrame = ahead.firstBlock * stepFrames;
                    const std::int64_t aheadFrames =
                        std::min(ahead.blockCount * stepFrames, frameCount - aheadFrame);
                    const std::int64_t aheadBytes =
                        std::min(aheadFrames * format.bytesPerFrame, PrefetchBytes);
                    const std::uint8_t *aheadStart =
                        samples.sampleBytes + aheadFrame * format.bytesPerFrame;
                    for (std::int64_t offset = 0; offset < aheadBytes; offset += 64)
                        _mm_prefetch(reinterpret_cast<const char *>(aheadStart + offset),
                                     _MM_HINT_T0);
                }
#endif
                const BlockRange &range = ranges[index];
                const std::int64_t firstFrame = range.firstBlock * stepFrames;
                const std::int64_t presentFrames = frameCount - firstFrame;
                if (presentFrames <= 0) {
                    std::fill(sums + range.firstBlock, sums + range.firstBlock + range.blockCount,
                              0);
                    continue;
                }
                SumBlocksFastest(format, samples.sampleBytes + firstFrame * format.bytesPerFrame,
                                 presentFrames, stepFrames, gateThreshold, range.blockCount,
                                 sums + range.firstBlock);
            }
        };
        // Two shares of about the same number of blocks when there is enough to read for a
        // second thread; the calling thread sums the whole when it cannot be started.
        const std::int64_t bytes = totalBlocks * stepFrames * format.bytesPerFrame;
        std::size_t split = ranges.size();
        if (mayShare && bytes >= 2 * MinBytesPerThread && std::thread::hardware_concurrency() > 1) {
            std::int64_t blocksBefore = 0;
            split = 0;
            while (split < ranges.size() && 2 * blocksBefore < totalBlocks)
                blocksBefore += ranges[split++].blockCount;
        }
        std::thread helper;
        if (split < ranges.size()) {
            try {
                helper = std::thread(sumRanges, split, ranges.size());
            } catch (const std::exception &) {
                sumRanges(split, ranges.size());
            }
        }
        sumRanges(0, split);
        if (helper.joinable())
            helper.join();
    });
    if (!decoded) {
        for (const BlockRange &range : ranges)
            std::fill(sums + range.firstBlock, sums + range.firstBlock + range.blockCount, 0);
    }
}

std::int64_t SumFrameLevels(const SampleView &samples, std::int64_t firstFrame,
                            std::int64_t endFrame)
{
    firstFrame = std::max<std::int64_t>(firstFrame, 0);
    endFrame = std::min<std::int64_t>(endFrame, samples.Empty() ? 0 : samples.frameCount);
    if (endFrame <= firstFrame)
        return 0;
    const std::int64_t frameTotal = endFrame - firstFrame;
    const std::uint8_t *frameBytes = samples.sampleBytes + firstFrame * samples.BytesPerFrame();
    std::int64_t total = 0;
    VisitDecoder(samples, [&](const auto &format) {
        // Pieces of at most MaxNarrowStepFrames frames keep each piece's sum in the 32-bit form,
        // which the vector paths use.
        for (std::int64_t pieceStart = 0; pieceStart < frameTotal;
             pieceStart += MaxNarrowStepFrames) {
            const std::int64_t pieceFrames = std::min(MaxNarrowStepFrames, frameTotal - pieceStart);
            std::int32_t pieceSum = 0;
            SumBlocksFastest(format, frameBytes + pieceStart * format.bytesPerFrame, pieceFrames,
                             pieceFrames, 0, 1, &pieceSum);
            total += pieceSum;
        }
    });
    return total;
}

std::int64_t SumFrameLevels(const WaveFile &file, std::int64_t firstFrame, std::int64_t endFrame)
{
    return SumFrameLevels(file.Samples(), firstFrame, endFrame);
}

#if defined(TONDREL_HAS_AVX2_PATHS)
bool ProcessorHasAvx2()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") != 0;
    return hasAvx2;
}
#endif

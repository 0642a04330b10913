// The window scan on its own: block sums fed whole or in pieces of any size must give what
// testing every window in turn gives, also when window sums equal the thresholds.

#include "detect/WindowScan.h"
#include "tests/detect/DetectTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every window in turn, by the state table; the hold counter starts at 0. At step 1 the frame
// count is the block count, and a segment still open after the last window ends there.
template<class Sum>
void ScanWindowByWindow(const std::vector<Sum> &sums, const DetectionParams &params,
                        SegmentTable &table)
{
    std::int32_t segmentIndex = 0;
    bool inSegment = false;
    std::int64_t holdCounter = 0;
    const std::size_t blockCount = sums.size() - 1; // the last entry is the next block's sum
    for (std::size_t block = 0; block < blockCount; ++block) {
        const std::int64_t windowSum = static_cast<std::int64_t>(sums[block]) + sums[block + 1];
        Segment &entry = table.segments[static_cast<std::size_t>(segmentIndex)];
        if (!inSegment) {
            if (windowSum >= params.attackThreshold) {
                entry.start = static_cast<std::int32_t>(block);
                inSegment = true;
            }
        } else if (windowSum >= params.releaseThreshold) {
            holdCounter = params.releaseSpeed;
        } else if (--holdCounter <= 0) {
            entry.end = static_cast<std::int32_t>(block);
            inSegment = false;
            if (++segmentIndex == MaxSegments)
                break;
        }
    }
    if (inSegment) {
        table.segments[static_cast<std::size_t>(segmentIndex)].end =
            static_cast<std::int32_t>(blockCount);
        ++segmentIndex;
    }
    table.segmentCount = segmentIndex;
}

// Feeds sums to a scan in pieces of pieceBlocks blocks (the whole when 0).
template<class Sum>
void ScanInPieces(const std::vector<Sum> &sums, const DetectionParams &params,
                  std::int64_t pieceBlocks, SegmentTable &table)
{
    WindowScan scan(params, 1, table);
    const auto blockCount = static_cast<std::int64_t>(sums.size()) - 1;
    const std::int64_t step = pieceBlocks == 0 ? blockCount : pieceBlocks;
    for (std::int64_t firstBlock = 0; firstBlock < blockCount; firstBlock += step) {
        if (!scan.Scan(sums.data() + firstBlock, firstBlock,
                       std::min(step, blockCount - firstBlock)))
            break;
    }
    scan.CloseOpenSegmentAt(blockCount);
    table.segmentCount = scan.SegmentCount();
}

// Block sums that hover around a few values, so that window sums often equal the thresholds
// drawn from them; long loud and quiet stretches, as in speech.
template<class Sum>
std::vector<Sum> RandomSums(std::mt19937 &random, std::size_t blockCount, Sum scale)
{
    std::vector<Sum> sums;
    std::uniform_int_distribution<int> levels(0, 4);
    std::uniform_int_distribution<std::size_t> stretch(1, 40);
    while (sums.size() < blockCount) {
        const Sum level = static_cast<Sum>(levels(random) * scale);
        sums.insert(sums.end(), stretch(random), level);
    }
    sums.resize(blockCount);
    sums.push_back(0); // past the last block
    return sums;
}

template<class Sum> void ExpectPiecesMatch(std::uint32_t seed, Sum scale)
{
    std::mt19937 random(seed);
    for (int round = 0; round < 40; ++round) {
        const std::vector<Sum> sums = RandomSums<Sum>(random, 3000, scale);
        std::uniform_int_distribution<int> multiples(0, 8);
        DetectionParams params;
        // Multiples of the block level, so that sums often equal them; within 32 bits.
        const auto threshold = [&] {
            return static_cast<std::int32_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(multiples(random)) * scale, 2147483647));
        };
        params.attackThreshold = threshold();
        params.releaseThreshold = threshold();
        params.releaseSpeed = std::uniform_int_distribution<std::int32_t>(-2, 300)(random);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ", attack " << params.attackThreshold << ", release "
                     << params.releaseThreshold << ", speed " << params.releaseSpeed);
        const auto expected = std::make_unique<SegmentTable>();
        detecttest::FillWithMarkers(*expected);
        ScanWindowByWindow(sums, params, *expected);
        for (const std::int64_t pieceBlocks : {0, 1, 2, 7, 8, 9, 64, 1000}) {
            const auto table = std::make_unique<SegmentTable>();
            detecttest::FillWithMarkers(*table);
            ScanInPieces(sums, params, pieceBlocks, *table);
            ASSERT_EQ(table->segmentCount, expected->segmentCount) << pieceBlocks << " per piece";
            for (std::int32_t entry = 0; entry <= expected->segmentCount && entry < MaxSegments;
                 ++entry)
                ASSERT_EQ(table->segments[static_cast<std::size_t>(entry)],
                          expected->segments[static_cast<std::size_t>(entry)])
                    << "entry " << entry << ", " << pieceBlocks << " per piece";
        }
    }
}

TEST(WindowScanTest, NarrowSumsInPiecesMatchWindowByWindow)
{
    ExpectPiecesMatch<std::int32_t>(32, 1000);
}

// Sums beyond 32 bits take the scalar path.
TEST(WindowScanTest, WideSumsInPiecesMatchWindowByWindow)
{
    ExpectPiecesMatch<std::int64_t>(64, 400000000);
}

} // namespace

/*
 * Checks the copies between a fixed-capacity table and a segment list: the table's count limits
 * what is read, and copying back writes only the entries the list supplies, up to MaxSegments.
 */
#include "edit/SegmentList.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(SegmentList, RoundTripThroughTheTable)
{
    auto table = std::make_unique<SegmentTable>();
    table->segments[0] = {10, 20};
    table->segments[1] = {30, 40};
    table->segments[2] = {50, 60}; // past the count: not a segment
    table->segmentCount = 2;

    const SegmentList list = SegmentsOf(*table);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].start, 30);
    EXPECT_EQ(list[1].end, 40);

    CopyToTable({{1, 2}}, *table);
    EXPECT_EQ(table->segmentCount, 1);
    EXPECT_EQ(table->segments[0].start, 1);
    EXPECT_EQ(table->segments[1].start, 30); // left as it was
}

TEST(SegmentList, LongerThanTheTableIsCut)
{
    auto table = std::make_unique<SegmentTable>();
    SegmentList list(MaxSegments + 5);
    // Start values differ per entry, so the check of the last slot shows that the front of the
    // list is kept.
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = {static_cast<std::int32_t>(2 * i), static_cast<std::int32_t>(2 * i + 1)};
    CopyToTable(list, *table);
    EXPECT_EQ(table->segmentCount, MaxSegments);
    EXPECT_EQ(table->segments[MaxSegments - 1].start, 2 * (MaxSegments - 1));
}

} // namespace

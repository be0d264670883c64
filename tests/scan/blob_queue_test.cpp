// The queue between the commit listing and the readers: lanes open as it
// grows, runs stay whole, and every id goes to exactly one lane.
#include "scan/blob_queue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sv::scan {
namespace {

TEST(BlobQueue, DealsRunsToLanesThatOpenAsTheQueueGrows) {
  BlobQueue queue(3);
  const size_t run = BlobQueue::kRun, per_lane = BlobQueue::kMinPerLane;
  // One lane until it has been dealt kMinPerLane ids.
  for (size_t k = 0; k < per_lane; ++k) EXPECT_EQ(queue.Add("id" + std::to_string(k)), k);
  EXPECT_EQ(queue.WaitLanes(0), 1u);
  queue.Add("next");  // opens the second lane
  EXPECT_EQ(queue.WaitLanes(1), 2u);
  for (size_t k = 0; k < 6 * per_lane; ++k) queue.Add("more" + std::to_string(k));
  queue.Close();
  EXPECT_EQ(queue.WaitLanes(3), 3u);  // never more than asked for
  // Every id is dealt to exactly one lane, in runs, each lane in order.
  std::vector<int> dealt(per_lane + 1 + 6 * per_lane, 0);
  for (unsigned lane = 0; lane < 3; ++lane) {
    std::vector<BlobQueue::Entry> got = queue.Take(lane, 0);
    ASSERT_FALSE(got.empty()) << lane;
    for (size_t k = 0; k < got.size(); ++k) {
      ++dealt[got[k].index];
      if (k > 0) EXPECT_LT(got[k - 1].index, got[k].index);
      if (k % run != 0) EXPECT_EQ(got[k - 1].index + 1, got[k].index) << "a run stays whole";
      EXPECT_EQ(queue.At(lane, k)->id, got[k].id);
    }
    EXPECT_TRUE(queue.Take(lane, got.size()).empty()) << "closed and drained";
    EXPECT_FALSE(queue.At(lane, got.size()));
  }
  EXPECT_EQ(std::count(dealt.begin(), dealt.end(), 1), static_cast<long>(dealt.size()));
  EXPECT_EQ(queue.Take(0, 0).front().id, "id0");
}

}  // namespace
}  // namespace sv::scan

// The queue between the walk and the scan's workers: once the walk is done,
// the files that need room go first, each as soon as it fits.
#include "scan/file_queue.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace sv::scan {
namespace {

constexpr int64_t kBound = 10 << 20;

// A closed queue of `count` files, walked in order.
void fill(FileQueue& queue, size_t count) {
  for (size_t k = 0; k < count; ++k) queue.Push({k, "f" + std::to_string(k)});
  queue.Close();
}

// The index of the next single file handed out.
size_t popOne(FileQueue& queue) {
  std::vector<FileQueue::Job> jobs;
  EXPECT_TRUE(queue.PopSome(1, jobs));
  return jobs.empty() ? SIZE_MAX : jobs[0].index;
}

TEST(FileQueue, HandsOutLargeFilesFirstEachWhenItFits) {
  FileQueue queue(kBound);
  fill(queue, 8);
  // File 0 is taken and admitted before the walk ends, as a worker would.
  ASSERT_EQ(popOne(queue), 0u);
  ASSERT_TRUE(queue.Admit({0, "f0"}, 6 << 20));
  const std::map<size_t, int64_t> room = {{0, 6 << 20}, {3, 2 << 20}, {5, 5 << 20}, {7, 9 << 20}};
  queue.PreferLarge([&](const FileQueue::Job& job) {
    auto it = room.find(job.index);
    return it == room.end() ? 0 : it->second;
  });
  // 9 MiB and 5 MiB do not fit beside the 6 MiB in flight; 2 MiB does.
  EXPECT_EQ(popOne(queue), 3u);
  ASSERT_TRUE(queue.Admit({3, "f3"}, 2 << 20));
  EXPECT_EQ(popOne(queue), 1u);  // then the walk's order
  queue.Release(6 << 20);
  queue.Release(2 << 20);
  EXPECT_EQ(popOne(queue), 7u);  // with nothing in flight, the largest
  ASSERT_TRUE(queue.Admit({7, "f7"}, 9 << 20));
  EXPECT_EQ(popOne(queue), 2u);
  EXPECT_EQ(popOne(queue), 4u);
  EXPECT_EQ(popOne(queue), 6u);
  EXPECT_EQ(popOne(queue), 5u);  // once nothing else waits, even without room
  std::vector<FileQueue::Job> jobs;
  EXPECT_FALSE(queue.PopSome(1, jobs));
}

TEST(FileQueue, FilesTakenWhileSizesAreLookedAtAreNotHandedOutAgain) {
  FileQueue queue(kBound);
  fill(queue, 4);
  queue.PreferLarge([&](const FileQueue::Job& job) {
    if (job.index == 0) EXPECT_EQ(popOne(queue), 0u);  // a worker takes file 0 meanwhile
    return job.index % 2 == 0 ? int64_t{2} << 20 : 0;
  });
  std::vector<size_t> order;
  for (std::vector<FileQueue::Job> jobs; queue.PopSome(4, jobs);) {
    for (const FileQueue::Job& job : jobs) order.push_back(job.index);
  }
  EXPECT_EQ(order, (std::vector<size_t>{2, 1, 3}));
}

}  // namespace
}  // namespace sv::scan

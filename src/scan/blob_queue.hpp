// File version ids handed from the thread that finds them (the commit
// listing, as git writes it) to the readers that fetch and scan them, so
// that reading starts long before the listing ends.
//
// The ids are dealt in runs of kRun to lanes, one lane per reader, the
// open lanes taking turns; a lane opens once every open lane has been
// dealt kMinPerLane ids, so that a small history is read by one reader
// and a large one by up to max_lanes. Each id keeps the index it was added
// at.
//
// Threads: one thread adds and closes; any thread may wait for lanes and
// take ids, one thread per lane at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sv::scan {

class BlobQueue {
 public:
  static constexpr size_t kRun = 64;
  static constexpr size_t kMinPerLane = 256;

  explicit BlobQueue(unsigned max_lanes);

  // Adds id; returns its index, counted from 0.
  size_t Add(std::string id);
  // No more ids come; every wait returns.
  void Close();

  // The lanes open, once more than known are or the queue is closed.
  unsigned WaitLanes(unsigned known);

  // One id of a lane, with the index Add gave it.
  struct Entry {
    size_t index;
    std::string id;
  };
  // The ids of lane from its position from on, waiting until there is at
  // least one; empty once the queue is closed and the lane has no more.
  std::vector<Entry> Take(unsigned lane, size_t from);
  // The id at position at of lane; nullopt when it was not dealt one yet.
  std::optional<Entry> At(unsigned lane, size_t at);

  unsigned MaxLanes() const { return max_lanes_; }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  const unsigned max_lanes_;
  std::vector<std::string> ids_;
  std::vector<std::vector<size_t>> lanes_;  // indexes into ids_
  unsigned turn_ = 0;                       // the lane dealt the current run
  size_t in_run_ = 0;                       // ids of the current run dealt
  bool closed_ = false;
};

}  // namespace sv::scan

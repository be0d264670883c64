#include "scan/blob_queue.hpp"

#include <algorithm>

namespace sv::scan {

BlobQueue::BlobQueue(unsigned max_lanes) : max_lanes_(std::max(max_lanes, 1u)) { lanes_.emplace_back(); }

size_t BlobQueue::Add(std::string id) {
  std::lock_guard lock(mu_);
  const size_t index = ids_.size();
  ids_.push_back(std::move(id));
  if (in_run_ == kRun) {
    in_run_ = 0;
    turn_ = (turn_ + 1) % static_cast<unsigned>(lanes_.size());
    // Every lane has had its fill: the next run opens a new one.
    if (turn_ == 0 && lanes_.size() < max_lanes_ && index >= kMinPerLane * lanes_.size()) {
      turn_ = static_cast<unsigned>(lanes_.size());
      lanes_.emplace_back();
      changed_.notify_all();  // its reader can start its git meanwhile
    }
  }
  lanes_[turn_].push_back(index);
  // A lane's reader is woken for a whole run, not for each id.
  if (++in_run_ == kRun) changed_.notify_all();
  return index;
}

void BlobQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

unsigned BlobQueue::WaitLanes(unsigned known) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return closed_ || lanes_.size() > known; });
  return static_cast<unsigned>(lanes_.size());
}

std::vector<BlobQueue::Entry> BlobQueue::Take(unsigned lane, size_t from) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return closed_ || lanes_[lane].size() > from; });
  std::vector<Entry> out;
  const std::vector<size_t>& mine = lanes_[lane];
  for (size_t k = from; k < mine.size(); ++k) out.push_back({mine[k], ids_[mine[k]]});
  return out;
}

std::optional<BlobQueue::Entry> BlobQueue::At(unsigned lane, size_t at) {
  std::lock_guard lock(mu_);
  if (lane >= lanes_.size() || at >= lanes_[lane].size()) return std::nullopt;
  const size_t index = lanes_[lane][at];
  return Entry{index, ids_[index]};
}

}  // namespace sv::scan

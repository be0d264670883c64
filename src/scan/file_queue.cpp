#include "scan/file_queue.hpp"

#include <algorithm>

namespace sv::scan {

void FileQueue::Push(Job job) {
  std::unique_lock lock(mu_);
  if (waiting_.size() >= kMaxWaiting && !abandoned_) {
    ++push_waiters_;
    has_space_.wait(lock, [&] { return waiting_.size() < kRefill || abandoned_; });
    --push_waiters_;
  }
  if (abandoned_) return;
  waiting_.push_back(std::move(job));
  if (pop_waiters_ > 0) has_job_.notify_one();
}

bool FileQueue::PopSome(size_t most, std::vector<Job>& jobs) {
  jobs.clear();
  std::unique_lock lock(mu_);
  if (waiting_.empty() && large_.empty() && !closed_ && !abandoned_) {
    ++pop_waiters_;
    has_job_.wait(lock, [&] { return !waiting_.empty() || closed_ || abandoned_; });
    --pop_waiters_;
  }
  if ((waiting_.empty() && large_.empty()) || abandoned_) return false;
  auto large = std::find_if(large_.begin(), large_.end(), [&](const Large& l) { return fits(l.room); });
  if (large == large_.end() && waiting_.empty()) large = large_.begin();
  if (large != large_.end()) {
    jobs.push_back(std::move(large->job));
    large_.erase(large);
    return true;
  }
  const size_t take = std::clamp<size_t>(waiting_.size() / 2, 1, most);
  for (size_t k = 0; k < take; ++k) {
    jobs.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  if (push_waiters_ > 0 && waiting_.size() < kRefill) has_space_.notify_one();
  return true;
}

void FileQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  has_job_.notify_all();
}

void FileQueue::PreferLarge(const std::function<int64_t(const Job&)>& room) {
  std::vector<Job> seen;
  {
    std::lock_guard lock(mu_);
    seen.assign(waiting_.begin(), waiting_.end());
  }
  std::vector<Large> found;
  for (Job& job : seen) {
    if (int64_t bytes = room(job); bytes > 0) found.push_back({std::move(job), bytes});
  }
  if (found.empty()) return;
  std::lock_guard lock(mu_);
  // Jobs leave waiting_ only from its front, so those still there are the
  // ones past its first index, and it stays sorted by index.
  std::erase_if(found, [&](const Large& l) { return waiting_.empty() || l.job.index < waiting_.front().index; });
  std::vector<size_t> taken;  // ascending, as `found` is
  for (const Large& l : found) taken.push_back(l.job.index);
  std::erase_if(waiting_, [&](const Job& job) { return std::binary_search(taken.begin(), taken.end(), job.index); });
  std::stable_sort(found.begin(), found.end(), [](const Large& a, const Large& b) { return a.room > b.room; });
  large_ = std::move(found);
}

bool FileQueue::Admit(const Job& job, int64_t bytes) {
  std::unique_lock lock(mu_);
  // Behind an earlier held job a job waits; one that finds no room becomes
  // the held one, taking over from any later job held so far.
  auto ready = [&] {
    if (abandoned_ || bytes == 0) return true;
    if (held_ && *held_ < job.index) return false;
    if (fits(bytes)) return true;
    held_ = job.index;
    return false;
  };
  if (!ready()) {
    ++admit_waiters_;
    has_room_.wait(lock, ready);
    --admit_waiters_;
  }
  if (held_ == job.index) held_.reset();
  if (abandoned_) return false;
  in_flight_ += bytes;
  // A held job admitted frees the later ones that waited behind it.
  if (admit_waiters_ > 0) has_room_.notify_all();
  return true;
}

void FileQueue::Release(int64_t bytes) {
  std::lock_guard lock(mu_);
  in_flight_ -= bytes;
  if (admit_waiters_ > 0) has_room_.notify_all();
}

void FileQueue::Abandon() {
  std::lock_guard lock(mu_);
  abandoned_ = true;
  has_job_.notify_all();
  has_space_.notify_all();
  has_room_.notify_all();
}

}  // namespace sv::scan

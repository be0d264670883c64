#include "scan/file_queue.hpp"

namespace sv::scan {

void FileQueue::Push(Job job) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return waiting_.size() < kMaxWaiting || abandoned_; });
  if (abandoned_) return;
  waiting_.push_back(std::move(job));
  changed_.notify_all();
}

std::optional<FileQueue::Job> FileQueue::Pop() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return !waiting_.empty() || closed_ || abandoned_; });
  if (waiting_.empty() || abandoned_) return std::nullopt;
  Job job = std::move(waiting_.front());
  waiting_.pop_front();
  changed_.notify_all();
  return job;
}

void FileQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

bool FileQueue::Admit(const Job& job) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] {
    return abandoned_ ||
           (next_ == job.index && (in_flight_ == 0 || in_flight_ + job.bytes <= max_in_flight_));
  });
  if (abandoned_) return false;
  ++next_;
  in_flight_ += job.bytes;
  changed_.notify_all();
  return true;
}

void FileQueue::Release(const Job& job) {
  std::lock_guard lock(mu_);
  in_flight_ -= job.bytes;
  changed_.notify_all();
}

void FileQueue::Abandon() {
  std::lock_guard lock(mu_);
  abandoned_ = true;
  changed_.notify_all();
}

}  // namespace sv::scan

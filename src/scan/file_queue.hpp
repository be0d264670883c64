// The files of a walk on their way to the scan's worker threads, in walk
// order. Package internal. One FileQueue serves one scan: the walking
// thread pushes and closes, any number of workers pop, admit and release,
// and any thread may abandon it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sv::scan {

// A worker reads a file only when the files in flight leave room for it
// (or none is in flight), so that memory stays near that of one largest
// file whatever the number of workers. A file left waiting for room holds
// back every later file that needs room until it is admitted, so a large
// file is never starved by a stream of others; a file that needs none (0
// bytes: it fits memory its worker holds anyway) never waits. Each wait has its own condition and
// is signalled only when a thread waits on it: in the usual run, where
// the walk keeps ahead and files are small, no thread sleeps or is woken.
class FileQueue {
 public:
  struct Job {
    size_t index;  // the file's place in the walk, from 0
    std::string path;
    bool root = false;  // named by the user, not found by the walk
    bool link = false;  // a symbolic link, to be read through
  };

  // max_in_flight_bytes bounds the jobs admitted at once, but one job is
  // always admitted alone.
  explicit FileQueue(int64_t max_in_flight_bytes) : max_in_flight_(max_in_flight_bytes) {}

  // Blocks while many files wait, so that a huge tree is not held in memory.
  // Jobs must come with indexes 0, 1, 2, ...
  void Push(Job job);

  // The next files into `jobs`: at least one, up to `most`, but no more
  // than half of those waiting, so that the other workers have their
  // share. False once the queue is closed and every file taken, or once
  // it is abandoned.
  bool PopSome(size_t most, std::vector<Job>& jobs);

  // No more pushes follow.
  void Close();

  // Once the walk is closed: `room(job)` tells, for each file still
  // waiting, what Admit will be asked for it (0 for none). Those that need
  // room are then handed out before the others, largest first, each alone
  // and as soon as it fits (or once nothing else waits), so that a large
  // file walked last does not leave one worker scanning it while the others
  // have run out of files. room() is a guess (the file may change); it runs
  // without the lock, while workers go on.
  void PreferLarge(const std::function<int64_t(const Job&)>& room);

  // Waits for room for `bytes` of the popped job; false once the queue is
  // abandoned.
  bool Admit(const Job& job, int64_t bytes);

  // The admitted bytes are no longer held.
  void Release(int64_t bytes);

  // After a failure: every wait ends and nothing more is handed out.
  void Abandon();

 private:
  static constexpr size_t kMaxWaiting = 1024;
  static constexpr size_t kRefill = kMaxWaiting / 2;  // a blocked walk goes on below this

  bool fits(int64_t bytes) const { return in_flight_ == 0 || in_flight_ + bytes <= max_in_flight_; }

  const int64_t max_in_flight_;
  std::mutex mu_;
  std::condition_variable has_job_, has_space_, has_room_;
  int pop_waiters_ = 0, push_waiters_ = 0, admit_waiters_ = 0;
  std::deque<Job> waiting_;  // in walk order
  struct Large {
    Job job;
    int64_t room;
  };
  std::vector<Large> large_;  // taken out of waiting_, largest first
  bool closed_ = false;
  bool abandoned_ = false;
  int64_t in_flight_ = 0;
  // The lowest index left waiting for room; later jobs wait behind it.
  std::optional<size_t> held_;
};

}  // namespace sv::scan

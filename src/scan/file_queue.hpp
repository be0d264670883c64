// The files of a walk on their way to the scan's worker threads, in walk
// order. Package internal. One FileQueue serves one scan: the walking
// thread pushes and closes, any number of workers pop, admit and release,
// and any thread may abandon it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace sv::scan {

// A worker reads a file only when it is that file's turn, in walk order,
// and the files in flight leave room for it (or none is in flight), so that
// memory stays near that of one largest file whatever the number of workers.
class FileQueue {
 public:
  struct Job {
    size_t index;  // the file's place in the walk, from 0
    std::string path;
    int64_t bytes;  // what the file may hold at most
    bool root = false;  // named by the user, not found by the walk
  };

  // max_in_flight_bytes bounds the jobs admitted at once, but one job is
  // always admitted alone.
  explicit FileQueue(int64_t max_in_flight_bytes) : max_in_flight_(max_in_flight_bytes) {}

  // Blocks while many files wait, so that a huge tree is not held in memory.
  // Jobs must come with indexes 0, 1, 2, ...
  void Push(Job job);

  // The next file, or nothing once the queue is closed and every file
  // taken, or once it is abandoned.
  std::optional<Job> Pop();

  // No more pushes follow.
  void Close();

  // Waits for the job's turn and room; false once the queue is abandoned.
  bool Admit(const Job& job);

  // The admitted job's bytes are no longer held.
  void Release(const Job& job);

  // After a failure: every wait ends and nothing more is handed out.
  void Abandon();

 private:
  static constexpr size_t kMaxWaiting = 1024;

  const int64_t max_in_flight_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Job> waiting_;
  bool closed_ = false;
  bool abandoned_ = false;
  size_t next_ = 0;
  int64_t in_flight_ = 0;
};

}  // namespace sv::scan

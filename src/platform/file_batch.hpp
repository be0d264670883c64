// Walked files opened and read several at a time.
//
// Opening, looking at, reading and closing a file costs four system calls,
// and on a virtual machine a system call costs about a microsecond: for a
// tree of small files that was a third of a scan. Where Linux offers
// io_uring, a batch of files is opened with one call and read with
// another, and the descriptors are closed with the next batch's opens.
// Where it does not (an old kernel, a sandbox that refuses it), each file
// is opened and read as WalkedFile does. The results are the same: the
// same files read, refused or failed with the same reasons.
//
// Files are opened as WalkedFile::Open opens them, so that opening never
// waits. Through the ring, an entry the walk saw as a regular file is read
// for at most kHeadBytes before its descriptor is looked at: one that read
// to its end at once is taken as the regular file the walk saw, anything
// else is looked at and read on only when it is one. One thread's at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/walk.hpp"
#include "util/error.hpp"

namespace sv::platform {

class FileBatch {
 public:
  static constexpr size_t kMaxFiles = 16;
  // Read of every file at once: a file that holds fewer bytes comes
  // whole from its batch, a larger one is read on by ReadAll.
  static constexpr size_t kHeadBytes = size_t{64} << 10;

  struct Entry {
    const std::string* path;  // the caller's, kept until the next Load
    bool follow_link;         // as for WalkedFile::Open
  };

  // Batches go through io_uring once `ring_after` files were loaded the
  // plain way, or, with use_ring false, never (for tests of the plain way).
  explicit FileBatch(bool use_ring = true, size_t ring_after = 128);
  ~FileBatch();
  FileBatch(const FileBatch&) = delete;
  FileBatch& operator=(const FileBatch&) = delete;

  // Whether the last batch went through io_uring.
  bool UsesRing() const { return ring_ != nullptr; }

  // Opens the entries (at most kMaxFiles) and reads every regular file
  // smaller than kHeadBytes, letting go of the last batch's files.
  void Load(std::span<const Entry> entries);

  // Why entry k could not be opened, or its small file read; null when it
  // could. The reasons are WalkedFile's.
  const Error* Failure(size_t k) const;

  // What entry k held when it was opened, in bytes (Failure(k) null).
  int64_t Size(size_t k) const { return slots_[k].size; }

  // Entry k's whole content when it was smaller than kHeadBytes, else null.
  // The caller may change it until the next Load.
  std::string* Whole(size_t k);

  // Reads entry k whole into buffer, keeping buffer's capacity, for a file
  // that Whole does not hold. Fails as WalkedFile::ReadAll.
  Status ReadAll(size_t k, std::string& buffer, int64_t max_bytes);

 private:
  class Ring;
  struct Slot {
    const std::string* path = nullptr;
    std::optional<WalkedFile> plain;  // opened the plain way
    int fd = -1;                      // opened through the ring
    std::optional<Error> failure;
    int64_t size = 0;
    std::string head;  // the bytes read of the file so far
    bool whole = false;
  };

  void loadPlain(Slot& slot, bool follow_link);
  bool loadByRing(std::span<const Entry> entries);
  void settle(Slot& slot, int first, int second, char probe);
  void release();
  void clear(Slot& slot);

  const size_t ring_after_;
  size_t loaded_ = 0;
  bool ring_tried_ = false;
  std::unique_ptr<Ring> ring_;
  std::vector<Slot> slots_;
  std::vector<char> probes_;  // one byte past each head, to tell the end
  std::vector<int> closing_;  // the last batch's descriptors
};

}  // namespace sv::platform

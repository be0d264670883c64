// Reading and scanning walked files on one thread, a batch at a time. A
// FileScanner belongs to one thread; many may share one Scanner.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "detector/scanner.hpp"
#include "platform/file_batch.hpp"
#include "scan/file_queue.hpp"
#include "scan/file_scan.hpp"
#include "scan/finding.hpp"
#include "scan/matcher.hpp"
#include "scan/walk_files.hpp"

namespace sv::scan {

// Reads and scans files on one thread, a batch at a time: a small file
// is scanned where its batch read it, a larger one is read into one buffer
// kept from file to file, so that most files cost no allocation and their
// pages are already mapped. A buffer grown past kKeptBytes by a large file
// is let go again, so that a worker holds at most that much between files
// and the in-flight bound still tells the memory held.
class FileScanner {
 public:
  FileScanner(const detector::Scanner& scanner, const Matcher* extra)
      : scanner_(scanner), extra_(extra) {}

  // Reads and scans the files (at most platform::FileBatch::kMaxFiles) in
  // order, calling done(k, results) with what file k left: its findings,
  // one more file scanned, or, for a root that cannot be read, the reason.
  // hold(k, bytes) is called once a large file's size is known and before
  // it is read, and release(bytes) once its bytes are no longer needed; a
  // false from hold ends the batch with nothing more done, and Scan gives
  // false. Bytes that are not text are passed over and not counted; a file
  // over kMaxFileBytes is counted as too large, or for a root, listed.
  template <class Hold, class Release, class Done>
  bool Scan(std::span<const FileQueue::Job> files, Hold&& hold, Release&& release, Done&& done) {
    entries_.clear();
    for (const FileQueue::Job& file : files) entries_.push_back({&file.path, file.link});
    batch_.Load(entries_);
    for (size_t k = 0; k < files.size(); ++k) {
      Results one;
      if (!scanFile(k, files[k], one, hold, release)) return false;
      done(k, one);
    }
    return true;
  }

  // What a file of `size` bytes holds against the in-flight bound while it
  // is read and scanned. The buffer may receive a byte more than the size,
  // to tell growth. A file that fits the buffer the worker keeps anyway
  // takes no memory beyond it, so only larger ones count against the
  // bound, and small files go on beside a large one; a file too large to
  // be read takes nothing.
  static int64_t RoomFor(int64_t size) {
    if (size > kMaxFileBytes || size + 1 <= static_cast<int64_t>(kKeptBytes)) return 0;
    return size + 1;
  }

 private:
  static constexpr size_t kKeptBytes = size_t{1} << 20;

  template <class Hold, class Release>
  bool scanFile(size_t k, const FileQueue::Job& file, Results& out, Hold& hold, Release& release) {
    auto unreadable = [&](const Error& e) {
      if (file.root) {
        out.unreadable.push_back({file.path, e.Root().Message()});
      } else {
        ++out.unreadable_files;
      }
    };
    if (const Error* failure = batch_.Failure(k)) {
      unreadable(*failure);
      return true;
    }
    const int64_t size = batch_.Size(k);
    if (size > kMaxFileBytes) {
      if (file.root) {
        out.unreadable.push_back({file.path, kRootTooLarge});
      } else {
        ++out.large_files;
      }
      return true;
    }
    if (std::string* whole = batch_.Whole(k)) {
      scanText(file.path, *whole, out);
      return true;
    }
    const int64_t held = RoomFor(size);
    if (held > 0 && !hold(k, held)) return false;
    struct Released {
      Release& release;
      int64_t bytes;
      ~Released() {
        if (bytes > 0) release(bytes);
      }
    } released{release, held};
    if (auto read = batch_.ReadAll(k, buffer_, kMaxFileBytes); read) {
      scanText(file.path, buffer_, out);
    } else {
      unreadable(read.error());
    }
    if (buffer_.capacity() > kKeptBytes) std::string().swap(buffer_);
    return true;
  }

  void scanText(const std::string& path, std::string& text, Results& out) {
    ScanText(scanner_, extra_, path, text, out);
  }

  const detector::Scanner& scanner_;
  const Matcher* extra_;  // may be null
  platform::FileBatch batch_;
  std::vector<platform::FileBatch::Entry> entries_;
  std::string buffer_;
};

}  // namespace sv::scan

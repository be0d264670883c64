#include "platform/file_batch.hpp"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/memory.hpp"
#include "platform/read_posix.hpp"

namespace sv::platform {

// A submission and completion queue shared with the kernel, without
// liburing: the three calls and two mappings it takes are few.
class FileBatch::Ring {
 public:
  // Nothing where the system has no io_uring, refuses it, or lacks what
  // the batches use (reads at the file's position: Linux 5.6).
  static std::unique_ptr<Ring> Make(unsigned entries) {
    io_uring_params params{};
    // Completions are then handled only when this thread waits for them,
    // and a submission that fails does not stop the ones after it.
    params.flags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER |
                   IORING_SETUP_DEFER_TASKRUN;
    int fd = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &params));
    if (fd < 0 && errno == EINVAL) {  // a kernel older than those flags
      params = io_uring_params{};
      fd = static_cast<int>(::syscall(__NR_io_uring_setup, entries, &params));
    }
    if (fd < 0) return nullptr;
    std::unique_ptr<Ring> ring(new Ring(fd));
    if (!(params.features & IORING_FEAT_RW_CUR_POS) || !ring->map(params)) return nullptr;
    return ring;
  }

  ~Ring() {
    if (sq_ != MAP_FAILED) ::munmap(sq_, sq_bytes_);
    if (cq_ != MAP_FAILED && cq_ != sq_) ::munmap(cq_, cq_bytes_);
    if (sqes_map_ != MAP_FAILED) ::munmap(sqes_map_, sqes_bytes_);
    ::close(fd_);
  }

  // The next submission, cleared, tagged for its completion.
  io_uring_sqe& Add(uint64_t tag) {
    unsigned tail = sq_tail_->load(std::memory_order_relaxed) + added_;
    unsigned index = tail & sq_mask_;
    io_uring_sqe& sqe = sqes_[index];
    std::memset(&sqe, 0, sizeof sqe);
    sqe.user_data = tag;
    sq_array_[index] = index;
    ++added_;
    return sqe;
  }

  // Hands what was added to the kernel and waits until every one of them
  // completed, calling done(tag, result) for each. False when the kernel
  // refused the wait: what completed then is not known.
  template <class Done>
  bool Run(Done&& done) {
    unsigned to_submit = added_;
    const unsigned expected = added_;
    added_ = 0;
    sq_tail_->store(sq_tail_->load(std::memory_order_relaxed) + expected, std::memory_order_release);
    unsigned got = 0;
    while (got < expected) {
      long n = ::syscall(__NR_io_uring_enter, fd_, to_submit, expected - got, IORING_ENTER_GETEVENTS, nullptr, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      to_submit -= std::min<unsigned>(static_cast<unsigned>(n), to_submit);
      unsigned head = cq_head_->load(std::memory_order_relaxed);
      const unsigned tail = cq_tail_->load(std::memory_order_acquire);
      for (; head != tail; ++head, ++got) {
        const io_uring_cqe& cqe = cqes_[head & cq_mask_];
        done(cqe.user_data, cqe.res);
      }
      cq_head_->store(head, std::memory_order_release);
    }
    return true;
  }

 private:
  explicit Ring(int fd) : fd_(fd) {}

  bool map(const io_uring_params& p) {
    sq_bytes_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    cq_bytes_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    if (p.features & IORING_FEAT_SINGLE_MMAP) sq_bytes_ = cq_bytes_ = std::max(sq_bytes_, cq_bytes_);
    sq_ = ::mmap(nullptr, sq_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING);
    if (sq_ == MAP_FAILED) return false;
    cq_ = (p.features & IORING_FEAT_SINGLE_MMAP)
              ? sq_
              : ::mmap(nullptr, cq_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_CQ_RING);
    if (cq_ == MAP_FAILED) return false;
    sqes_bytes_ = p.sq_entries * sizeof(io_uring_sqe);
    sqes_map_ = ::mmap(nullptr, sqes_bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQES);
    if (sqes_map_ == MAP_FAILED) return false;
    sqes_ = static_cast<io_uring_sqe*>(sqes_map_);
    auto* sq = static_cast<char*>(sq_);
    auto* cq = static_cast<char*>(cq_);
    sq_tail_ = reinterpret_cast<std::atomic<unsigned>*>(sq + p.sq_off.tail);
    sq_mask_ = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    sq_array_ = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    cq_head_ = reinterpret_cast<std::atomic<unsigned>*>(cq + p.cq_off.head);
    cq_tail_ = reinterpret_cast<std::atomic<unsigned>*>(cq + p.cq_off.tail);
    cq_mask_ = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
    cqes_ = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes);
    return true;
  }

  int fd_;
  void* sq_ = MAP_FAILED;
  void* cq_ = MAP_FAILED;
  void* sqes_map_ = MAP_FAILED;
  size_t sq_bytes_ = 0, cq_bytes_ = 0, sqes_bytes_ = 0;
  io_uring_sqe* sqes_ = nullptr;
  std::atomic<unsigned>* sq_tail_ = nullptr;
  unsigned* sq_array_ = nullptr;
  unsigned sq_mask_ = 0;
  std::atomic<unsigned>* cq_head_ = nullptr;
  std::atomic<unsigned>* cq_tail_ = nullptr;
  unsigned cq_mask_ = 0;
  io_uring_cqe* cqes_ = nullptr;
  unsigned added_ = 0;
};

namespace {

// The flags WalkedFile::Open uses for an entry that is not a link.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
constexpr uint64_t kClosing = ~uint64_t{0};

}  // namespace

FileBatch::FileBatch(bool use_ring, size_t ring_after)
    : ring_after_(use_ring ? ring_after : SIZE_MAX), slots_(kMaxFiles), probes_(kMaxFiles) {}

FileBatch::~FileBatch() {
  release();
  for (int fd : closing_) ::close(fd);
}

void FileBatch::release() {
  for (Slot& slot : slots_) {
    if (slot.fd >= 0) closing_.push_back(slot.fd);
    clear(slot);
  }
}

void FileBatch::clear(Slot& slot) {
  slot.fd = -1;
  slot.plain.reset();
  slot.failure.reset();
  slot.size = 0;
  slot.whole = false;
  // A head grown past its size by a large file is let go.
  if (slot.head.capacity() > kHeadBytes + 1) std::string().swap(slot.head);
}

void FileBatch::Load(std::span<const Entry> entries) {
  release();
  for (size_t k = 0; k < entries.size(); ++k) slots_[k].path = entries[k].path;
  // Setting a ring up costs about as much as a hundred files' system
  // calls, so a thread that reads a few files never pays for one.
  if (!ring_tried_ && loaded_ >= ring_after_) {
    ring_tried_ = true;
    ring_ = Ring::Make(2 * kMaxFiles);  // room for a batch's closes and opens, or its reads
  }
  loaded_ += entries.size();
  if (ring_ && loadByRing(entries)) return;
  if (ring_) {
    // The kernel refused a wait, so which descriptors it opened or closed
    // is not known: they are left open rather than risk closing another
    // thread's, and the batch starts over the plain way.
    ring_.reset();
    closing_.clear();
    for (Slot& slot : slots_) clear(slot);
  }
  for (size_t k = 0; k < entries.size(); ++k) loadPlain(slots_[k], entries[k].follow_link);
}

void FileBatch::loadPlain(Slot& slot, bool follow_link) {
  auto opened = WalkedFile::Open(*slot.path, follow_link);
  if (!opened) {
    slot.failure = std::move(opened.error());
    return;
  }
  slot.size = opened->Size();
  slot.plain.emplace(std::move(*opened));
}

bool FileBatch::loadByRing(std::span<const Entry> entries) {
  for (int fd : closing_) {
    io_uring_sqe& close = ring_->Add(kClosing);
    close.opcode = IORING_OP_CLOSE;
    close.fd = fd;
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    // A link's target is looked at before it is opened: the plain way.
    if (entries[k].follow_link) {
      loadPlain(slots_[k], true);
      continue;
    }
    io_uring_sqe& open = ring_->Add(k);
    open.opcode = IORING_OP_OPENAT;
    open.fd = AT_FDCWD;
    open.addr = reinterpret_cast<uint64_t>(entries[k].path->c_str());
    open.open_flags = kOpenFlags;
  }
  bool ran = ring_->Run([&](uint64_t tag, int result) {
    if (tag == kClosing) return;  // a close gives the descriptor back whatever it says
    if (result < 0) {
      slots_[tag].failure = posix::PathError("open", *slots_[tag].path, -result);
    } else {
      slots_[tag].fd = result;
    }
  });
  if (!ran) return false;
  closing_.clear();

  // Each file is read up to its head's size and then for one byte more, at
  // the place the first read left: only a file that ended there gives
  // nothing. The second read follows the first even when that one reads
  // short or fails.
  for (size_t k = 0; k < entries.size(); ++k) {
    Slot& slot = slots_[k];
    if (slot.fd < 0) continue;
    // Room for the probe's byte too, so that a large file's head grows no
    // further; mapped in at once, as every batch fills it.
    if (slot.head.capacity() < kHeadBytes + 1) {
      slot.head.reserve(kHeadBytes + 1);
      Prefault(slot.head.data(), kHeadBytes + 1);
    }
    slot.head.resize_and_overwrite(kHeadBytes, [](char*, size_t n) { return n; });
    io_uring_sqe& head = ring_->Add(2 * k);
    head.opcode = IORING_OP_READ;
    head.fd = slot.fd;
    head.addr = reinterpret_cast<uint64_t>(slot.head.data());
    head.len = kHeadBytes;
    head.off = ~uint64_t{0};  // from the file's position, moving it on
    head.flags = IOSQE_IO_HARDLINK;
    io_uring_sqe& probe = ring_->Add(2 * k + 1);
    probe.opcode = IORING_OP_READ;
    probe.fd = slot.fd;
    probe.addr = reinterpret_cast<uint64_t>(&probes_[k]);
    probe.len = 1;
    probe.off = ~uint64_t{0};
  }
  int results[2 * kMaxFiles] = {};
  ran = ring_->Run([&](uint64_t tag, int result) { results[tag] = result; });
  if (!ran) return false;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (slots_[k].fd >= 0) settle(slots_[k], results[2 * k], results[2 * k + 1], probes_[k]);
  }
  return true;
}

void FileBatch::settle(Slot& slot, int first, int second, char probe) {
  slot.head.resize(first > 0 ? static_cast<size_t>(first) : 0);
  // The walk saw a regular file, and it read to its end at once.
  if (first > 0 && second == 0) {
    slot.size = first;
    slot.whole = true;
    return;
  }
  // Anything else (an empty file, one larger than the head, a read that
  // would have waited for the disk, something not a regular file swapped
  // in) is looked at on its descriptor and read on the plain way.
  if (second == 1) slot.head.push_back(probe);
  struct stat st;
  if (::fstat(slot.fd, &st) != 0) {
    slot.failure = posix::PathError("stat", *slot.path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    slot.failure = posix::NotRegular(*slot.path);
  } else {
    slot.size = st.st_size;
  }
}

const Error* FileBatch::Failure(size_t k) const {
  return slots_[k].failure ? &*slots_[k].failure : nullptr;
}

std::string* FileBatch::Whole(size_t k) { return slots_[k].whole ? &slots_[k].head : nullptr; }

Status FileBatch::ReadAll(size_t k, std::string& buffer, int64_t max_bytes) {
  Slot& slot = slots_[k];
  if (slot.plain) return slot.plain->ReadAll(buffer, max_bytes);
  buffer.assign(slot.head);
  return posix::ReadToEnd(slot.fd, slot.size, max_bytes, *slot.path, buffer, slot.head.size());
}

}  // namespace sv::platform

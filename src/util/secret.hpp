// Bytes that must not outlive their use: master passwords, derived keys,
// session keys and decrypted plaintext. The buffer is zeroed when released
// and before every move of its bytes to a larger one, so no copy is left in
// freed memory. Not shared between threads without a lock of the caller's.
#pragma once

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Zeroes memory that held a secret before it is freed or reused; unlike a
// plain memset, the compiler may not leave it out. Every wipe in the
// program goes through these.
inline void Wipe(void* data, size_t size) { explicit_bzero(data, size); }
// The string's whole buffer, beyond its size too; the size stays.
inline void Wipe(std::string& s) { Wipe(s.data(), s.capacity()); }
// The vector's whole buffer; then it is emptied.
template <class T>
void Wipe(std::vector<T>& v) {
  if (v.capacity() > 0) Wipe(v.data(), v.capacity() * sizeof(T));
  v.clear();
}

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view bytes) { Append(bytes); }
  Secret(const Secret& other) : Secret(other.View()) {}
  Secret(Secret&& other) noexcept { Swap(other); }
  Secret& operator=(const Secret& other) {
    if (this != &other) {
      Clear();
      Append(other.View());
    }
    return *this;
  }
  Secret& operator=(Secret&& other) noexcept {
    Clear();
    Swap(other);
    return *this;
  }
  ~Secret() { sv::Wipe(bytes_); }

  std::string_view View() const { return bytes_; }
  // For reading functions that take a string; never copy it.
  const std::string& Str() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // Writable bytes for a library that fills the buffer (size as set).
  char* data() { return bytes_.data(); }

  void Resize(size_t n) {
    Reserve(n);
    bytes_.resize(n);
  }
  void Append(std::string_view more) {
    Reserve(bytes_.size() + more.size());
    bytes_.append(more);
  }
  void PushBack(char c) { Append(std::string_view(&c, 1)); }
  void PopBack() {
    if (bytes_.empty()) return;
    bytes_.back() = 0;
    bytes_.pop_back();
  }
  void Clear() {
    sv::Wipe(bytes_);
    bytes_.clear();
  }

  friend bool operator==(const Secret& a, const Secret& b) { return a.View() == b.View(); }

 private:
  // Grows by moving the bytes to a new buffer and zeroing the old one,
  // which std::string would free as it is.
  void Reserve(size_t n) {
    if (n <= bytes_.capacity()) return;
    std::string bigger;
    bigger.reserve(std::max(n, 2 * bytes_.capacity()));
    bigger.assign(bytes_);
    sv::Wipe(bytes_);
    bytes_.swap(bigger);
  }
  void Swap(Secret& other) noexcept { bytes_.swap(other.bytes_); }

  std::string bytes_;
};

}  // namespace sv

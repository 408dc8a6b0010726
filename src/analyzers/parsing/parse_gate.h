#pragma once
// Bounds the source bytes being parsed at once over all threads, since a
// syntax tree can take a hundred times its text. A file larger than the
// whole capacity still gets through, alone.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace railvane {

// A tree can take a hundred times its text (an 8 MiB file of junk about
// 1.5 GB), so this lets one file of the largest size through at a time.
inline constexpr size_t kDefaultParseBytesInFlight = size_t{8} << 20;

class ParseGate {
 public:
  explicit ParseGate(size_t capacity)
      : capacity_(capacity == 0 ? 1 : capacity) {}
  ParseGate(const ParseGate&) = delete;
  ParseGate& operator=(const ParseGate&) = delete;

  void acquire(size_t bytes);
  void release(size_t bytes);

  // Holds `bytes` of a gate (none when `gate` is null) until destroyed, so
  // that a parse which throws still lets the others in.
  class Hold {
   public:
    Hold(ParseGate* gate, size_t bytes) : gate_(gate), bytes_(bytes) {
      if (gate_) gate_->acquire(bytes_);
    }
    ~Hold() {
      if (gate_) gate_->release(bytes_);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ParseGate* gate_;
    size_t bytes_;
  };

 private:
  size_t weight(size_t bytes) const {
    return bytes < capacity_ ? bytes : capacity_;
  }

  const size_t capacity_;
  size_t in_use_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

}  // namespace railvane

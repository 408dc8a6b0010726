#pragma once
// Sinks that write the map document into an open file.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace railvane {

// Writes each call's bytes at once and starts the write-back of every
// 512 KiB written, so that the flush at the end finds most of it done.
// Keeps the errno of a failed write.
class FileSink final : public JsonSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  Status<JsonWriteError> write(std::string_view bytes) override;
  // The same without building the message: false with `error` set.
  bool write_bytes(std::string_view bytes);
  int error = 0;

 private:
  int fd_;
  size_t written_ = 0;
  size_t started_ = 0;
};

// The same, written by a thread of its own: the bytes are copied into one
// of a few blocks and the caller goes on while a full block is written, so
// the system's share of a write (the copy into the page cache, starting the
// write-back) overlaps the rendering. A failed write is reported by a later
// call or by finish(); nothing is written after it. Without a thread the
// bytes are written by the caller.
class BackgroundFileSink final : public JsonSink {
 public:
  explicit BackgroundFileSink(int fd);
  ~BackgroundFileSink();  // as finish(), when it was not called
  BackgroundFileSink(const BackgroundFileSink&) = delete;
  BackgroundFileSink& operator=(const BackgroundFileSink&) = delete;

  Status<JsonWriteError> write(std::string_view bytes) override;
  // Writes what is held and waits until all is written: 0, or the errno of
  // the first failed write.
  int finish();

 private:
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kBlocks = 4;

  struct Block {
    std::unique_ptr<char[]> data;
    size_t size = 0;
  };

  void run();
  void hand_over();
  Status<JsonWriteError> failure() const;

  FileSink file_;
  std::vector<Block> blocks_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Under lock_: blocks to write, in order, from ready_[first_ready_] on
  // (a ring); blocks free to fill; the end; the first failure.
  size_t ready_[kBlocks] = {};
  size_t first_ready_ = 0;
  size_t ready_count_ = 0;
  std::vector<size_t> free_;
  bool closing_ = false;
  int error_ = 0;
  // The block being filled by the caller, or none.
  size_t filling_ = kBlocks;
  std::thread writer_;
};

}  // namespace railvane

/*
 * Passes a stream of byte chunks to a file descriptor, either directly or through blocks that a
 * writer thread drains. The caller copies into a block it alone holds, queues its index under the
 * lock and takes another index from the free list. The thread writes queued blocks in order and
 * returns them. A failure is stored once and stops further writing.
 */
#include "cli/file_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "cli/cli_error.h"
#include "core/fd.h"
#include "core/files.h"

namespace railvane {

namespace {

constexpr size_t kWriteBackStep = 512 * 1024;

}  // namespace

Status<JsonWriteError> FileSink::write(std::string_view bytes) {
  if (!write_bytes(bytes)) {
    return unexpected(JsonWriteError{errno_text(error)});
  }
  return Ok{};
}

bool FileSink::write_bytes(std::string_view bytes) {
  if (!write_fully(fd_, bytes)) {
    // Saved at once, before another call can change errno.
    error = errno;
    return false;
  }
  written_ += bytes.size();
  // With calls of 64 KiB, the eighth reaches 524288 bytes and starts the first range.
  if (written_ - started_ >= kWriteBackStep) {
    (void)::sync_file_range(fd_, static_cast<off_t>(started_),
                            static_cast<off_t>(written_ - started_),
                            SYNC_FILE_RANGE_WRITE);
    started_ = written_;
  }
  return true;
}

BackgroundFileSink::BackgroundFileSink(int fd) : file_(fd) {
  blocks_.resize(kBlocks);
  free_.reserve(kBlocks);
  // Pushed as 3, 2, 1, 0, so back() hands out block 0 first.
  for (size_t i = kBlocks; i > 0; --i) free_.push_back(i - 1);
  try {
    // Started last, because run() uses the lists filled above.
    writer_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Written by the caller instead.
  }
}

BackgroundFileSink::~BackgroundFileSink() {
  (void)finish();
}

void BackgroundFileSink::run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    changed_.wait(hold, [&] { return ready_count_ > 0 || closing_; });
    // Closing alone does not end the loop; queued blocks are drained first.
    if (ready_count_ == 0) return;  // closing, and all written
    const size_t index = ready_[first_ready_];
    first_ready_ = (first_ready_ + 1) % kBlocks;
    --ready_count_;
    // After a failure blocks are still freed but not written, so a waiting caller wakes and error_
    // keeps the first errno.
    const bool failed = error_ != 0;
    // The index is in neither list now, so the block can be read without the lock.
    hold.unlock();
    const Block& block = blocks_[index];
    const bool written = failed || file_.write_bytes(std::string_view(
                                       block.data.get(), block.size));
    hold.lock();
    if (!written) error_ = file_.error;
    free_.push_back(index);
    changed_.notify_all();
  }
}

Status<JsonWriteError> BackgroundFileSink::failure() const {
  return unexpected(JsonWriteError{errno_text(error_)});
}

void BackgroundFileSink::hand_over() {
  std::lock_guard<std::mutex> hold(lock_);
  // With first_ready_ 3 and two blocks queued, the slot is (3 + 2) % 4 = 1.
  ready_[(first_ready_ + ready_count_) % kBlocks] = filling_;
  ++ready_count_;
  filling_ = kBlocks;
  changed_.notify_all();
}

Status<JsonWriteError> BackgroundFileSink::write(std::string_view bytes) {
  if (!writer_.joinable()) {
    if (error_ != 0) return failure();
    if (!file_.write_bytes(bytes)) {
      error_ = file_.error;
      return failure();
    }
    return Ok{};
  }
  while (!bytes.empty()) {
    if (filling_ == kBlocks) {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return !free_.empty() || error_ != 0; });
      // Checked only when a new block is needed, so earlier calls may have accepted bytes that
      // never reach the file.
      if (error_ != 0) return failure();
      filling_ = free_.back();
      free_.pop_back();
      Block& block = blocks_[filling_];
      if (!block.data)
        block.data = std::make_unique_for_overwrite<char[]>(kBlockSize);
      block.size = 0;
    }
    Block& block = blocks_[filling_];
    const size_t part = std::min(bytes.size(), kBlockSize - block.size);
    std::memcpy(block.data.get() + block.size, bytes.data(), part);
    block.size += part;
    bytes.remove_prefix(part);
    if (block.size == kBlockSize) hand_over();
  }
  return Ok{};
}

int BackgroundFileSink::finish() {
  if (!writer_.joinable()) return error_;
  if (filling_ != kBlocks && blocks_[filling_].size > 0) hand_over();
  {
    std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
    changed_.notify_all();
  }
  // After the join error_ needs no lock, and a second finish() returns at its first line.
  writer_.join();
  return error_;
}

}  // namespace railvane

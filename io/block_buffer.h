#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace quillo {

// A block of `size()` values that are not set when it is made: for buffers whose every
// value is written before it is read. Filling a large block with zeros on every opening
// cost more than the work done in it for short recordings.
template <class T>
class BlockBuffer {
 public:
  BlockBuffer() = default;
  // A block moved from is empty.
  BlockBuffer(BlockBuffer&& other) noexcept
      : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  BlockBuffer& operator=(BlockBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  // Makes room for `count` values, dropping the old ones.
  void allocate(std::size_t count) {
    data_.reset(new T[count]);
    size_ = count;
  }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

}  // namespace quillo

/*
 * Gives libsndfile a file it can write, seek in and read back, held in a descriptor or a
 * MemoryFile. The callbacks reach the object through the user pointer set by openSndfile, and
 * share one position, while the length follows the furthest byte written. Once a write falls
 * short, every later one is refused. sf_close may still write the header through these callbacks,
 * so the SNDFILE must be closed before close() is called here.
 */
#include "audio/sndfile_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillo {

namespace {

SndfileOutput& self(void* user) { return *static_cast<SndfileOutput*>(user); }

sf_count_t vioLength(void* user) { return self(user).length(); }
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) { return self(user).seek(offset, whence); }
sf_count_t vioRead(void* dst, sf_count_t count, void* user) { return self(user).read(dst, count); }
sf_count_t vioWrite(const void* src, sf_count_t count, void* user) { return self(user).write(src, count); }
sf_count_t vioTell(void* user) { return self(user).tell(); }

SF_VIRTUAL_IO virtualIo{vioLength, vioSeek, vioRead, vioWrite, vioTell};

}  // namespace

SNDFILE* SndfileOutput::openSndfile(SF_INFO& info) {
  // For writing, libsndfile needs the rate, channels and format already filled in by the caller.
  return sf_open_virtual(&virtualIo, SFM_WRITE, &info, this);
}

sf_count_t SndfileOutput::seek(sf_count_t offset, int whence) {
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = position_;
  else if (whence == SEEK_END) base = length_;
  else if (whence != SEEK_SET) return -1;
  sf_count_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  // The length is untouched: only a write extends the file, even after a seek past its end.
  position_ = target;
  return position_;
}

sf_count_t SndfileOutput::read(void* dst, sf_count_t count) {
  if (count <= 0 || position_ >= length_) return 0;
  count = std::min(count, length_ - position_);
  if (memory_) {
    // A sparse file reads its bytes not kept as zeros.
    const sf_count_t stored = static_cast<sf_count_t>(memory_->bytes.size());
    // With 100 bytes stored, a read of 50 at position 90 copies 10 and zeroes 40. Past the stored
    // bytes the difference is negative and clamps to 0.
    const sf_count_t kept = std::clamp<sf_count_t>(stored - position_, 0, count);
    if (kept > 0) std::memcpy(dst, memory_->bytes.data() + position_, static_cast<std::size_t>(kept));
    std::memset(static_cast<std::uint8_t*>(dst) + kept, 0, static_cast<std::size_t>(count - kept));
    position_ += count;
    return count;
  }
  ssize_t n;
  do {
    n = ::pread(fd_, dst, static_cast<std::size_t>(count), static_cast<off_t>(position_));
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return 0;
  position_ += n;
  return n;
}

sf_count_t SndfileOutput::write(const void* src, sf_count_t count) {
  if (count <= 0) return 0;
  if (failed_) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(src);
  sf_count_t done = 0;
  if (memory_ && memory_->keepBelow >= 0) {
    // A sparse file: what lies below the mark is kept, the rest only counted.
    const sf_count_t kept = std::clamp<sf_count_t>(memory_->keepBelow - position_, 0, count);
    // With keepBelow 1000, a write of 50 at 990 stores 10 bytes, yet reports all 50 as written and
    // raises sparseLength to at least 1040.
    if (kept > 0) {
      if (position_ + kept > static_cast<sf_count_t>(memory_->bytes.size()))
        memory_->bytes.resize(static_cast<std::size_t>(position_ + kept));
      std::memcpy(memory_->bytes.data() + position_, bytes, static_cast<std::size_t>(kept));
    }
    done = count;
    memory_->sparseLength = std::max<std::int64_t>(memory_->sparseLength, position_ + count);
  } else if (memory_) {
    sf_count_t room = count;
    // A negative limit means none. With a limit of 1000, a write of 50 at 990 stores 10 and
    // returns 10, which sets failed_ below, as a full disk would.
    if (memory_->writeLimit >= 0) room = std::clamp<sf_count_t>(memory_->writeLimit - position_, 0, count);
    if (room > 0) {
      // Grows only, so rewriting the header at the start keeps the samples after it.
      if (position_ + room > static_cast<sf_count_t>(memory_->bytes.size()))
        memory_->bytes.resize(static_cast<std::size_t>(position_ + room));
      std::memcpy(memory_->bytes.data() + position_, bytes, static_cast<std::size_t>(room));
    }
    done = room;
  } else {
    // pwrite may take only part of the data, so the rest is offered again until it is all written
    // or an error stops it.
    while (done < count) {
      ssize_t n = ::pwrite(fd_, bytes + done, static_cast<std::size_t>(count - done),
                           static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
  }
  if (done < count) failed_ = true;
  position_ += done;
  // Going back to rewrite 44 bytes at the start of a 1000-byte file leaves the length at 1000.
  length_ = std::max(length_, position_);
  return done;
}

bool SndfileOutput::close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  // Forgotten whatever close returned, so the descriptor is never closed twice. The result speaks
  // for this close alone; failed_ also remembers earlier writes.
  fd_ = -1;
  if (rc != 0) failed_ = true;
  return rc == 0;
}

}  // namespace quillo

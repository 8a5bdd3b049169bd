/*
 * Serves the bytes of a recording to libsndfile from a regular file or from memory. openSndfile
 * passes the object itself as the callbacks' user pointer, so it must outlive the SNDFILE it
 * returns. Seeks and reads share one position, and the length is fixed when the object is made.
 * libsndfile sees a failed read only as a short count, so the cause is kept in flags that stay
 * set, which SamplePipeline::decode checks when no frames come.
 */
#include "audio/sndfile_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillo {

namespace {

constexpr std::size_t fdBufferSize = 256 * 1024;

SndfileInput& self(void* user) { return *static_cast<SndfileInput*>(user); }

sf_count_t vioLength(void* user) { return self(user).length(); }
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) { return self(user).seek(offset, whence); }
sf_count_t vioRead(void* dst, sf_count_t count, void* user) { return self(user).read(dst, count); }
// Fills the write slot of the callback table; the recording is opened with SFM_READ only.
sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t vioTell(void* user) { return self(user).tell(); }

SF_VIRTUAL_IO virtualIo{vioLength, vioSeek, vioRead, vioWrite, vioTell};

}  // namespace

SndfileInput::~SndfileInput() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<SndfileInput> SndfileInput::openPath(const std::string& path, AudioError& error) {
  // O_NONBLOCK keeps a named pipe from stalling the open; only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = {AudioErrorKind::unreadable, std::string("cannot open: ") + std::strerror(errno)};
    return nullptr;
  }
  struct stat info {};
  // The check is made on the open descriptor, not the path, so the file examined is the very one
  // that will be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = {AudioErrorKind::unreadable, "not a regular file"};
    return nullptr;
  }
  // Clears O_NONBLOCK alone and keeps the other status flags, so later reads are ordinary blocking
  // ones.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ::close(fd);
    error = {AudioErrorKind::unreadable, std::string("cannot open: ") + std::strerror(errno)};
    return nullptr;
  }
  std::unique_ptr<SndfileInput> input(new SndfileInput);
  // From here the destructor closes the descriptor; the failure paths above had to do it
  // themselves.
  input->fd_ = fd;
  input->length_ = info.st_size;
  input->buffer_.resize(fdBufferSize);
  return input;
}

std::unique_ptr<SndfileInput> SndfileInput::openMemory(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  std::unique_ptr<SndfileInput> input(new SndfileInput);
  // A null pointer counts as an empty recording: with length 0, read() returns before it would
  // turn to the descriptor. The size is taken before the pointer is moved away.
  input->length_ = bytes ? static_cast<sf_count_t>(bytes->size()) : 0;
  input->memory_ = std::move(bytes);
  return input;
}

// Leaves the position at 0 whatever it was before. The result shrinks to what was really read, so
// a file cut short gives fewer bytes, not trailing zeros.
std::vector<std::uint8_t> SndfileInput::prefix(std::size_t limit) {
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min<sf_count_t>(length_, static_cast<sf_count_t>(limit))));
  seek(0, SEEK_SET);
  bytes.resize(static_cast<std::size_t>(read(bytes.data(), static_cast<sf_count_t>(bytes.size()))));
  seek(0, SEEK_SET);
  return bytes;
}

SNDFILE* SndfileInput::openSndfile(SF_INFO& info, AudioError& error) {
  seek(0, SEEK_SET);
  info = SF_INFO{};
  SNDFILE* file = sf_open_virtual(&virtualIo, SFM_READ, &info, this);
  if (file == nullptr) {
    // There is no handle to ask after a failed open; with null, sf_strerror describes that last
    // failure.
    error = {AudioErrorKind::unreadable,
             std::string("not a recording the audio library can read (") + sf_strerror(nullptr) + ")"};
  }
  return file;
}

// Only moves the position, without a system call. A target past the end is accepted, and the next
// read there returns 0; a negative or overflowing one returns -1 and leaves the position alone.
// With length 100, SEEK_END and -10 give 90.
sf_count_t SndfileInput::seek(sf_count_t offset, int whence) {
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = position_;
  else if (whence == SEEK_END) base = length_;
  else if (whence != SEEK_SET) return -1;
  sf_count_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  position_ = target;
  return position_;
}

sf_count_t SndfileInput::read(void* dst, sf_count_t count) {
  if (count <= 0 || position_ >= length_) return 0;
  // At position 90 of 100, a request for 50 becomes 10. Since readFd is never asked to pass the
  // recorded length, meeting the end there means the file has shrunk.
  count = std::min(count, length_ - position_);
  auto* out = static_cast<std::uint8_t*>(dst);
  if (memory_) {
    std::memcpy(out, memory_->data() + position_, static_cast<std::size_t>(count));
    position_ += count;
    return count;
  }
  return readFd(out, count);
}

sf_count_t SndfileInput::readFd(std::uint8_t* dst, sf_count_t count) {
  sf_count_t done = 0;
  while (done < count) {
    const sf_count_t at = position_;
    if (at >= bufferStart_ && at < bufferStart_ + bufferLength_) {
      const sf_count_t n = std::min(count - done, bufferStart_ + bufferLength_ - at);
      std::memcpy(dst + done, buffer_.data() + (at - bufferStart_), static_cast<std::size_t>(n));
      done += n;
      position_ += n;
      continue;
    }
    // Large requests go straight to the caller's memory; small ones through the buffer.
    const sf_count_t want = count - done;
    // With the buffer holding bytes 0 to 262143, a request for 300000 at 100000 first copies
    // 162144 from it; the 137856 left are fewer than the buffer holds, so it is refilled at
    // 262144.
    std::uint8_t* target = want >= static_cast<sf_count_t>(buffer_.size()) ? dst + done : buffer_.data();
    const std::size_t size = target == buffer_.data() ? buffer_.size() : static_cast<std::size_t>(want);
    ssize_t got;
    do {
      got = ::pread(fd_, target, size, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      // The end as the file now is, or an error: libsndfile sees a short read, and the
      // pipeline asks which it was.
      if (got < 0) {
        failed_ = true;
        failure_ = std::strerror(errno);
      } else {
        shrunk_ = true;  // `at` lies below the length the file had when it was opened
      }
      break;
    }
    // A refill delivers nothing yet: the next turn of the loop copies from it. A direct read
    // leaves the buffer and its range as they were.
    if (target == buffer_.data()) {
      bufferStart_ = at;
      bufferLength_ = got;
    } else {
      done += got;
      position_ += got;
    }
  }
  return done;
}

}  // namespace quillo

// The push interface: bytes fed as they arrive, results taken as they come.
//
// With threads, each object runs the core's own pulling loop (the survey, packing or
// unpacking, exactly as the other calls run it) on a thread of its own, over a device
// that hands it what feed() gave. The two threads take turns: the caller's thread waits
// while the object's thread works, and the object's thread waits while the caller's
// thread is anywhere else, so the object's state is only ever touched by one of them,
// the hand-over of the turn under a mutex ordering every access. The object's thread
// gives the turn back when it has consumed all that was fed and wants more, when the
// output waiting to be taken has reached the window, or when it is done.
//
// Without threads (a WebAssembly build), the bytes are kept and the work runs on the
// caller's thread at quillo_push_finish.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#if QUILLO_THREADS
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

#include "capi/calls.h"
#include "capi/quillo.h"
#include "format/sampling.h"
#include "io/byte_stream.h"

namespace quillo::capi {

namespace {

// Bytes kept in pieces of 64 KiB, read from the front. Where `dropBehind` is on, a piece
// is freed as soon as everything in it has been read, so that what it holds is what is
// still to be read (and at most a piece more).
class Spool {
 public:
  static constexpr std::size_t pieceSize = 64 * 1024;

  // Throws std::bad_alloc when memory runs out (what came before stays).
  void append(const std::uint8_t* src, std::size_t size) {
    while (size > 0) {
      const std::uint64_t at = end_ - first_;
      const auto index = static_cast<std::size_t>(at / pieceSize);
      const auto offset = static_cast<std::size_t>(at % pieceSize);
      if (index == pieces_.size()) pieces_.emplace_back(new std::uint8_t[pieceSize]);
      const std::size_t n = std::min(size, pieceSize - offset);
      std::memcpy(pieces_[index].get() + offset, src, n);
      src += n;
      size -= n;
      end_ += n;
    }
  }

  std::size_t read(std::uint8_t* dst, std::size_t size) {
    std::size_t done = 0;
    while (done < size && readAt_ < end_) {
      const std::uint64_t at = readAt_ - first_;
      const auto index = static_cast<std::size_t>(at / pieceSize);
      const auto offset = static_cast<std::size_t>(at % pieceSize);
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>({size - done, pieceSize - offset, end_ - readAt_}));
      std::memcpy(dst + done, pieces_[index].get() + offset, n);
      done += n;
      readAt_ += n;
      release();
    }
    return done;
  }

  std::uint64_t unread() const { return end_ - readAt_; }
  std::size_t held() const { return pieces_.size() * pieceSize; }

  // Back to the first byte: only while nothing has been freed.
  bool rewind() {
    if (first_ != 0) return false;
    readAt_ = 0;
    return true;
  }
  void setDropBehind(bool on) {
    dropBehind_ = on;
    release();
  }
  void clear() {
    pieces_.clear();
    first_ = end_ = readAt_ = 0;
  }

 private:
  void release() {
    while (dropBehind_ && !pieces_.empty() && readAt_ - first_ >= pieceSize) {
      pieces_.pop_front();
      first_ += pieceSize;
    }
  }

  std::deque<std::unique_ptr<std::uint8_t[]>> pieces_;
  std::uint64_t first_ = 0;   // the offset of the first piece kept
  std::uint64_t end_ = 0;     // the offset past the last byte appended
  std::uint64_t readAt_ = 0;  // the offset of the next byte to read
  bool dropBehind_ = true;
};

enum class Waits { start, input, output, done };

}  // namespace

struct Push {
  int kind = 0;
  quillo_push_options options{};
  std::uint64_t fed = 0;
  bool finished = false;
  quillo_status status = QUILLO_OK;  // the work's, once finished
  quillo_status failed = QUILLO_OK;  // a feed that could not keep its bytes
  Spool input;
  Spool output;

  // The work's side.
  bool endOfInput = false;
  bool cancelled = false;
  bool exhausted = false;  // the output could not grow
  bool packedWritten = false;  // the output has begun
  bool readingLast = false;    // a pack object's input is freed as it is read
  Waits waits = Waits::start;
  quillo_status workStatus = QUILLO_E_INTERNAL;
  ByteStream* rebuilt = nullptr;  // unpacking: where the rebuilt bytes are buffered
  // Filled by the work: a survey's decision is -1 and a header's body offset -1 until
  // then.
  quillo_survey_result survey{};
  quillo_header header{};

#if QUILLO_THREADS
  std::mutex mutex;
  std::condition_variable turnChanged;
  std::atomic<bool> workerTurn{false};  // set under the mutex
  std::thread worker;
#endif

  Push() {
    survey.size = sizeof survey;
    survey.decision = -1;
    header.size = sizeof header;
    header.body_offset = -1;
  }
  ~Push();
  Push(const Push&) = delete;
  Push& operator=(const Push&) = delete;
};

namespace {

#if QUILLO_THREADS
// Output waiting to be taken, past which an unpack object stops consuming its input
// until some is taken (quillo.h: QUILLO_PUSH_WINDOW).
constexpr std::uint64_t outputWindow = QUILLO_PUSH_WINDOW;

// How long a thread that has handed the turn over watches for it to come back before it
// sleeps: the other side often answers within a few microseconds, and waking a sleeping
// thread on another processor costs tens of them (a feed of one byte took 10 to 60 us
// without this, about 1 us with it, where both threads have a processor).
constexpr std::chrono::microseconds watchBeforeSleeping{20};

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void handTurn(Push& p, bool toWorker) {
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.workerTurn.store(toWorker, std::memory_order_release);
  }
  p.turnChanged.notify_all();
}

void awaitTurn(Push& p, bool workers) {
  const auto until = std::chrono::steady_clock::now() + watchBeforeSleeping;
  do {
    for (int i = 0; i < 64; ++i) {
      if (p.workerTurn.load(std::memory_order_acquire) == workers) return;
      relax();
    }
  } while (std::chrono::steady_clock::now() < until);
  std::unique_lock<std::mutex> lock(p.mutex);
  p.turnChanged.wait(lock, [&] { return p.workerTurn.load(std::memory_order_acquire) == workers; });
}

// The object's thread: gives the turn back, saying why, and waits for it again.
void yieldTurn(Push& p, Waits why) {
  p.waits = why;
  handTurn(p, false);
  awaitTurn(p, true);
}

// The caller's thread: lets the object's thread work until it gives the turn back.
void runWorker(Push& p) {
  handTurn(p, true);
  awaitTurn(p, false);
}
#endif

// What was fed, read by the work. It waits for more until the end of the input is
// known; a pack object's recording is kept whole for the second reading.
class FedBytes : public ByteDevice {
 public:
  explicit FedBytes(Push& p) : p_(p) {}
  std::int64_t readSome(std::uint8_t* dst, std::size_t size) override {
    // A pack object's last reading is the one that writes: from its first read on, what
    // it has read is not needed again.
    if (p_.packedWritten && !p_.readingLast) {
      p_.readingLast = true;
      p_.input.setDropBehind(true);
    }
    for (;;) {
      if (p_.cancelled) return -1;
      if (p_.input.unread() > 0) return static_cast<std::int64_t>(p_.input.read(dst, size));
      if (p_.endOfInput) return 0;
#if QUILLO_THREADS
      // All that was fed is consumed: what it rebuilt goes out before more is asked for.
      // A failed flush is the rebuilt stream's to report, at its next write.
      if (p_.rebuilt) p_.rebuilt->flush();
      yieldTurn(p_, Waits::input);
#else
      return 0;
#endif
    }
  }
  std::int64_t writeSome(const std::uint8_t*, std::size_t) override { return -1; }
  // A pack object reads its recording again (twice with a band) before the last
  // reading frees it.
  bool rewind() override { return p_.kind == QUILLO_PUSH_PACK && p_.input.rewind(); }
  bool close() override { return true; }

 private:
  Push& p_;
};

// The output, kept until taken. Before the end of the input an unpack object's thread
// gives the turn back once the window is full; after it, the work runs to its end.
class HeldOutput : public ByteDevice {
 public:
  explicit HeldOutput(Push& p) : p_(p) {}
  std::int64_t readSome(std::uint8_t*, std::size_t) override { return -1; }
  std::int64_t writeSome(const std::uint8_t* src, std::size_t size) override {
    if (p_.cancelled) return -1;
    p_.packedWritten = true;
    try {
      p_.output.append(src, size);
    } catch (const std::bad_alloc&) {
      // A device never throws: its stream flushes it on the way out too.
      p_.exhausted = true;
      return -1;
    }
#if QUILLO_THREADS
    if (!p_.endOfInput && p_.output.unread() >= outputWindow) yieldTurn(p_, Waits::output);
#endif
    return static_cast<std::int64_t>(size);
  }
  bool rewind() override { return false; }
  bool close() override { return true; }

 private:
  Push& p_;
};

// The work itself, as the memory calls do it.
void work(Push& p) {
  quillo_status status = guarded([&] {
    if (p.kind == QUILLO_PUSH_SURVEY) {
      quillo_survey_options options{};
      options.size = sizeof options;
      options.has_band = p.options.has_band;
      options.band_low_hz = p.options.band_low_hz;
      options.band_high_hz = p.options.band_high_hz;
      return surveyDevices(std::make_unique<FedBytes>(p), &options, &p.survey);
    }
    if (p.kind == QUILLO_PUSH_PACK) {
      quillo_pack_options options{};
      options.size = sizeof options;
      options.flags = p.options.pack_flags;
      options.has_band = p.options.has_band;
      options.band_low_hz = p.options.band_low_hz;
      options.band_high_hz = p.options.band_high_hz;
      return packDevices(std::make_unique<FedBytes>(p), std::make_unique<HeldOutput>(p),
                         &options, &p.survey);
    }
    return unpackDevices(std::make_unique<FedBytes>(p), std::make_unique<HeldOutput>(p),
                         p.options.shift_hz, &p.header, &p.rebuilt);
  });
  p.rebuilt = nullptr;
  if (status == QUILLO_E_WRITE && p.exhausted) status = QUILLO_E_NO_MEMORY;
  p.workStatus = status;
}

#if QUILLO_THREADS
void workerMain(Push& p) {
  awaitTurn(p, true);
  work(p);
  p.waits = Waits::done;
  handTurn(p, false);
}
#endif

std::uint64_t defaultLimit(int kind) {
  const std::uint64_t limit = kind == QUILLO_PUSH_UNPACK
                                  ? std::uint64_t{1} << 32
                                  : std::uint64_t{wavHeaderSize} + (std::uint64_t{1} << 31);
  return std::min<std::uint64_t>(limit, std::vector<std::uint8_t>().max_size());
}

}  // namespace

Push::~Push() {
#if QUILLO_THREADS
  if (worker.joinable()) {
    // Whatever the object's thread waits for, it now finds every read and write failing
    // and leaves the core's loops at once.
    cancelled = true;
    handTurn(*this, true);
    worker.join();
  }
#endif
}

}  // namespace quillo::capi

using quillo::capi::guarded;
using quillo::capi::sized;

struct quillo_push : quillo::capi::Push {};

extern "C" {

quillo_status quillo_push_new(int kind, const quillo_push_options* options, quillo_push** push) {
  if (!push) return QUILLO_E_ARGUMENT;
  *push = nullptr;
  if (kind != QUILLO_PUSH_SURVEY && kind != QUILLO_PUSH_PACK && kind != QUILLO_PUSH_UNPACK) {
    return QUILLO_E_ARGUMENT;
  }
  if (options &&
      (!sized(options) || !quillo::capi::validPushOptions(quillo::capi::optionsOf(*options)))) {
    return QUILLO_E_ARGUMENT;
  }
  return guarded([&] {
    auto made = std::make_unique<quillo_push>();
    made->kind = kind;
    if (options) made->options = quillo::capi::optionsOf(*options);
    made->options.size = sizeof made->options;
    const std::uint64_t most = quillo::capi::defaultLimit(kind);
    if (made->options.max_input == 0 || made->options.max_input > most) {
      made->options.max_input = most;
    }
    // Only a pack object reads its recording twice.
    made->input.setDropBehind(kind != QUILLO_PUSH_PACK);
#if QUILLO_THREADS
    // The object's thread takes no signal: the program's handlers run on its own threads.
    // It is started with every signal blocked, and the caller's mask is put back.
    sigset_t all, before;
    sigfillset(&all);
    const bool masked = pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
    quillo_status started = QUILLO_OK;
    try {
      quillo::capi::Push* p = made.get();
      made->worker = std::thread([p] { quillo::capi::workerMain(*p); });
    } catch (const std::system_error&) {
      started = QUILLO_E_NO_MEMORY;  // no thread could be started
    }
    if (masked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started != QUILLO_OK) return started;
#endif
    *push = made.release();
    return QUILLO_OK;
  });
}

quillo_status quillo_push_feed(quillo_push* push, const uint8_t* data, size_t size) {
  if (!push || (!data && size > 0)) return QUILLO_E_ARGUMENT;
  if (push->finished) return QUILLO_E_STATE;
  if (push->failed != QUILLO_OK) return push->failed;
  if (size > push->options.max_input - push->fed) return QUILLO_E_TOO_LARGE;
  return guarded([&] {
    if (push->waits == quillo::capi::Waits::done) {
      // The work needs no more: it has its result whatever follows.
      push->fed += size;
      return QUILLO_OK;
    }
    try {
      push->input.append(data, size);
    } catch (const std::bad_alloc&) {
      push->failed = QUILLO_E_NO_MEMORY;
      return push->failed;
    }
    push->fed += size;
#if QUILLO_THREADS
    // With the window full the bytes wait, kept, until some output is taken.
    if (push->waits != quillo::capi::Waits::output) quillo::capi::runWorker(*push);
#endif
    return QUILLO_OK;
  });
}

quillo_status quillo_push_finish(quillo_push* push) {
  if (!push) return QUILLO_E_ARGUMENT;
  if (push->finished) return push->status;
  push->finished = true;
  push->endOfInput = true;
  if (push->failed != QUILLO_OK) push->cancelled = true;
  const quillo_status ran = guarded([&] {
#if QUILLO_THREADS
    if (push->waits != quillo::capi::Waits::done) quillo::capi::runWorker(*push);
#else
    quillo::capi::work(*push);
#endif
    return push->workStatus;
  });
  push->status = push->failed != QUILLO_OK ? push->failed : ran;
  // The output of a failure is not given out; the input is not needed any more.
  if (push->status != QUILLO_OK) push->output.clear();
  push->input.clear();
  return push->status;
}

size_t quillo_push_available(const quillo_push* push) {
  return push ? static_cast<size_t>(push->output.unread()) : 0;
}

size_t quillo_push_held(const quillo_push* push) {
  return push ? push->input.held() + push->output.held() : 0;
}

quillo_status quillo_push_take(quillo_push* push, uint8_t* out, size_t capacity, size_t* taken) {
  if (!push || !taken || (!out && capacity > 0)) return QUILLO_E_ARGUMENT;
  *taken = push->output.read(out, capacity);
#if QUILLO_THREADS
  // Room again: the object's thread goes on with the bytes that waited.
  if (push->waits == quillo::capi::Waits::output &&
      push->output.unread() <= quillo::capi::outputWindow / 2) {
    return guarded([&] {
      quillo::capi::runWorker(*push);
      return QUILLO_OK;
    });
  }
#endif
  return QUILLO_OK;
}

quillo_status quillo_push_survey_result(const quillo_push* push, quillo_survey_result* result) {
  if (!push || !sized(result)) return QUILLO_E_ARGUMENT;
  if (push->survey.decision == -1) return QUILLO_E_STATE;
  quillo::capi::deliver(push->survey, result);
  return QUILLO_OK;
}

quillo_status quillo_push_header(const quillo_push* push, quillo_header* header) {
  if (!push || !sized(header)) return QUILLO_E_ARGUMENT;
  if (push->header.body_offset == -1) return QUILLO_E_STATE;
  quillo::capi::deliver(push->header, header);
  return QUILLO_OK;
}

void quillo_push_free(quillo_push* push) { delete push; }

}  // extern "C"

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quillo {

// Chunks of a stream worked on by several threads and handed on in the order they were
// read: the calling thread fills a chunk and submits it, any thread works it out, and
// the calling thread awaits the oldest, takes what was made, and releases it for the next
// fill. The calling thread works waiting chunks itself while it awaits, so the ring gets
// through its chunks even where the system gave it no thread at all. A thread is started
// only when a chunk is submitted while two others still wait (so a recording of one or
// two chunks starts none, and pays nothing for threads), up to the number asked for. The threads are stopped and joined when the
// ring goes, however the caller leaves.
//
// `Work` is called as work(chunk) on whichever thread takes the chunk, with no lock held;
// it must touch nothing but its chunk and what no thread changes.
template <typename Chunk, typename Work>
class WorkRing {
 public:
  // `chunks` chunks (at least 1), and `threads` threads besides the calling one.
  WorkRing(std::size_t chunks, std::size_t threads, Work work)
      : work_(std::move(work)), chunks_(chunks), states_(chunks, State::free), threads_(threads) {
    workers_.reserve(threads);
  }

  ~WorkRing() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  WorkRing(const WorkRing&) = delete;
  WorkRing& operator=(const WorkRing&) = delete;

  std::size_t size() const { return chunks_.size(); }
  Chunk& operator[](std::size_t at) { return chunks_[at]; }

  // Hands a filled chunk to the threads.
  void submit(std::size_t at) {
    bool more = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      states_[at] = State::pending;
      pending_.push_back(at);
      more = pending_.size() > 2 && workers_.size() < threads_;
    }
    if (more) {
      try {
        workers_.emplace_back([this] { serve(); });
      } catch (...) {
        // The system refused a thread, or the memory for one: those there are, and the
        // calling thread, work the chunks all the same.
        threads_ = workers_.size();
      }
    }
    wake_.notify_one();
  }

  // Waits until chunk `at` is worked out, working on waiting chunks meanwhile.
  void await(std::size_t at) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (states_[at] != State::done) {
      if (!pending_.empty()) {
        takeAndWork(lock);
      } else {
        done_.wait(lock);
      }
    }
  }

  // The chunk may be filled again.
  void release(std::size_t at) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_[at] = State::free;
  }

 private:
  enum class State { free, pending, working, done };

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (stopping_) return;
      takeAndWork(lock);
    }
  }

  // With the lock held: the oldest waiting chunk, worked on unlocked, then done.
  void takeAndWork(std::unique_lock<std::mutex>& lock) {
    const std::size_t at = pending_.front();
    pending_.pop_front();
    states_[at] = State::working;
    lock.unlock();
    work_(chunks_[at]);
    lock.lock();
    states_[at] = State::done;
    done_.notify_all();
  }

  Work work_;
  std::vector<Chunk> chunks_;
  std::vector<State> states_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a chunk waits, or the threads are to stop
  std::condition_variable done_;  // a chunk was worked out
  std::deque<std::size_t> pending_;
  bool stopping_ = false;
  std::size_t threads_;  // the most threads to start
  std::vector<std::thread> workers_;
};

}  // namespace quillo

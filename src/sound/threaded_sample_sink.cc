#include "sound/threaded_sample_sink.h"

#include <algorithm>
#include <cassert>
#include <system_error>
#include <utility>

namespace cmf2inc {
namespace {

// About a third of a second of sound at 44,100 Hz per block, and up to
// about five seconds queued: the render rarely waits, and the queue stays
// within 1 MB.
constexpr size_t kBlockSamples = 16384;
constexpr size_t kQueuedBlocks = 16;

}  // namespace

ThreadedSampleSink::ThreadedSampleSink(SampleSink& next) : next_(next) {
  filling_.reserve(kBlockSamples);
  // Room for every block there can be, so that the worker, which must not
  // throw, never allocates to keep one.
  spare_.reserve(kQueuedBlocks + 2);
  try {
    worker_ = std::thread(&ThreadedSampleSink::Work, this);
  } catch (const std::system_error&) {
    // No thread: Take hands the samples on itself.
  }
}

ThreadedSampleSink::~ThreadedSampleSink() { Stop(); }

bool ThreadedSampleSink::Take(std::span<const int16_t> samples) {
  if (!worker_.joinable()) {
    if (!failed_ && !next_.Take(samples)) failed_ = true;
    return !failed_;
  }
  while (!samples.empty()) {
    const size_t n = std::min(samples.size(), kBlockSamples - filling_.size());
    filling_.insert(filling_.end(), samples.begin(), samples.begin() + n);
    samples = samples.subspan(n);
    if (filling_.size() == kBlockSamples) Queue();
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  return !failed_;
}

void ThreadedSampleSink::Queue() {
  std::unique_lock<std::mutex> lock(mutex_);
  emptied_.wait(lock, [this] { return queue_.size() < kQueuedBlocks; });
  queue_.push_back(std::move(filling_));
  filling_ = Block();
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  queued_.notify_one();
  filling_.reserve(kBlockSamples);
}

bool ThreadedSampleSink::Finish() {
  if (worker_.joinable()) {
    if (!filling_.empty()) Queue();
    Stop();
  }
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  return !failed_;
}

void ThreadedSampleSink::Stop() {
  if (!worker_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  queued_.notify_one();
  worker_.join();
}

void ThreadedSampleSink::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, and every block handed on
    Block block = std::move(queue_.front());
    queue_.pop_front();
    const bool failed = failed_;
    lock.unlock();
    emptied_.notify_one();
    bool taken = false;
    if (!failed) {
      try {
        taken = next_.Take(block);
      } catch (...) {
        lock.lock();
        thrown_ = std::current_exception();
        lock.unlock();
      }
    }
    block.clear();
    lock.lock();
    if (!failed && !taken) failed_ = true;
    spare_.push_back(std::move(block));
  }
}

}  // namespace cmf2inc

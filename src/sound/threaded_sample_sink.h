#ifndef CMF2INC_SOUND_THREADED_SAMPLE_SINK_H_
#define CMF2INC_SOUND_THREADED_SAMPLE_SINK_H_

// Hands samples on to another sink on a thread of its own, through a
// bounded queue of sample blocks: the report's filter and encoder run beside
// the render instead of after each of its steps. The render waits only
// when the queue is full.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "sound/sample_sink.h"

namespace cmf2inc {

class ThreadedSampleSink : public SampleSink {
 public:
  // `next` is used by the thread alone until Finish returns. Where no
  // thread can be started, the samples go to `next` directly.
  explicit ThreadedSampleSink(SampleSink& next);
  // Ends the thread; `next` may then not have every sample.
  ~ThreadedSampleSink() override;
  ThreadedSampleSink(const ThreadedSampleSink&) = delete;
  ThreadedSampleSink& operator=(const ThreadedSampleSink&) = delete;

  // Copies the samples into the queue. False once `next` has refused any.
  bool Take(std::span<const int16_t> samples) override;
  // Hands on the samples still queued and waits for the thread to end.
  // False when `next` refused samples. An exception the thread met in
  // `next` is thrown again here.
  bool Finish();

 private:
  using Block = std::vector<int16_t>;

  void Queue();  // the block being filled
  void Work();   // the thread's loop
  void Stop();   // ends and joins the thread

  SampleSink& next_;
  Block filling_;  // the render's side

  std::mutex mutex_;
  std::condition_variable queued_;   // a block came in, or the end
  std::condition_variable emptied_;  // a block went out
  std::deque<Block> queue_;
  std::vector<Block> spare_;  // emptied blocks, to fill again
  bool ending_ = false;
  bool failed_ = false;
  std::exception_ptr thrown_;

  std::thread worker_;  // last: starts once the rest is made
};

}  // namespace cmf2inc

#endif  // CMF2INC_SOUND_THREADED_SAMPLE_SINK_H_

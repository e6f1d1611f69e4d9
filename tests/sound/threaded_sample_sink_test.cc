#include "sound/threaded_sample_sink.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

namespace cmf2inc {
namespace {

// Keeps what it takes, on whichever thread, and refuses from its
// `refusing`-th call on (0: never), or throws there.
class RecordingSink : public SampleSink {
 public:
  explicit RecordingSink(int refusing = 0, bool throws = false)
      : refusing_(refusing), throws_(throws) {}
  bool Take(std::span<const int16_t> samples) override {
    threads.push_back(std::this_thread::get_id());
    if (refusing_ > 0 && static_cast<int>(threads.size()) >= refusing_) {
      if (throws_) throw std::bad_alloc();
      return false;
    }
    taken.insert(taken.end(), samples.begin(), samples.end());
    return true;
  }
  std::vector<int16_t> taken;
  std::vector<std::thread::id> threads;

 private:
  int refusing_;
  bool throws_;
};

std::vector<int16_t> Ramp(size_t count) {
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(i * 31);
  return samples;
}

TEST(ThreadedSampleSinkTest, HandsOnEverySampleInOrderOnItsOwnThread) {
  // Far more than the queue holds, in pieces of every size, so that the
  // render side also waits for room.
  const std::vector<int16_t> samples = Ramp(3'000'000);
  for (const size_t count :
       {size_t{0}, size_t{1}, size_t{16385}, samples.size()}) {
    RecordingSink next;
    ThreadedSampleSink threaded(next);
    for (size_t at = 0; at < count;) {
      const size_t n = std::min<size_t>(count - at, 1 + at % 40000);
      ASSERT_TRUE(threaded.Take({samples.data() + at, n}));
      at += n;
    }
    ASSERT_TRUE(threaded.Finish());
    EXPECT_EQ(next.taken,
              std::vector<int16_t>(samples.begin(), samples.begin() + count));
    for (const std::thread::id id : next.threads) {
      EXPECT_NE(id, std::this_thread::get_id());
    }
  }
}

TEST(ThreadedSampleSinkTest, ARefusalOrAnExceptionOfTheNextSinkIsPassedBack) {
  const std::vector<int16_t> samples = Ramp(1'000'000);
  {
    RecordingSink next(3);
    ThreadedSampleSink threaded(next);
    bool refused = false;
    for (size_t at = 0; at < samples.size() && !refused; at += 1000) {
      refused = !threaded.Take({samples.data() + at, 1000});
    }
    EXPECT_FALSE(threaded.Finish());
    // Nothing goes to it after it refused.
    EXPECT_EQ(next.threads.size(), 3u);
    EXPECT_EQ(next.taken.size(), 2u * 16384);
  }
  {
    RecordingSink next(2, /*throws=*/true);
    ThreadedSampleSink threaded(next);
    for (size_t at = 0; at < samples.size(); at += 1000) {
      threaded.Take({samples.data() + at, 1000});
    }
    EXPECT_THROW(threaded.Finish(), std::bad_alloc);
  }
  {
    // Dropped unfinished, as when the render fails: the thread ends.
    RecordingSink next;
    ThreadedSampleSink threaded(next);
    ASSERT_TRUE(threaded.Take(samples));
  }
}

}  // namespace
}  // namespace cmf2inc

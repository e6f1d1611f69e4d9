#include "register_files/imf_file.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "common/number_text.h"
#include "register_files/little_endian.h"
#include "score/song_length.h"

namespace cmf2inc {
namespace {

constexpr int64_t kLongestDelay = 0xFFFF;
constexpr uint8_t kNoRegister = 0x00;  // a write that does nothing
constexpr uint8_t kTagSignature = 0x1A;
constexpr size_t kLongestTagText = 255;
constexpr char kProgramName[9] = "cmf2inc";  // 8 characters and a NUL

// The records, appended one by one; a wait sets the delay of the last.
class ImfRecords {
 public:
  void Add(uint8_t reg, uint8_t value) {
    AppendUint8(data_, reg);
    AppendUint8(data_, value);
    AppendUint16(data_, 0);
    ++count_;
  }

  // The next record comes at tick `at`, which the delays so far reach.
  void WaitUntil(int64_t at) {
    assert(at >= now_);
    int64_t gap = at - now_;
    if (gap == 0) return;
    if (count_ == 0) Add(kNoRegister, 0);  // the first write comes later
    for (;;) {
      const int64_t delay = std::min(gap, kLongestDelay);
      data_[data_.size() - 2] = static_cast<char>(delay & 0xFF);
      data_[data_.size() - 1] = static_cast<char>(delay >> 8);
      gap -= delay;
      if (gap == 0) break;
      Add(kNoRegister, 0);
    }
    now_ = at;
  }

  const std::string& data() const { return data_; }
  int64_t count() const { return count_; }

 private:
  std::string data_;
  int64_t count_ = 0;
  int64_t now_ = 0;  // the tick the delays so far reach
};

void AppendText(std::string& bytes, std::string_view text) {
  bytes += text.substr(0, kLongestTagText);
  bytes += '\0';
}

}  // namespace

Status WriteImfFile(const RegisterFileSong& song, int rate, ByteSink& out) {
  assert(rate > 0);
  ImfRecords records;
  for (const StepOfWrites& step : song.writes.Steps()) {
    records.WaitUntil(LogStepStart(step.step, rate, song.ticks_per_second));
    for (const RegisterWrite& write : step.writes) {
      records.Add(write.reg, write.value);
    }
  }
  records.WaitUntil(
      LogStepStart(song.writes.last_step(), rate, song.ticks_per_second));
  if (records.count() > kMostImfRecords) {
    return Status::Failure(
        kExitCannotCreate,
        "the song takes " + Grouped(records.count()) +
            " IMF records, more than the " + Grouped(kMostImfRecords) +
            " that an IMF file's 16-bit length holds; a DRO or VGM file "
            "holds them all");
  }
  std::string bytes;
  AppendUint16(bytes, static_cast<uint32_t>(records.data().size()));
  bytes += records.data();
  AppendUint8(bytes, kTagSignature);
  AppendText(bytes, song.title);
  AppendText(bytes, "");  // the composer
  AppendText(bytes, "Timer rate " + std::to_string(rate) + " Hz");
  bytes.append(kProgramName, sizeof kProgramName);
  return out.Write(bytes.data(), bytes.size());
}

}  // namespace cmf2inc

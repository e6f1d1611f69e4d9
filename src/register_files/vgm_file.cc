#include "register_files/vgm_file.h"

#include <cassert>
#include <cstdint>
#include <string>

#include "register_files/little_endian.h"
#include "score/song_length.h"

namespace cmf2inc {
namespace {

// Where the header keeps what this file sets; every other field is 0.
constexpr size_t kHeaderSize = 0x80;
constexpr size_t kEndOffsetField = 0x04;  // each offset from its own field
constexpr size_t kVersionField = 0x08;
constexpr uint32_t kVersion = 0x151;  // BCD
constexpr size_t kGd3OffsetField = 0x14;
constexpr size_t kSampleCountField = 0x18;
constexpr size_t kDataOffsetField = 0x34;
constexpr size_t kYm3812ClockField = 0x50;

constexpr uint8_t kWrite = 0x5A;
constexpr uint8_t kWait = 0x61;  // a 16-bit count of samples
constexpr uint8_t kWaitSixtieth = 0x62;
constexpr uint8_t kWaitFiftieth = 0x63;
constexpr uint8_t kShortWait = 0x70;  // + n: n + 1 samples
constexpr uint8_t kEnd = 0x66;
constexpr int64_t kLongestWait = 0xFFFF;
constexpr int64_t kLongestShortWait = 16;

constexpr uint32_t kGd3Version = 0x100;
constexpr int kGd3Texts = 11;  // the title is the first

void AppendOneWait(std::string& data, int64_t samples) {
  assert(samples > 0 && samples <= kLongestWait);
  if (samples == 735) {
    AppendUint8(data, kWaitSixtieth);
  } else if (samples == 882) {
    AppendUint8(data, kWaitFiftieth);
  } else if (samples <= kLongestShortWait) {
    AppendUint8(data, kShortWait + static_cast<uint32_t>(samples - 1));
  } else {
    AppendUint8(data, kWait);
    AppendUint16(data, static_cast<uint32_t>(samples));
  }
}

// A longer wait goes in equal parts, none of them short: some players skip
// a wait of a few samples as if it were none.
void AppendWait(std::string& data, int64_t samples) {
  if (samples <= 0) return;
  const int64_t parts = (samples + kLongestWait - 1) / kLongestWait;
  for (int64_t i = 0; i < parts; ++i) {
    AppendOneWait(data, samples / parts + (i < samples % parts ? 1 : 0));
  }
}

// UTF-16LE, ended by a NUL. The title is printable ASCII.
void AppendText(std::string& tag, std::string_view text) {
  for (const char c : text) AppendUint16(tag, static_cast<uint8_t>(c));
  AppendUint16(tag, 0);
}

std::string Gd3Tag(std::string_view title) {
  std::string texts;
  AppendText(texts, title);
  for (int i = 1; i < kGd3Texts; ++i) AppendText(texts, "");
  std::string tag = "Gd3 ";
  AppendUint32(tag, kGd3Version);
  AppendUint32(tag, static_cast<uint32_t>(texts.size()));
  return tag + texts;
}

}  // namespace

Status WriteVgmFile(const RegisterFileSong& song, ByteSink& out) {
  const int64_t samples = LogStepStart(song.writes.last_step(), kVgmSampleRate,
                                       song.ticks_per_second);
  if (samples > UINT32_MAX) {
    return Status::Failure(kExitCannotCreate,
                           "the song lasts longer than the 27 hours that a "
                           "VGM file's count of samples holds");
  }
  std::string bytes(kHeaderSize, '\0');
  bytes.replace(0, 4, "Vgm ");
  int64_t now = 0;
  for (const StepOfWrites& step : song.writes.Steps()) {
    const int64_t at =
        LogStepStart(step.step, kVgmSampleRate, song.ticks_per_second);
    AppendWait(bytes, at - now);
    now = at;
    for (const RegisterWrite& write : step.writes) {
      AppendUint8(bytes, kWrite);
      AppendUint8(bytes, write.reg);
      AppendUint8(bytes, write.value);
    }
  }
  AppendWait(bytes, samples - now);
  AppendUint8(bytes, kEnd);
  const size_t gd3_at = bytes.size();
  bytes += Gd3Tag(song.title);
  if (bytes.size() > UINT32_MAX) {
    return Status::Failure(kExitCannotCreate,
                           "the song's writes pass the 4 GiB that a VGM "
                           "file's offsets reach");
  }
  PutUint32(bytes, kEndOffsetField,
            static_cast<uint32_t>(bytes.size() - kEndOffsetField));
  PutUint32(bytes, kVersionField, kVersion);
  PutUint32(bytes, kGd3OffsetField,
            static_cast<uint32_t>(gd3_at - kGd3OffsetField));
  PutUint32(bytes, kSampleCountField, static_cast<uint32_t>(samples));
  PutUint32(bytes, kDataOffsetField,
            static_cast<uint32_t>(kHeaderSize - kDataOffsetField));
  PutUint32(bytes, kYm3812ClockField, kYm3812Clock);
  return out.Write(bytes.data(), bytes.size());
}

}  // namespace cmf2inc

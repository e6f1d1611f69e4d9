#include "tools/cmf_song_writer.h"

#include <cstdio>

namespace cmf2inc {
namespace {

void PutWord(std::vector<uint8_t>& out, size_t at, size_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

CmfSongWriter& CmfSongWriter::TicksPerSecond(uint16_t ticks) {
  ticks_per_second_ = ticks;
  return *this;
}

CmfSongWriter& CmfSongWriter::Instrument(
    const std::array<uint8_t, 11>& registers) {
  instruments_.push_back(registers);
  return *this;
}

CmfSongWriter& CmfSongWriter::Delta(uint64_t ticks) {
  AppendVariableLength(events_, ticks);
  return *this;
}

CmfSongWriter& CmfSongWriter::NoteOn(uint64_t delta, int channel, int note,
                                     int velocity) {
  Delta(delta);
  events_.insert(events_.end(),
                 {static_cast<uint8_t>(0x90 | channel),
                  static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
  return *this;
}

CmfSongWriter& CmfSongWriter::NoteOff(uint64_t delta, int channel, int note) {
  Delta(delta);
  events_.insert(events_.end(), {static_cast<uint8_t>(0x80 | channel),
                                 static_cast<uint8_t>(note), 0});
  return *this;
}

CmfSongWriter& CmfSongWriter::Program(uint64_t delta, int channel,
                                      int program) {
  Delta(delta);
  events_.insert(events_.end(), {static_cast<uint8_t>(0xC0 | channel),
                                 static_cast<uint8_t>(program)});
  return *this;
}

CmfSongWriter& CmfSongWriter::Controller(uint64_t delta, int channel,
                                         int number, int value) {
  Delta(delta);
  events_.insert(events_.end(),
                 {static_cast<uint8_t>(0xB0 | channel),
                  static_cast<uint8_t>(number), static_cast<uint8_t>(value)});
  return *this;
}

CmfSongWriter& CmfSongWriter::EndOfTrack(uint64_t delta) {
  Delta(delta);
  events_.insert(events_.end(), {0xFF, 0x2F, 0x00});
  return *this;
}

CmfSongWriter& CmfSongWriter::Raw(std::initializer_list<uint8_t> bytes) {
  events_.insert(events_.end(), bytes);
  return *this;
}

void CmfSongWriter::AppendVariableLength(std::vector<uint8_t>& out,
                                         uint64_t value) {
  uint8_t groups[10];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(groups[--count] | 0x80);
  out.push_back(groups[0]);
}

CmfSongWriter& CmfSongWriter::Title(const std::string& title) {
  title_ = title;
  return *this;
}

std::vector<uint8_t> CmfSongWriter::Bytes() const {
  std::vector<uint8_t> out(kHeaderSize, 0);
  const size_t music_offset = kHeaderSize + instruments_.size() * kRecordSize;
  out[0] = 'C';
  out[1] = 'T';
  out[2] = 'M';
  out[3] = 'F';
  PutWord(out, 4, 0x0101);  // version 1.1
  PutWord(out, 6, kHeaderSize);
  PutWord(out, 8, music_offset);
  PutWord(out, 10, 96);  // ticks per quarter note
  PutWord(out, 12, ticks_per_second_);
  PutWord(out, 36, instruments_.size());
  PutWord(out, 38, 120);  // basic tempo
  for (const auto& registers : instruments_) {
    out.insert(out.end(), registers.begin(), registers.end());
    out.insert(out.end(), kRecordSize - registers.size(), 0);
  }
  out.insert(out.end(), events_.begin(), events_.end());
  if (!title_.empty()) {
    PutWord(out, 14, out.size());
    out.insert(out.end(), title_.begin(), title_.end());
    out.push_back(0);
  }
  return out;
}

bool WriteFileBytes(const std::string& path,
                    const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace cmf2inc

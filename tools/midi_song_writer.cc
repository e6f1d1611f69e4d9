#include "tools/midi_song_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

void AppendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

void AppendText(std::vector<uint8_t>& out, const char* text) {
  for (; *text != '\0'; ++text) out.push_back(static_cast<uint8_t>(*text));
}

}  // namespace

MidiSongWriter& MidiSongWriter::Track() {
  tracks_.emplace_back();
  last_status_ = 0;
  return *this;
}

MidiSongWriter& MidiSongWriter::RunningStatus(bool on) {
  running_status_ = on;
  return *this;
}

void MidiSongWriter::ChannelEvent(uint32_t delta, uint8_t status,
                                  std::initializer_list<uint8_t> data) {
  assert(!tracks_.empty());
  CmfSongWriter::AppendVariableLength(events(), delta);
  if (!running_status_ || status != last_status_) events().push_back(status);
  last_status_ = status;
  events().insert(events().end(), data);
}

MidiSongWriter& MidiSongWriter::NoteOn(uint32_t delta, int channel, int note,
                                       int velocity) {
  ChannelEvent(delta, static_cast<uint8_t>(0x90 | channel),
               {static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
  return *this;
}

MidiSongWriter& MidiSongWriter::NoteOff(uint32_t delta, int channel, int note) {
  ChannelEvent(delta, static_cast<uint8_t>(0x80 | channel),
               {static_cast<uint8_t>(note), 64});
  return *this;
}

MidiSongWriter& MidiSongWriter::Program(uint32_t delta, int channel,
                                        int program) {
  ChannelEvent(delta, static_cast<uint8_t>(0xC0 | channel),
               {static_cast<uint8_t>(program)});
  return *this;
}

MidiSongWriter& MidiSongWriter::Controller(uint32_t delta, int channel,
                                           int number, int value) {
  ChannelEvent(delta, static_cast<uint8_t>(0xB0 | channel),
               {static_cast<uint8_t>(number), static_cast<uint8_t>(value)});
  return *this;
}

MidiSongWriter& MidiSongWriter::PitchBend(uint32_t delta, int channel,
                                          int value) {
  ChannelEvent(
      delta, static_cast<uint8_t>(0xE0 | channel),
      {static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
  return *this;
}

MidiSongWriter& MidiSongWriter::Tempo(uint32_t delta, uint32_t tempo) {
  CmfSongWriter::AppendVariableLength(events(), delta);
  events().insert(events().end(), {0xFF, 0x51, 0x03});
  AppendBigEndian(events(), tempo, 3);
  return *this;
}

MidiSongWriter& MidiSongWriter::Text(uint32_t delta) {
  CmfSongWriter::AppendVariableLength(events(), delta);
  events().insert(events().end(), {0xFF, 0x03, 0x04});
  AppendText(events(), "Song");
  return *this;
}

MidiSongWriter& MidiSongWriter::Meta(uint32_t delta, uint8_t type,
                                     const std::string& text) {
  CmfSongWriter::AppendVariableLength(events(), delta);
  events().insert(events().end(), {0xFF, type});
  CmfSongWriter::AppendVariableLength(events(), text.size());
  AppendText(events(), text.c_str());
  return *this;
}

MidiSongWriter& MidiSongWriter::SystemExclusive(uint32_t delta) {
  CmfSongWriter::AppendVariableLength(events(), delta);
  events().insert(events().end(), {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  return *this;
}

MidiSongWriter& MidiSongWriter::EndOfTrack(uint32_t delta) {
  CmfSongWriter::AppendVariableLength(events(), delta);
  events().insert(events().end(), {0xFF, 0x2F, 0x00});
  return *this;
}

MidiSongWriter& MidiSongWriter::Raw(std::initializer_list<uint8_t> bytes) {
  events().insert(events().end(), bytes);
  return *this;
}

std::vector<uint8_t> MidiSongWriter::Bytes() const {
  std::vector<uint8_t> out;
  AppendText(out, "MThd");
  AppendBigEndian(out, 6, 4);
  AppendBigEndian(out, static_cast<uint32_t>(format_), 2);
  AppendBigEndian(out, static_cast<uint32_t>(tracks_.size()), 2);
  AppendBigEndian(out, division_, 2);
  for (const std::vector<uint8_t>& track : tracks_) {
    AppendText(out, "MTrk");
    AppendBigEndian(out, static_cast<uint32_t>(track.size()), 4);
    out.insert(out.end(), track.begin(), track.end());
  }
  return out;
}

BankWriter::BankWriter() {
  for (int i = 0; i < 175; ++i) {
    Voice& voice = instruments_[i].first;
    for (size_t r = 0; r < voice.registers.size(); ++r) {
      voice.registers[r] = static_cast<uint8_t>(i + 16 * r);
    }
    voice.registers[4] = 0x40;  // key scale 1 of the modulator
    voice.registers[5] = static_cast<uint8_t>(i % 64);
    voice.registers[11] = 0x80;  // key scale 2 of the carrier
    voice.registers[12] = static_cast<uint8_t>((i + 1) % 64);
    instruments_[i].second.registers.fill(0xEE);
  }
}

std::vector<uint8_t> BankWriter::Lump() const {
  std::vector<uint8_t> out;
  AppendText(out, "#OPL_II#");
  for (const Instrument& instrument : instruments_) {
    AppendLittleEndian(out, instrument.flags, 2);
    out.push_back(instrument.fine_tune);
    out.push_back(instrument.fixed_note);
    for (const Voice* voice : {&instrument.first, &instrument.second}) {
      out.insert(out.end(), voice->registers.begin(), voice->registers.end());
      AppendLittleEndian(out, static_cast<uint16_t>(voice->base_note_offset),
                         2);
    }
  }
  for (int i = 0; i < 175; ++i) {
    std::vector<uint8_t> name(32, 0);
    name[0] = 'I';
    out.insert(out.end(), name.begin(), name.end());
  }
  return out;
}

std::vector<uint8_t> BankWriter::Wad(const std::vector<uint8_t>& lump,
                                     const char* kind) {
  const std::vector<uint8_t> other = {1, 2, 3, 4};
  std::vector<uint8_t> out;
  AppendText(out, kind);
  AppendLittleEndian(out, 3, 4);
  const uint32_t directory =
      static_cast<uint32_t>(12 + other.size() + lump.size() + other.size());
  AppendLittleEndian(out, directory, 4);
  const uint32_t first = 12;
  out.insert(out.end(), other.begin(), other.end());
  const uint32_t genmidi = static_cast<uint32_t>(out.size());
  out.insert(out.end(), lump.begin(), lump.end());
  const uint32_t last = static_cast<uint32_t>(out.size());
  out.insert(out.end(), other.begin(), other.end());
  const auto entry = [&out](uint32_t offset, uint32_t size, const char* name) {
    AppendLittleEndian(out, offset, 4);
    AppendLittleEndian(out, size, 4);
    std::array<uint8_t, 8> padded{};
    std::memcpy(padded.data(), name,
                std::min(std::strlen(name), padded.size()));
    out.insert(out.end(), padded.begin(), padded.end());
  };
  entry(first, 4, "PLAYPAL");
  entry(genmidi, static_cast<uint32_t>(lump.size()), "GENMIDI");
  entry(last, 4, "D_RUNNIN");
  return out;
}

}  // namespace cmf2inc

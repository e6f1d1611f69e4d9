#include "midi/midi_file.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <optional>
#include <string>

#include "common/number_text.h"
#include "common/title_text.h"

namespace cmf2inc {
namespace {

constexpr std::string_view kTrackSignature = "MTrk";
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kShortestHeader = 6;
constexpr int kLongestNumber = 4;  // bytes of a variable-length number
constexpr uint8_t kEndOfTrackType = 0x2F;
constexpr uint8_t kTempoType = 0x51;
constexpr uint8_t kNameType = 0x03;  // the sequence's or the track's
constexpr uint8_t kTextType = 0x01;
constexpr uint8_t kMarkerType = 0x06;

// A text or marker's loop mark: "loopStart" or "loopEnd", in any case.
MidiEvent::LoopMark LoopMarkOf(std::span<const uint8_t> text) {
  const auto reads = [text](std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(),
                      [](uint8_t c, char w) { return std::tolower(c) == w; });
  };
  if (reads("loopstart")) return MidiEvent::kLoopStartMark;
  if (reads("loopend")) return MidiEvent::kLoopEndMark;
  return MidiEvent::kNoMark;
}

Status Broken(std::string reason) {
  return Status::Failure(kExitNotConverted,
                         "not a valid MIDI file: " + std::move(reason));
}

uint32_t BigEndian(std::span<const uint8_t> bytes) {
  uint32_t value = 0;
  for (uint8_t byte : bytes) value = value << 8 | byte;
  return value;
}

}  // namespace

bool MidiTrackReader::Next(MidiEvent& event, Status& status) {
  if (ended_ || at_ >= end_) {
    ended_ = true;
    return false;
  }
  uint32_t delta = 0;
  status = ReadNumber(delta);
  if (status.ok()) {
    tick_ += delta;
    event = MidiEvent();
    event.tick = tick_;
    event.track = track_;
    status = ReadEvent(event);
  }
  ended_ = !status.ok() || event.kind == MidiEvent::kEndOfTrack;
  return !ended_;
}

Status MidiTrackReader::CutShort() const {
  return Broken("track " + std::to_string(track_ + 1) +
                " ends inside an event");
}

Status MidiTrackReader::At(size_t offset, const std::string& what) const {
  return Broken(what + " at offset " + std::to_string(offset) + " (track " +
                std::to_string(track_ + 1) + ")");
}

std::optional<uint8_t> MidiTrackReader::Byte() {
  if (at_ >= end_) return std::nullopt;
  return file_[at_++];
}

Status MidiTrackReader::ReadNumber(uint32_t& value) {
  const size_t offset = at_;
  value = 0;
  for (int i = 0; i < kLongestNumber; ++i) {
    const std::optional<uint8_t> byte = Byte();
    if (!byte) return CutShort();
    value = value << 7 | (*byte & 0x7F);
    if ((*byte & 0x80) == 0) return Status();
  }
  return At(offset, "a variable-length number of more than " +
                        std::to_string(kLongestNumber) + " bytes");
}

std::optional<uint8_t> MidiTrackReader::DataByte(Status& status) {
  const size_t offset = at_;
  const std::optional<uint8_t> byte = Byte();
  if (!byte) {
    status = CutShort();
  } else if (*byte >= 0x80) {
    status = At(offset, "status byte 0x" + HexDigits(*byte) +
                            " where a data byte belongs");
    return std::nullopt;
  }
  return byte;
}

Status MidiTrackReader::Skip(uint32_t count) {
  if (count > end_ - at_) return CutShort();
  at_ += count;
  return Status();
}

Status MidiTrackReader::ReadEvent(MidiEvent& event) {
  const size_t offset = at_;
  const std::optional<uint8_t> first = Byte();
  if (!first) return CutShort();
  uint8_t status = *first;
  if (status < 0x80) {
    if (running_status_ == 0) {
      return At(offset,
                "data byte 0x" + HexDigits(status) + " before any status byte");
    }
    status = running_status_;
    --at_;
  } else if (status < 0xF0) {
    running_status_ = status;
  }
  if (status < 0xF0) return ReadChannelEvent(status, event);
  if (status == 0xF0 || status == 0xF7) {
    event.kind = MidiEvent::kSystemExclusive;
    uint32_t length = 0;
    if (Status read = ReadNumber(length); !read.ok()) return read;
    return Skip(length);
  }
  if (status == 0xFF) return ReadMetaEvent(event);
  return At(offset, "status 0x" + HexDigits(status) +
                        ", which a MIDI file does not hold,");
}

Status MidiTrackReader::ReadChannelEvent(uint8_t status, MidiEvent& event) {
  event.channel = status & 0x0F;
  const int kind = status >> 4;
  Status read;
  const std::optional<uint8_t> first = DataByte(read);
  if (!first) return read;
  event.key = *first;
  if (kind == 0xC || kind == 0xD) {
    event.kind =
        kind == 0xC ? MidiEvent::kProgram : MidiEvent::kChannelPressure;
    return Status();
  }
  const std::optional<uint8_t> second = DataByte(read);
  if (!second) return read;
  event.value = *second;
  switch (kind) {
    case 0x8: event.kind = MidiEvent::kNoteOff; break;
    case 0x9:
      event.kind = event.value == 0 ? MidiEvent::kNoteOff : MidiEvent::kNoteOn;
      break;
    case 0xA: event.kind = MidiEvent::kKeyPressure; break;
    case 0xB: event.kind = MidiEvent::kController; break;
    default:
      assert(kind == 0xE);
      event.kind = MidiEvent::kPitchBend;
      event.bend = static_cast<uint16_t>(event.value << 7 | event.key);
      break;
  }
  return Status();
}

Status MidiTrackReader::ReadMetaEvent(MidiEvent& event) {
  const std::optional<uint8_t> type = Byte();
  if (!type) return CutShort();
  uint32_t length = 0;
  if (Status read = ReadNumber(length); !read.ok()) return read;
  if (length > end_ - at_) return CutShort();
  const std::span<const uint8_t> data = file_.subspan(at_, length);
  at_ += length;
  if (*type == kEndOfTrackType) {
    event.kind = MidiEvent::kEndOfTrack;
  } else if (*type == kTempoType && data.size() >= 3) {
    event.kind = MidiEvent::kTempo;
    event.tempo = BigEndian(data.first(3));
  } else {
    event.kind = MidiEvent::kOtherMeta;
    if (*type == kNameType && !name_) name_ = TitleText(data);
    if (*type == kTextType || *type == kMarkerType) {
      event.mark = LoopMarkOf(data);
    }
  }
  return Status();
}

namespace {

Status ReadHeader(std::span<const uint8_t> bytes, MidiFile& file,
                  int& track_count, size_t& after) {
  if (bytes.size() < kChunkHeaderSize + kShortestHeader) {
    return Broken("the file ends inside its header");
  }
  const uint32_t length = BigEndian(bytes.subspan(4, 4));
  if (length < kShortestHeader || length > bytes.size() - kChunkHeaderSize) {
    return Broken("a header chunk of " + std::to_string(length) + " bytes");
  }
  const std::span<const uint8_t> header = bytes.subspan(kChunkHeaderSize);
  file.format = static_cast<int>(BigEndian(header.subspan(0, 2)));
  track_count = static_cast<int>(BigEndian(header.subspan(2, 2)));
  const uint32_t division = BigEndian(header.subspan(4, 2));
  if (file.format == 2) {
    return Status::Failure(
        kExitNotConverted,
        "a MIDI file of format 2 (independent patterns), which is not "
        "converted: only formats 0 and 1 are");
  }
  if (file.format > 2) {
    return Broken("unknown format " + std::to_string(file.format));
  }
  if (division & 0x8000) {
    return Status::Failure(
        kExitNotConverted,
        "a MIDI file timed in SMPTE frames, which is not converted: only a "
        "division in ticks per quarter note is");
  }
  if (division == 0) return Broken("a division of 0 ticks per quarter note");
  file.ticks_per_quarter = static_cast<int>(division);
  after = kChunkHeaderSize + length;
  return Status();
}

}  // namespace

Status ReadMidiFile(std::span<const uint8_t> bytes, MidiFile& file) {
  file = MidiFile();
  file.bytes = bytes;
  if (bytes.size() < kMidiSignature.size() ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()),
                       kMidiSignature.size()) != kMidiSignature) {
    return Broken("it does not begin with \"MThd\"");
  }
  int track_count = 0;
  size_t at = 0;
  if (Status read = ReadHeader(bytes, file, track_count, at); !read.ok()) {
    return read;
  }
  // Chunks of other kinds are passed over, as the format asks.
  int track = 0;
  while (track < track_count && bytes.size() - at >= kChunkHeaderSize) {
    const std::string_view type(
        reinterpret_cast<const char*>(bytes.data() + at), 4);
    const uint32_t length = BigEndian(bytes.subspan(at + 4, 4));
    const size_t start = at + kChunkHeaderSize;
    if (length > bytes.size() - start) {
      return Broken("the file ends inside track " + std::to_string(track + 1));
    }
    if (type == kTrackSignature) {
      const MidiTrack chunk = {start, start + length};
      MidiTrackReader reader(bytes, chunk, track);
      MidiEvent event;
      Status read;
      while (reader.Next(event, read)) {
      }
      if (!read.ok()) return read;
      file.tracks.push_back(chunk);
      file.end_tick = std::max(file.end_tick, reader.end_tick());
      if (track == 0 && reader.name()) file.title = *reader.name();
      ++track;
    }
    at = start + length;
  }
  if (track < track_count) {
    return Broken("the header announces " +
                  Plural(track_count, "track", "tracks") + ", the file holds " +
                  std::to_string(track));
  }
  return Status();
}

}  // namespace cmf2inc

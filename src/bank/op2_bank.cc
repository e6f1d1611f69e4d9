#include "bank/op2_bank.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cmf2inc {
namespace {

constexpr int kMelodic = 128;
constexpr int kInstruments = kMelodic + kOp2HighestDrum - kOp2LowestDrum + 1;
constexpr size_t kInstrumentSize = 36;
constexpr size_t kVoiceSize = 16;
constexpr size_t kFirstVoice = 4;  // after the flags, fine tune, fixed note
constexpr size_t kNameSize = 32;
constexpr size_t kLumpSize =
    kOp2Signature.size() + kInstruments * kInstrumentSize;
constexpr size_t kNamesSize = kInstruments * kNameSize;
constexpr size_t kWadHeaderSize = 12;
constexpr size_t kWadEntrySize = 16;
constexpr std::string_view kLumpName = "GENMIDI";
constexpr uint16_t kFixedPitchFlag = 0x0001;
constexpr uint16_t kTwoVoicesFlag = 0x0004;

// A voice of the lump in the record order of a CMF instrument.
InstrumentRegisters RecordOf(const uint8_t* voice) {
  const auto level = [](uint8_t key_scale, uint8_t output) {
    return static_cast<uint8_t>((key_scale & 0xC0) | (output & 0x3F));
  };
  return {voice[0],
          voice[7],
          level(voice[4], voice[5]),
          level(voice[11], voice[12]),
          voice[1],
          voice[8],
          voice[2],
          voice[9],
          voice[3],
          voice[10],
          voice[6]};
}

BankInstrument InstrumentOf(const uint8_t* at, bool drum) {
  BankInstrument instrument;
  const uint16_t flags = LittleEndian16(at);
  // A drum always plays its fixed note.
  instrument.fixed_pitch = drum || (flags & kFixedPitchFlag) != 0;
  instrument.fixed_note = at[3];
  if ((flags & kTwoVoicesFlag) != 0) instrument.voices = BankVoices::kTwoVoices;
  const uint8_t* voice = at + kFirstVoice;
  SetRegisters(instrument, RecordOf(voice));
  instrument.note_offset =
      static_cast<int16_t>(LittleEndian16(voice + kVoiceSize - 2));
  return instrument;
}

// `size`: the lump's size as its WAD directory gives it; none for a lump
// alone in its file.
Status ReadLump(BankFile& file, int64_t offset, std::optional<uint32_t> size,
                Bank& bank) {
  if (size && *size < kLumpSize) {
    return NotABank("its GENMIDI lump holds " + std::to_string(*size) +
                    " bytes, fewer than the " + std::to_string(kLumpSize) +
                    " of 175 instruments");
  }
  std::vector<uint8_t> lump;
  if (Status read = file.Read(offset, kLumpSize, "its GENMIDI lump", lump);
      !read.ok()) {
    return read;
  }
  if (!BeginsWith(lump, kOp2Signature)) {
    return NotABank("its GENMIDI lump does not begin with \"#OPL_II#\"");
  }
  // The names follow where the lump holds them; a lump alone in its file
  // has them where the file is long enough.
  std::vector<uint8_t> names;
  if (!size) {
    if (Status read = file.ReadUpTo(offset + kLumpSize, kNamesSize, names);
        !read.ok()) {
      return read;
    }
    if (names.size() < kNamesSize) names.clear();
  } else if (*size >= kLumpSize + kNamesSize) {
    if (Status read = file.Read(offset + kLumpSize, kNamesSize,
                                "its GENMIDI lump's names", names);
        !read.ok()) {
      return read;
    }
  }
  bank.melodic.assign(kMelodic, std::nullopt);
  for (int i = 0; i < kInstruments; ++i) {
    const bool drum = i >= kMelodic;
    BankInstrument instrument = InstrumentOf(
        lump.data() + kOp2Signature.size() + i * kInstrumentSize, drum);
    if (!names.empty()) {
      instrument.name = FieldText(names.data() + i * kNameSize, kNameSize);
    }
    if (drum) {
      bank.percussion[kOp2LowestDrum + i - kMelodic] = std::move(instrument);
    } else {
      bank.melodic[i] = std::move(instrument);
    }
  }
  return Status();
}

}  // namespace

Status ReadOp2Bank(BankFile& file, Bank& bank) {
  bank.format = BankFormat::kGenMidiLump;
  return ReadLump(file, 0, std::nullopt, bank);
}

// The directory is read in pieces, so that a count the file cannot hold
// fails on its end instead of on memory.
Status ReadWadBank(BankFile& file, Bank& bank) {
  bank.format = BankFormat::kWad;
  std::vector<uint8_t> header;
  if (Status read = file.Read(0, kWadHeaderSize, "its WAD header", header);
      !read.ok()) {
    return read;
  }
  constexpr uint32_t kEntriesARead = 4096;
  const uint32_t count = LittleEndian32(header.data() + 4);
  const int64_t directory = LittleEndian32(header.data() + 8);
  std::optional<std::pair<uint32_t, uint32_t>> found;  // offset, size
  std::vector<uint8_t> entries;
  for (uint32_t first = 0; first < count; first += kEntriesARead) {
    const uint32_t n = std::min(kEntriesARead, count - first);
    if (Status read =
            file.Read(directory + int64_t{first} * kWadEntrySize,
                      size_t{n} * kWadEntrySize, "its WAD directory", entries);
        !read.ok()) {
      return read;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* entry = entries.data() + size_t{i} * kWadEntrySize;
      if (FieldText(entry + 8, 8) == kLumpName) {
        found.emplace(LittleEndian32(entry), LittleEndian32(entry + 4));
      }
    }
  }
  if (!found) return NotABank("a WAD file without a GENMIDI lump");
  return ReadLump(file, found->first, found->second, bank);
}

}  // namespace cmf2inc

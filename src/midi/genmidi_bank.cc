#include "midi/genmidi_bank.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cmf2inc {
namespace {

constexpr size_t kInstrumentSize = 36;
constexpr size_t kVoiceSize = 16;
constexpr size_t kFirstVoice = 4;  // after the flags, fine tune, fixed note
constexpr size_t kLumpSize =
    kGenMidiSignature.size() + kBankInstruments * kInstrumentSize;
constexpr size_t kWadHeaderSize = 12;
constexpr size_t kWadEntrySize = 16;
constexpr std::string_view kLumpName = "GENMIDI";
constexpr uint16_t kFixedPitchFlag = 0x0001;
constexpr uint16_t kTwoVoicesFlag = 0x0004;

Status NotABank(std::string reason) {
  return Status::Failure(kExitNotConverted, "not a bank: " + reason);
}

// Reads `count` bytes at `offset`; `whole` is false when the file ends
// first.
Status ReadExactly(InputSource& source, int64_t offset, size_t count,
                   std::vector<uint8_t>& bytes, bool& whole) {
  bytes.assign(count, 0);
  size_t done = 0;
  while (done < count) {
    const InputSource::ReadResult read = source.ReadAt(
        offset + static_cast<int64_t>(done), bytes.data() + done, count - done);
    if (!read.status.ok()) return read.status;
    if (read.count == 0) break;
    done += read.count;
  }
  whole = done == count;
  return Status();
}

uint32_t LittleEndian(const uint8_t* bytes, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

bool BeginsWith(const std::vector<uint8_t>& bytes, std::string_view text) {
  return bytes.size() >= text.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()),
                          text.size()) == text;
}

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

void ReadInstruments(const std::vector<uint8_t>& lump, GenMidiBank& bank) {
  for (int i = 0; i < kBankInstruments; ++i) {
    const uint8_t* at =
        lump.data() + kGenMidiSignature.size() + i * kInstrumentSize;
    BankInstrument& instrument = bank.instruments[i];
    const uint16_t flags = static_cast<uint16_t>(LittleEndian(at, 2));
    instrument.fixed_pitch = (flags & kFixedPitchFlag) != 0;
    instrument.two_voices = (flags & kTwoVoicesFlag) != 0;
    instrument.fixed_note = at[3];
    const uint8_t* voice = at + kFirstVoice;
    instrument.registers = RecordOf(voice);
    instrument.base_note_offset =
        static_cast<int16_t>(LittleEndian(voice + kVoiceSize - 2, 2));
  }
}

Status ReadLump(InputSource& source, int64_t offset, size_t size,
                GenMidiBank& bank) {
  if (size < kLumpSize) {
    return NotABank("its GENMIDI lump holds " + std::to_string(size) +
                    " bytes, fewer than the " + std::to_string(kLumpSize) +
                    " of 175 instruments");
  }
  std::vector<uint8_t> lump;
  bool whole = false;
  if (Status read = ReadExactly(source, offset, kLumpSize, lump, whole);
      !read.ok()) {
    return read;
  }
  if (!whole) return NotABank("the file ends inside its GENMIDI lump");
  if (!BeginsWith(lump, kGenMidiSignature)) {
    return NotABank("its GENMIDI lump does not begin with \"#OPL_II#\"");
  }
  ReadInstruments(lump, bank);
  return Status();
}

// The last lump named GENMIDI wins, as later lumps replace earlier ones.
// The directory is read in pieces, so that a count the file cannot hold
// fails on its end instead of on memory.
Status ReadWad(InputSource& source, const std::vector<uint8_t>& header,
               GenMidiBank& bank) {
  constexpr uint32_t kEntriesARead = 4096;
  const uint32_t count = LittleEndian(header.data() + 4, 4);
  const int64_t directory = LittleEndian(header.data() + 8, 4);
  std::optional<std::pair<uint32_t, uint32_t>> found;  // offset, size
  std::vector<uint8_t> entries;
  for (uint32_t first = 0; first < count; first += kEntriesARead) {
    const uint32_t n = std::min(kEntriesARead, count - first);
    bool whole = false;
    if (Status read =
            ReadExactly(source, directory + int64_t{first} * kWadEntrySize,
                        size_t{n} * kWadEntrySize, entries, whole);
        !read.ok()) {
      return read;
    }
    if (!whole) return NotABank("the file ends inside its WAD directory");
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* entry = entries.data() + size_t{i} * kWadEntrySize;
      std::string_view name(reinterpret_cast<const char*>(entry + 8), 8);
      name = name.substr(0, name.find('\0'));
      if (name == kLumpName) {
        found.emplace(LittleEndian(entry, 4), LittleEndian(entry + 4, 4));
      }
    }
  }
  if (!found) return NotABank("a WAD file without a GENMIDI lump");
  return ReadLump(source, found->first, found->second, bank);
}

}  // namespace

Status ReadGenMidiBank(InputSource& source, GenMidiBank& bank) {
  std::vector<uint8_t> header;
  bool whole = false;
  if (Status read = ReadExactly(source, 0, kWadHeaderSize, header, whole);
      !read.ok()) {
    return read;
  }
  if (BeginsWith(header, kIwadSignature) ||
      BeginsWith(header, kPwadSignature)) {
    if (!whole) return NotABank("the file ends inside its WAD header");
    return ReadWad(source, header, bank);
  }
  if (BeginsWith(header, kGenMidiSignature)) {
    return ReadLump(source, 0, kLumpSize, bank);
  }
  return NotABank(
      "it begins with neither \"#OPL_II#\" (a GENMIDI lump) nor \"IWAD\" or "
      "\"PWAD\" (a WAD file)");
}

}  // namespace cmf2inc

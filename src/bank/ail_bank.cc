#include "bank/ail_bank.h"

#include <string>
#include <vector>

namespace cmf2inc {
namespace {

constexpr size_t kEntrySize = 6;
constexpr uint8_t kEnd = 0xFF;
constexpr int kDrumBank = 127;
constexpr int kPatches = 128;
constexpr uint16_t kTwoOperatorSize = 14;
constexpr uint16_t kFourOperatorSize = 25;
constexpr size_t kEntriesARead = 1024;

struct Entry {
  int patch = 0;
  int bank = 0;
  int64_t offset = 0;
};

// The index, read in pieces until its end mark; fails when the file ends
// first or an entry names a patch past 127.
Status ReadIndex(BankFile& file, std::vector<Entry>& index) {
  index.clear();
  std::vector<uint8_t> bytes;
  for (int64_t at = 0;; at += kEntriesARead * kEntrySize) {
    if (Status read = file.ReadUpTo(at, kEntriesARead * kEntrySize, bytes);
        !read.ok()) {
      return read;
    }
    for (size_t i = 0; i + 2 <= bytes.size(); i += kEntrySize) {
      const uint8_t* entry = bytes.data() + i;
      if (entry[0] == kEnd && entry[1] == kEnd) return Status();
      if (i + kEntrySize > bytes.size()) break;
      if (entry[0] >= kPatches) {
        return NotABank("its timbre index names patch " +
                        std::to_string(entry[0]) + ", past 127");
      }
      index.push_back({entry[0], entry[1], LittleEndian32(entry + 2)});
    }
    if (bytes.size() < kEntriesARead * kEntrySize) {
      return NotABank("the file ends inside its timbre index");
    }
  }
}

// Timbre bytes after the size: transposition (a drum's: its key), the
// modulator's 20h, 40h, 60h, 80h, E0h, the voice's C0h (bit 7: the second
// pair's connection), the carrier's five; a second pair follows in a
// timbre of four operators.
Status ReadTimbre(BankFile& file, const Entry& entry, BankInstrument& timbre) {
  std::vector<uint8_t> bytes;
  const std::string what = "the timbre of bank " + std::to_string(entry.bank) +
                           " patch " + std::to_string(entry.patch) +
                           " that its index points to";
  if (Status read = file.Read(entry.offset, 2, what, bytes); !read.ok()) {
    return read;
  }
  const uint16_t size = LittleEndian16(bytes.data());
  if (size != kTwoOperatorSize && size != kFourOperatorSize) {
    return NotABank(what + " is of " + std::to_string(size) +
                    " bytes, neither 14 (two operators) nor 25 (four)");
  }
  if (Status read = file.Read(entry.offset, size, what, bytes); !read.ok()) {
    return read;
  }
  const uint8_t* m = bytes.data() + 3;
  const uint8_t* c = m + 6;
  timbre = BankInstrument();
  SetRegisters(timbre, {m[0], c[0], m[1], c[1], m[2], c[2], m[3], c[3], m[4],
                        c[4], static_cast<uint8_t>(m[5] & 0x0F)});
  if (size == kFourOperatorSize) timbre.voices = BankVoices::kFourOperators;
  if (entry.bank == kDrumBank) {
    timbre.fixed_pitch = true;
    timbre.fixed_note = bytes[2];
  } else {
    timbre.note_offset = static_cast<int8_t>(bytes[2]);
  }
  return Status();
}

}  // namespace

Status IsAilLibrary(BankFile& file, bool& is) {
  is = false;
  std::vector<uint8_t> bytes;
  if (Status read = file.ReadUpTo(0, kEntrySize, bytes); !read.ok()) {
    return read;
  }
  if (bytes.size() < kEntrySize || bytes[0] >= kPatches) return Status();
  if (Status read = file.ReadUpTo(LittleEndian32(bytes.data() + 2), 2, bytes);
      !read.ok()) {
    return read;
  }
  if (bytes.size() < 2) return Status();
  const uint16_t size = LittleEndian16(bytes.data());
  is = size == kTwoOperatorSize || size == kFourOperatorSize;
  return Status();
}

Status ReadAilLibrary(BankFile& file, int number, Bank& bank) {
  bank.format = BankFormat::kAilLibrary;
  std::vector<Entry> index;
  if (Status read = ReadIndex(file, index); !read.ok()) return read;
  bank.melodic.assign(kPatches, std::nullopt);
  bool found = false;
  // Every timbre is read, so a library cut short is refused whichever bank
  // is asked for.
  for (const Entry& entry : index) {
    BankInstrument timbre;
    if (Status read = ReadTimbre(file, entry, timbre); !read.ok()) return read;
    if (entry.bank == number) {
      found = true;
      bank.melodic[entry.patch] = std::move(timbre);
    } else if (entry.bank == kDrumBank) {
      bank.percussion[entry.patch] = std::move(timbre);
    }
  }
  if (!found) {
    return NotABank("its timbre index has no timbre of bank " +
                    std::to_string(number));
  }
  bank.part = "bank " + std::to_string(number) +
              (bank.HasPercussion() ? ", drums of bank 127" : ", no drums");
  return Status();
}

}  // namespace cmf2inc

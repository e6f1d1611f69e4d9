#include "bank/bank.h"

#include <algorithm>
#include <cassert>

namespace cmf2inc {
namespace {

constexpr size_t kModulatorWave = 8;
constexpr size_t kCarrierWave = 9;

}  // namespace

std::string_view BankFormatName(BankFormat format) {
  switch (format) {
    case BankFormat::kGenMidiLump: return "GENMIDI lump";
    case BankFormat::kWad: return "WAD, GENMIDI lump";
    case BankFormat::kWopl: return "WOPL";
    case BankFormat::kAdLibBnk: return "AdLib BNK";
    case BankFormat::kHmiBnk: return "HMI BNK";
    case BankFormat::kIbk: return "IBK";
    case BankFormat::kTmb: return "TMB";
    case BankFormat::kAilLibrary: return "AIL global timbre library";
    case BankFormat::kSbBank: return "SB bank of SBI records";
    case BankFormat::kO3Bank: return "O3 bank of SBI records";
    case BankFormat::kSbi: return "SBI";
    case BankFormat::kAdLibIns: return "AdLib INS";
  }
  return "";
}

std::string BankDescription(const std::string& file, const Bank& bank) {
  std::string text = file + " (" + std::string(BankFormatName(bank.format));
  if (!bank.part.empty()) text += ", " + bank.part;
  return text + ")";
}

bool Bank::HasPercussion() const {
  return std::any_of(percussion.begin(), percussion.end(),
                     [](const auto& drum) { return drum.has_value(); });
}

const BankInstrument* Bank::Melodic(int program) const {
  if (program < 0 || static_cast<size_t>(program) >= melodic.size()) {
    return nullptr;
  }
  return melodic[program] ? &*melodic[program] : nullptr;
}

const BankInstrument* Bank::Drum(int key) const {
  assert(key >= 0 && key < kDrumKeys);
  return percussion[key] ? &*percussion[key] : nullptr;
}

uint8_t Opl2Waveform(uint8_t waveform) {
  static constexpr uint8_t kNearest[8] = {0, 1, 2, 3, 1, 0, 0, 3};
  return kNearest[waveform & 7];
}

void SetRegisters(BankInstrument& instrument,
                  const InstrumentRegisters& registers) {
  instrument.registers = registers;
  for (size_t wave : {kModulatorWave, kCarrierWave}) {
    // Only a byte of 4 to 7 is an OPL3 waveform: the OPL2 reads two bits,
    // and a bank made for it may leave anything in the others.
    uint8_t& byte = instrument.registers[wave];
    if (byte >= 4 && byte <= 7) {
      instrument.opl3_waveform = true;
      byte = Opl2Waveform(byte);
    }
  }
}

std::optional<BankInstrument> RecordInstrument(const uint8_t* record) {
  InstrumentRegisters registers;
  std::copy_n(record, registers.size(), registers.begin());
  if (std::all_of(registers.begin(), registers.end(),
                  [](uint8_t byte) { return byte == 0; })) {
    return std::nullopt;
  }
  BankInstrument instrument;
  SetRegisters(instrument, registers);
  return instrument;
}

std::string FieldText(const uint8_t* field, size_t size) {
  std::string text(reinterpret_cast<const char*>(field), size);
  text.resize(std::min(text.find('\0'), text.size()));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace cmf2inc

#include "tools/bank_writer.h"

#include <cstring>

namespace cmf2inc {
namespace {

using Bytes = std::vector<uint8_t>;

void Append16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Append32(Bytes& out, uint32_t value) {
  Append16(out, static_cast<uint16_t>(value));
  Append16(out, static_cast<uint16_t>(value >> 16));
}

void AppendBig16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void AppendText(Bytes& out, const std::string& text, size_t field) {
  for (size_t i = 0; i < field; ++i) {
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
}

void AppendRegisters(Bytes& out, const BankFileWriter::Registers& registers) {
  out.insert(out.end(), registers.begin(), registers.end());
}

// The bytes before the waveforms moved by `by`.
BankFileWriter::Registers Moved(BankFileWriter::Registers registers, int by) {
  for (int i = 0; i < 8; ++i) {
    registers[i] = static_cast<uint8_t>(registers[i] + by);
  }
  return registers;
}

// AdLib's parameters of one operator (0: modulator, 1: carrier).
std::array<int, 13> Parameters(const BankFileWriter::Registers& r, int op) {
  const uint8_t character = r[op];
  const uint8_t level = r[2 + op];
  const uint8_t attack = r[4 + op];
  const uint8_t sustain = r[6 + op];
  return {level >> 6,     character & 15,       (r[10] >> 1) & 7,
          attack >> 4,    sustain >> 4,         (character >> 5) & 1,
          attack & 15,    sustain & 15,         level & 63,
          character >> 7, (character >> 6) & 1, (character >> 4) & 1,
          (r[10] & 1) ^ 1};
}

}  // namespace

BankFileWriter::BankFileWriter() {
  for (int n = 0; n < 256; ++n) {
    Instrument& instrument = n < 128 ? melodic_[n] : drums_[n - 128];
    for (int r = 0; r < 11; ++r) {
      instrument.registers[r] = static_cast<uint8_t>(n * 7 + r * 31 + 1);
    }
    instrument.registers[8] = static_cast<uint8_t>(n % 4);
    instrument.registers[9] = static_cast<uint8_t>((n / 4) % 4);
    instrument.registers[10] = static_cast<uint8_t>(n % 16);
    instrument.note_offset = static_cast<int8_t>(n % 5 - 2);
    instrument.key = static_cast<uint8_t>(30 + n % 40);
    instrument.name = std::to_string(n % 128);
    instrument.name.insert(instrument.name.begin(), n < 128 ? 'M' : 'D');
  }
}

std::vector<uint8_t> BankFileWriter::Wopl(int melodic_banks,
                                          int percussion_banks,
                                          int version) const {
  Bytes out;
  AppendText(out, "WOPL3-BANK", 11);
  Append16(out, static_cast<uint16_t>(version));
  AppendBig16(out, static_cast<uint16_t>(melodic_banks));
  AppendBig16(out, static_cast<uint16_t>(percussion_banks));
  out.push_back(0);
  out.push_back(0);
  if (version >= 2) {
    for (int b = 0; b < melodic_banks + percussion_banks; ++b) {
      AppendText(out, "bank " + std::to_string(b), 34);
    }
  }
  const auto entry = [&](const Instrument& instrument, int bank) {
    AppendText(out, instrument.name, 32);
    AppendBig16(out, static_cast<uint16_t>(instrument.note_offset));
    AppendBig16(out, 0);
    out.push_back(0);
    out.push_back(0);
    out.push_back(instrument.key);
    out.push_back(static_cast<uint8_t>((instrument.four_operators ? 1 : 0) |
                                       (instrument.empty ? 4 : 0)));
    const Registers r = Moved(instrument.registers, bank);
    out.push_back(r[10]);
    out.push_back(0xEE);
    // Carrier first, then the modulator, then the second pair.
    for (int op : {1, 0}) {
      for (int at : {0, 2, 4, 6, 8}) out.push_back(r[at + op]);
    }
    for (int i = 0; i < 10; ++i) out.push_back(0xEE);
    if (version >= 3) Append32(out, 0);
  };
  for (int b = 0; b < melodic_banks; ++b) {
    for (const Instrument& instrument : melodic_) entry(instrument, b);
  }
  for (int b = 0; b < percussion_banks; ++b) {
    for (const Instrument& instrument : drums_) entry(instrument, b);
  }
  return out;
}

std::vector<uint8_t> BankFileWriter::Bnk(bool hmi) const {
  Bytes out;
  out.push_back(hmi ? 0 : 1);
  out.push_back(0);
  AppendText(out, "ADLIB-", 6);
  Append16(out, 128);
  Append16(out, 128);
  Append32(out, 28);
  Append32(out, 28 + 128 * 12);
  Append32(out, 0);
  Append32(out, 0);
  for (int i = 0; i < 128; ++i) {
    Append16(out, static_cast<uint16_t>(127 - i));
    out.push_back(melodic_[i].empty && !hmi ? 0 : 1);
    AppendText(out, melodic_[i].name, 9);
  }
  for (int i = 127; i >= 0; --i) {
    const Registers& r = melodic_[i].registers;
    out.push_back(0);
    out.push_back(0);
    for (int op : {0, 1}) {
      std::array<int, 13> p = Parameters(r, op);
      if (hmi) p[12] ^= 1;
      for (int value : p) out.push_back(static_cast<uint8_t>(value));
    }
    out.push_back(r[8]);
    out.push_back(r[9]);
  }
  return out;
}

std::vector<uint8_t> BankFileWriter::Ibk() const {
  Bytes out;
  AppendText(out, "IBK\x1A", 4);
  for (const Instrument& instrument : melodic_) {
    if (instrument.empty) {
      out.resize(out.size() + 16, 0);
      continue;
    }
    AppendRegisters(out, instrument.registers);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(instrument.note_offset));
    out.insert(out.end(), {0, 0, 0});
  }
  for (const Instrument& instrument : melodic_) {
    AppendText(out, instrument.name, 9);
  }
  return out;
}

std::vector<uint8_t> BankFileWriter::Tmb() const {
  Bytes out;
  for (const auto* set : {&melodic_, &drums_}) {
    for (const Instrument& instrument : *set) {
      if (instrument.empty) {
        out.resize(out.size() + 13, 0);
        continue;
      }
      AppendRegisters(out, instrument.registers);
      out.push_back(set == &drums_
                        ? instrument.key
                        : static_cast<uint8_t>(instrument.note_offset));
      out.push_back(0);
    }
  }
  return out;
}

std::vector<uint8_t> BankFileWriter::Ail() const {
  struct Timbre {
    int patch, bank;
    const Instrument* instrument;
  };
  std::vector<Timbre> timbres;
  for (int i = 0; i < 128; ++i) {
    if (!melodic_[i].empty) timbres.push_back({i, 0, &melodic_[i]});
    if (!drums_[i].empty) timbres.push_back({i, 127, &drums_[i]});
  }
  timbres.push_back({0, 1, &melodic_[0]});
  Bytes out;
  uint32_t at = static_cast<uint32_t>(timbres.size() * 6 + 2);
  for (const Timbre& timbre : timbres) {
    out.push_back(static_cast<uint8_t>(timbre.patch));
    out.push_back(static_cast<uint8_t>(timbre.bank));
    Append32(out, at);
    at += timbre.instrument->four_operators ? 25 : 14;
  }
  out.push_back(0xFF);
  out.push_back(0xFF);
  for (const Timbre& timbre : timbres) {
    const Instrument& instrument = *timbre.instrument;
    const Registers r = Moved(instrument.registers, timbre.bank == 1 ? 1 : 0);
    Append16(out, instrument.four_operators ? 25 : 14);
    out.push_back(timbre.bank == 127
                      ? instrument.key
                      : static_cast<uint8_t>(instrument.note_offset));
    for (int at : {0, 2, 4, 6, 8}) out.push_back(r[at]);
    out.push_back(static_cast<uint8_t>(r[10] & 0x0F));
    for (int at : {1, 3, 5, 7, 9}) out.push_back(r[at]);
    if (instrument.four_operators) {
      for (int i = 0; i < 11; ++i) out.push_back(0xEE);
    }
  }
  return out;
}

std::vector<uint8_t> BankFileWriter::SbiRecords(bool o3) const {
  Bytes out;
  for (const Instrument& instrument : melodic_) {
    const size_t size = o3 ? 60 : 52;
    if (instrument.empty) {
      out.resize(out.size() + size, 0);
      continue;
    }
    const size_t start = out.size();
    AppendText(out,
               o3 && instrument.four_operators ? "4OP\x1A"
               : &instrument == &melodic_[0]   ? "SBI\x1A"
                                               : "2OP\x1A",
               4);
    AppendText(out, instrument.name, 32);
    AppendRegisters(out, instrument.registers);
    while (out.size() < start + size) {
      out.push_back(o3 && instrument.four_operators ? 0xEE : 0);
    }
  }
  return out;
}

std::vector<uint8_t> BankFileWriter::Sbi(int i) const {
  Bytes out;
  AppendText(out, "SBI\x1A", 4);
  AppendText(out, melodic_[i].name, 32);
  AppendRegisters(out, melodic_[i].registers);
  out.resize(52, 0);
  return out;
}

std::vector<uint8_t> BankFileWriter::Ins(int i, bool early) const {
  Bytes out;
  Append16(out, 0);
  for (int op : {0, 1}) {
    for (int value : Parameters(melodic_[i].registers, op)) {
      Append16(out, static_cast<uint16_t>(value));
    }
  }
  if (early) return out;
  Append16(out, melodic_[i].registers[8]);
  Append16(out, melodic_[i].registers[9]);
  out.resize(80, 0);
  return out;
}

}  // namespace cmf2inc

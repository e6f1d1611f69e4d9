#ifndef CMF2INC_TOOLS_BANK_WRITER_H_
#define CMF2INC_TOOLS_BANK_WRITER_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cmf2inc {

// Writes FM banks and single instruments of every format the converter
// reads, from one set of instruments, so a test can tell each record of a
// listing by where it came from.
class BankFileWriter {
 public:
  using Registers = std::array<uint8_t, 11>;  // in CMF record order
  struct Instrument {
    Registers registers{};
    int8_t note_offset = 0;
    uint8_t key = 0;  // a drum's key, where the format keeps one
    bool four_operators = false;
    bool empty = false;
    std::string name;
  };

  // Melodic instrument i and drum i get registers of their own, made from i
  // (and the drum from 128 + i), in every format's range: waveforms 0 to 3,
  // C0h below 16. Each is named "M<i>" or "D<i>".
  BankFileWriter();

  Instrument& Melodic(int i) { return melodic_[i]; }
  Instrument& Drum(int key) { return drums_[key]; }
  const Instrument& Melodic(int i) const { return melodic_[i]; }
  const Instrument& Drum(int key) const { return drums_[key]; }

  // WOPL: `melodic_banks` and `percussion_banks` copies of the instruments,
  // bank b's registers moved by b (each byte before the waveforms plus b), at
  // `version` (1 to 3).
  std::vector<uint8_t> Wopl(int melodic_banks = 1, int percussion_banks = 1,
                            int version = 3) const;
  // AdLib's BNK (HMI's variant, version 0.0, with `hmi`): the 128 melodic
  // instruments, their name list in the order of their numbers and their
  // records stored backwards, so the list's indexes matter.
  std::vector<uint8_t> Bnk(bool hmi = false) const;
  std::vector<uint8_t> Ibk() const;
  std::vector<uint8_t> Tmb() const;
  // AIL: bank 0 and bank 127 (the drums), and a bank 1 of instrument 0
  // alone, its registers moved by 1 as in Wopl().
  std::vector<uint8_t> Ail() const;
  // SBI records: the melodic instruments one after another, of 52 bytes
  // (SB) or of 60 (O3, where an instrument of four operators is a 4OP
  // record, its second pair 0xEE).
  std::vector<uint8_t> SbiRecords(bool o3 = false) const;
  std::vector<uint8_t> Sbi(int i) const;
  // AdLib's INS of 80 bytes, or of 54 (early, without waveforms).
  std::vector<uint8_t> Ins(int i, bool early = false) const;

 private:
  std::array<Instrument, 128> melodic_;
  std::array<Instrument, 128> drums_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_TOOLS_BANK_WRITER_H_

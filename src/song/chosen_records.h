#ifndef CMF2INC_SONG_CHOSEN_RECORDS_H_
#define CMF2INC_SONG_CHOSEN_RECORDS_H_

#include <cstdint>
#include <vector>

#include "common/input_source.h"
#include "common/instrument.h"

namespace cmf2inc {

// A CMF song's file with some instrument records' register bytes replaced
// (--instrument): reads give the file's bytes, but the replaced ones, so
// the conversion reads the song as it reads any. A replaced record lies
// wholly inside the file.
class ChosenRecords : public InputSource {
 public:
  explicit ChosenRecords(InputSource& file) : file_(file) {}

  // Replaces the 11 register bytes at `offset`.
  void Replace(int64_t offset, const InstrumentRegisters& registers) {
    replaced_.push_back({offset, registers});
  }

  ReadResult ReadAt(int64_t offset, uint8_t* destination,
                    size_t count) override;

 private:
  struct Replaced {
    int64_t offset;
    InstrumentRegisters registers;
  };

  InputSource& file_;
  std::vector<Replaced> replaced_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_SONG_CHOSEN_RECORDS_H_

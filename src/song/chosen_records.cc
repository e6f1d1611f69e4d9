#include "song/chosen_records.h"

#include <algorithm>

namespace cmf2inc {

InputSource::ReadResult ChosenRecords::ReadAt(int64_t offset,
                                              uint8_t* destination,
                                              size_t count) {
  ReadResult read = file_.ReadAt(offset, destination, count);
  const int64_t end = offset + static_cast<int64_t>(read.count);
  for (const Replaced& record : replaced_) {
    const int64_t record_end =
        record.offset + static_cast<int64_t>(record.registers.size());
    const int64_t from = std::max(offset, record.offset);
    const int64_t to = std::min(end, record_end);
    for (int64_t at = from; at < to; ++at) {
      destination[at - offset] = record.registers[at - record.offset];
    }
  }
  return read;
}

}  // namespace cmf2inc

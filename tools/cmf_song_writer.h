#ifndef CMF2INC_TOOLS_CMF_SONG_WRITER_H_
#define CMF2INC_TOOLS_CMF_SONG_WRITER_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cmf2inc {

// Builds CMF files: a 40-byte header, 16-byte instrument records and the
// event stream. Used for the demo song, test fixtures, fuzz seeds and
// benchmark songs.
class CmfSongWriter {
 public:
  static constexpr size_t kHeaderSize = 40;
  static constexpr size_t kRecordSize = 16;

  // The song's clock, 96 unless set.
  CmfSongWriter& TicksPerSecond(uint16_t ticks);

  // The title, after the event stream, which the header points to; none
  // unless set.
  CmfSongWriter& Title(const std::string& title);
  // Eleven FM register bytes; the record's last five bytes are zero.
  CmfSongWriter& Instrument(const std::array<uint8_t, 11>& registers);

  // Events, each led by its delta time in ticks.
  CmfSongWriter& NoteOn(uint64_t delta, int channel, int note,
                        int velocity = 100);
  CmfSongWriter& NoteOff(uint64_t delta, int channel, int note);
  CmfSongWriter& Program(uint64_t delta, int channel, int program);
  CmfSongWriter& Controller(uint64_t delta, int channel, int number, int value);
  CmfSongWriter& EndOfTrack(uint64_t delta);
  // Any bytes, for running status, meta events and broken streams.
  CmfSongWriter& Raw(std::initializer_list<uint8_t> bytes);
  CmfSongWriter& Delta(uint64_t ticks);

  std::vector<uint8_t> Bytes() const;

  static void AppendVariableLength(std::vector<uint8_t>& out, uint64_t value);

 private:
  uint16_t ticks_per_second_ = 96;
  std::string title_;
  std::vector<std::array<uint8_t, 11>> instruments_;
  std::vector<uint8_t> events_;
};

// Writes bytes to a file; false on any failure.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace cmf2inc

#endif  // CMF2INC_TOOLS_CMF_SONG_WRITER_H_

#ifndef CMF2INC_DRIVER_CONVERSION_H_
#define CMF2INC_DRIVER_CONVERSION_H_

#include <array>
#include <memory>
#include <string_view>

#include "cmf/event_translator.h"
#include "cmf/input_stream.h"
#include "cmf/voice_allocator.h"
#include "common/listing.h"
#include "score/score_buffer.h"

namespace cmf2inc {

// What one run came to, and what is worth telling the user about it.
struct ConversionResult {
  enum Outcome {
    kCompleted,       // the whole listing was written
    kUnhandledEvent,  // see `pass_one`; no listing text was written
    kScoreFull,       // the song does not fit the score code
    kTimeLimit,       // the song is too long for the score code
    kReadError,       // `error` holds the errno
    kWriteError,      // `error` holds the errno
  };
  Outcome outcome = kCompleted;
  int error = 0;
  PassOneResult pass_one;

  // For completed runs: the input ended early inside the header or the
  // instrument records (zeros were read in their place).
  bool ended_inside_header = false;
  // Final programs, and how many notes each voice started.
  std::array<uint8_t, kVoiceCount> voice_program{};
  std::array<int, kVoiceCount> notes_started{};
  std::array<VoiceAllocator::LeftOut, kChannelCount> left_out{};
};

// The state of one conversion: the score buffer, the input's read window,
// the listing buffer and the voice tables, obtained once and reused by every
// run, so nothing grows with the song but the listing itself.
class Conversion {
 public:
  static constexpr size_t kListingBufferSize = 256 * 1024;

  // nullptr when the buffers cannot be obtained.
  static std::unique_ptr<Conversion> Create();

  // Converts the CMF file behind `input` (quoted as `input_name` in the
  // listing) and writes the listing to `sink`. No listing text reaches the
  // sink unless pass 1 succeeds.
  ConversionResult Run(InputSource& input, std::string_view input_name,
                       ListingSink& sink);

 private:
  Conversion() = default;

  ScoreBuffer score_;
  VoiceAllocator voices_{score_};
  std::array<uint8_t, InputStream::kWindowSize> input_window_;
  std::array<char, kListingBufferSize> listing_buffer_;
};

}  // namespace cmf2inc

#endif  // CMF2INC_DRIVER_CONVERSION_H_

#include "song/song_format.h"

#include <string_view>
#include <utility>

#include "bank/adlib_bank.h"
#include "bank/ibk_bank.h"
#include "bank/op2_bank.h"
#include "bank/sbi_bank.h"
#include "bank/wopl_bank.h"
#include "cmf/cmf_header.h"
#include "midi/midi_file.h"

namespace cmf2inc {
namespace {

// Both signatures are four bytes long.
constexpr size_t kSignatureSize = 4;
static_assert(kCmfSignature.size() == kSignatureSize &&
              kMidiSignature.size() == kSignatureSize);

// The banks of the formats that have a signature; those without one (TMB,
// AIL, AdLib INS) cannot be told.
constexpr ProtectedFile kSongAndBankFiles[] = {
    {kCmfSignature, "a CMF song"},
    {kMidiSignature, "a MIDI song"},
    {kOp2Signature, "an FM bank"},
    {kIwadSignature, "a WAD file"},
    {kPwadSignature, "a WAD file"},
    {kWoplSignature, "an FM bank"},
    {kBnkSignature, "an FM bank", 2},
    {kIbkSignature, "an FM bank"},
    {kSbiSignature, "an FM instrument"},
    {kTwoOperatorSignature, "an FM instrument"},
    {kFourOperatorSignature, "an FM instrument"}};

}  // namespace

SongFormat FormatOf(std::span<const uint8_t> start) {
  if (start.size() < kSignatureSize) return SongFormat::kNeither;
  const std::string_view signature(reinterpret_cast<const char*>(start.data()),
                                   kSignatureSize);
  if (signature == kCmfSignature) return SongFormat::kCmf;
  if (signature == kMidiSignature) return SongFormat::kMidi;
  return SongFormat::kNeither;
}

std::span<const ProtectedFile> SongAndBankFiles() { return kSongAndBankFiles; }

Status ReadFormat(InputSource& source, SongFormat& format) {
  uint8_t start[kSignatureSize] = {};
  size_t count = 0;
  Status status;
  while (count < kSignatureSize) {
    InputSource::ReadResult read = source.ReadAt(
        static_cast<int64_t>(count), start + count, kSignatureSize - count);
    status = std::move(read.status);
    if (!status.ok() || read.count == 0) break;
    count += read.count;
  }
  format = FormatOf(std::span<const uint8_t>(start, count));
  return status;
}

}  // namespace cmf2inc

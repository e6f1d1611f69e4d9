#include "report/base64.h"

#include <algorithm>
#include <cassert>

namespace cmf2inc {
namespace {

// Input bytes per written piece: whole groups of three, so that only the
// last piece can end in padding.
constexpr size_t kPieceBytes = 3 * 16384;

size_t EncodedSize(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes the digits of `bytes` at `digits`, which has room for
// EncodedSize(bytes.size()).
void Encode(std::span<const uint8_t> bytes, char* digits) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const uint32_t group = uint32_t{bytes[at]} << 16 |
                           uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
    *digits++ = kDigits[group >> 18];
    *digits++ = kDigits[group >> 12 & 63];
    *digits++ = kDigits[group >> 6 & 63];
    *digits++ = kDigits[group & 63];
  }
  const size_t left = bytes.size() - at;
  if (left > 0) {
    const uint32_t group = uint32_t{bytes[at]} << 16 |
                           (left == 2 ? uint32_t{bytes[at + 1]} << 8 : 0);
    *digits++ = kDigits[group >> 18];
    *digits++ = kDigits[group >> 12 & 63];
    *digits++ = left == 2 ? kDigits[group >> 6 & 63] : '=';
    *digits++ = '=';
  }
}

}  // namespace

std::string Base64(std::span<const uint8_t> bytes) {
  std::string text(EncodedSize(bytes.size()), '\0');
  Encode(bytes, text.data());
  return text;
}

Status WriteBase64(std::span<const uint8_t> bytes, ByteSink& sink) {
  std::string piece(EncodedSize(std::min(bytes.size(), kPieceBytes)), '\0');
  for (size_t at = 0; at < bytes.size(); at += kPieceBytes) {
    const std::span<const uint8_t> part =
        bytes.subspan(at, std::min(kPieceBytes, bytes.size() - at));
    assert(at + part.size() == bytes.size() || part.size() % 3 == 0);
    Encode(part, piece.data());
    if (Status written = sink.Write(piece.data(), EncodedSize(part.size()));
        !written.ok()) {
      return written;
    }
  }
  return Status();
}

}  // namespace cmf2inc

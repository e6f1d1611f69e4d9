#ifndef CMF2INC_COMMON_WARNING_H_
#define CMF2INC_COMMON_WARNING_H_

// A warning of a run, told by the kinds of loss it is about, so that a
// user can accept the losses they know: with --strict every warning fails
// the run, but not one whose kinds --accept names. Every warning has a
// kind; a new warning takes one of these, or a new kind added to them, to
// --help, the manual page and docs/usage.md.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace cmf2inc {

enum class WarningKind : uint8_t {
  kShortFile,        // the file ends early; zeros were read in its place
  kNoBlock,          // a voice's notes in no data block
  kProgram,          // notes left out for their program
  kNoRecord,         // notes whose program has no record: left out or lent one
  kNoInstrument,     // notes left out: the bank has no instrument for them
  kHighNote,         // notes of 128 or more left out
  kDrums,            // drum notes left out
  kCut,              // the song cut before its end
  kPitchBend,        // pitch bends passed over
  kPressure,         // key or channel pressure passed over
  kSystemExclusive,  // system exclusive events passed over
  kVelocity,         // a MIDI song's velocities passed over
  kController,       // a MIDI song's controllers passed over
  kTwoVoices,        // a bank's second voices left out
  kOpl3,             // what only the OPL3 plays: four operators, waveforms
  kSegment,          // the data passes one 64 KiB segment
  kSaturation,       // the preview's sound saturates
  kRingsOn,          // the preview's sound rings on past its tail
};
inline constexpr size_t kWarningKindCount =
    static_cast<size_t>(WarningKind::kRingsOn) + 1;

// A set of kinds, a bit each.
using WarningKinds = uint32_t;
static_assert(kWarningKindCount <= 32);

constexpr WarningKinds KindBit(WarningKind kind) {
  return WarningKinds{1} << static_cast<unsigned>(kind);
}

struct Warning {
  Warning(WarningKinds kinds, std::string text)
      : kinds(kinds), text(std::move(text)) {
    assert(kinds != 0 && "every warning has a kind");
  }
  Warning(WarningKind kind, std::string text)
      : Warning(KindBit(kind), std::move(text)) {}

  WarningKinds kinds;  // those it tells of: a channel's losses may be several
  std::string text;    // without the word "warning"

  bool operator==(const Warning&) const = default;
};

// Whether --accept's `accepted` takes every kind the warning tells of.
inline bool IsAccepted(const Warning& warning, WarningKinds accepted) {
  return (warning.kinds & ~accepted) == 0;
}

inline bool AllAccepted(std::span<const Warning> warnings,
                        WarningKinds accepted) {
  for (const Warning& warning : warnings) {
    if (!IsAccepted(warning, accepted)) return false;
  }
  return true;
}

// The name of a kind, as --accept takes it: "program", "high-note".
std::string_view WarningKindName(WarningKind kind);
std::optional<WarningKind> WarningKindNamed(std::string_view name);

// The names of `kinds`, in the order of WarningKind, joined by commas as
// --accept takes them: "program,high-note".
std::string WarningKindNames(WarningKinds kinds);

}  // namespace cmf2inc

#endif  // CMF2INC_COMMON_WARNING_H_

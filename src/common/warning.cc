#include "common/warning.h"

#include <iterator>

namespace cmf2inc {
namespace {

// In the order of WarningKind.
constexpr std::string_view kNames[] = {
    "short-file",
    "no-block",
    "program",
    "no-record",
    "no-instrument",
    "high-note",
    "drums",
    "cut",
    "pitch-bend",
    "pressure",
    "system-exclusive",
    "velocity",
    "controller",
    "two-voices",
    "opl3",
    "segment",
    "saturation",
    "rings-on",
};
static_assert(std::size(kNames) == kWarningKindCount);

}  // namespace

std::string_view WarningKindName(WarningKind kind) {
  return kNames[static_cast<size_t>(kind)];
}

std::optional<WarningKind> WarningKindNamed(std::string_view name) {
  for (size_t k = 0; k < kWarningKindCount; ++k) {
    if (kNames[k] == name) return static_cast<WarningKind>(k);
  }
  return std::nullopt;
}

std::string WarningKindNames(WarningKinds kinds) {
  std::string names;
  for (size_t k = 0; k < kWarningKindCount; ++k) {
    if ((kinds & KindBit(static_cast<WarningKind>(k))) == 0) continue;
    if (!names.empty()) names += ',';
    names += kNames[k];
  }
  return names;
}

}  // namespace cmf2inc

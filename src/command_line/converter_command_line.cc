#include "command_line/converter_command_line.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line/option_parser.h"
#include "command_line/run_messages.h"
#include "command_line/run_start.h"
#include "common/byte_sink.h"
#include "common/status.h"
#include "conversion/conversion.h"
#include "conversion/conversion_messages.h"
#include "files/output_file.h"
#include "listing/listing_style.h"

namespace cmf2inc {
namespace {

constexpr std::string_view kProgram = "cmf2inc";
constexpr std::string_view kUsage =
    "usage: cmf2inc [OPTION]... SONG.CMF [LISTING.INC]  "
    "(cmf2inc --help lists the options)\n";
constexpr std::string_view kHelp =
    "Usage: cmf2inc [OPTION]... SONG.CMF [LISTING.INC]\n"
    "Convert a Creative Music File song into an assembler include listing:\n"
    "the instruments' FM register bytes and the music as four data blocks of\n"
    "score code for a player built into your program. A Standard MIDI File\n"
    "(format 0 or 1) is converted too, with the General MIDI instruments of\n"
    "an FM bank (--bank, or the first installed of\n"
    "/usr/share/games/doom/freedoom2.wad, freedoom1.wad, doom2.wad,\n"
    "doom.wad); the song's signature tells which it is.\n"
    "\n"
    "Without LISTING.INC, or with -, the listing goes to standard output.\n"
    "SONG.CMF - is standard input; a pipe is read whole first. No song\n"
    "larger than 64 MiB is read. A named listing is replaced only by a\n"
    "complete one. A step of the score is 6 ticks of the song's clock.\n"
    "\n"
    "Options:\n"
    "  -s, --syntax=SYNTAX  assembler syntax: masm (the default), nasm or gas\n"
    "  -p, --prefix=NAME    begin the symbols with NAME instead of CMF_\n"
    "                       (at most 233 characters)\n"
    "      --clock          also define PREFIXTicksPerSecond, the song's "
    "clock\n"
    "      --fit            fit as much of the song as the score code "
    "carries:\n"
    "                       every voice in a block, programs numbered by use,\n"
    "                       a free voice for each note, pitch bends and the\n"
    "                       like passed over, a too long song cut; the same\n"
    "                       listing format (see the manual page)\n"
    "      --releases       keep the notes' releases (for sustaining sounds)\n"
    "      --strict         make every warning an error (exit 65, no listing)\n"
    "      --bank=FILE      the FM bank for a MIDI song: a GENMIDI lump or a\n"
    "                       WAD file that holds one, WOPL, AdLib or HMI BNK,\n"
    "                       IBK, TMB, an AIL timbre library (AD, OPL), SBI\n"
    "                       records (SB, O3)\n"
    "      --bank-number=N  bank N of a WOPL file or an AIL library (default "
    "0)\n"
    "      --instrument=P:FILE[:N]\n"
    "                       give program P instrument N (default 0) of a bank\n"
    "                       or of an SBI or AdLib INS file, in a CMF song as\n"
    "                       in a MIDI song, over its own record and --bank\n"
    "      --midi-clock=N   re-time a MIDI song onto N ticks a second "
    "(default\n"
    "                       140: a step is shorter than a 32nd note at 140 "
    "bpm)\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Exit status: 0 converted; 1 an event the score code cannot carry;\n"
    "64 a usage mistake, or a MIDI song without a bank; 65 not a CMF or MIDI\n"
    "song, not a bank or no such instrument, larger than 64 MiB, too long for\n"
    "the score code, or a warning with --strict; 66 the song, the bank or an\n"
    "instrument's file cannot be read; 73 the listing cannot be created or\n"
    "would replace a song or a bank; 74 a read or write error; 203 out of\n"
    "memory.\n";

// Its own options; those both programs take are in shared_options.h.
enum OptionId {
  kSyntax,
  kPrefix,
  kClock,
};

constexpr OptionDefinition kOptions[] = {
    {kSyntax, 's', "syntax", true},
    {kPrefix, 'p', "prefix", true},
    {kClock, '\0', "clock", false},
};

// Reads one of its own options into the listing's style; fails with
// kExitUsage.
Status ReadOption(const ParsedOption& option, ListingStyle& style) {
  switch (static_cast<OptionId>(option.id)) {
    case kSyntax:
      style.syntax = SyntaxNamed(option.value);
      if (style.syntax == nullptr) {
        return UsageMistake(option.name + ": " + Quoted(option.value) +
                            " is not masm, nasm or gas");
      }
      break;
    case kPrefix:
      if (!IsSymbolPrefix(option.value)) {
        return UsageMistake(
            option.name + ": " + Quoted(option.value) +
            " is not a symbol prefix (letters, digits and _, not "
            "beginning with a digit)");
      }
      if (option.value.size() > kLongestSymbolPrefix) {
        return UsageMistake(option.name + ": a prefix of " +
                            std::to_string(option.value.size()) +
                            " characters is longer than the " +
                            std::to_string(kLongestSymbolPrefix) +
                            " that every assembler takes");
      }
      style.symbols = SymbolNames(option.value);
      break;
    case kClock: style.clock_symbol = true; break;
  }
  return Status();
}

// Converts the song into the open listing; with --strict the listing
// waits in memory until the warnings are known, so nothing is written
// before.
ExitStatus Convert(StartedRun& run, const ListingStyle& style,
                   OutputFile& listing) {
  const bool strict = run.settings.strict;
  StringSink held;
  ByteSink& sink =
      strict ? static_cast<ByteSink&>(held) : static_cast<ByteSink&>(listing);
  const ConversionResult result =
      run.conversion->Run(run.song.source(), run.file.argument, style, sink,
                          {.fit = run.song.fitted(run.settings)});
  if (result.outcome == ConversionResult::kWriteError) {
    return Fail(kProgram, result.failure);
  }
  if (result.outcome != ConversionResult::kCompleted) {
    return ReportStop(kProgram, run.file, result);
  }
  std::vector<std::string> warnings = run.song.warnings();
  for (std::string& warning :
       Warnings(result, run.conversion->figures(), style.symbols)) {
    warnings.push_back(std::move(warning));
  }
  if (strict) {
    if (!warnings.empty()) return RefuseWarnings(kProgram, run.file, warnings);
    if (const Status written =
            listing.Write(held.text.data(), held.text.size());
        !written.ok()) {
      return Fail(kProgram, written);
    }
  }
  if (const Status committed = listing.Commit(); !committed.ok()) {
    return Fail(kProgram, committed);
  }
  PrintWarnings(kProgram, run.file, warnings);
  return kExitCompleted;
}

ExitStatus RunUnguarded(int argc, char** argv) {
  ListingStyle style;
  const ProgramCommandLine command_line = {
      .texts = {kProgram, kUsage, kHelp},
      .options = kOptions,
      .read_option =
          [&style](const ParsedOption& option) {
            return ReadOption(option, style);
          },
      .check = nullptr,
      .no_memory_stream = stdout};
  StartedRun run;
  if (const std::optional<ExitStatus> ended =
          StartRun(command_line, argc, argv, run)) {
    return *ended;
  }
  style.releases = run.settings.releases;
  // Without LISTING.INC, or with -, the listing goes to standard output.
  const std::string name =
      run.output && *run.output != "-" ? *run.output : std::string();
  OutputFile listing;
  if (const Status opened = listing.Open(name, RulesFor("listing", run.file));
      !opened.ok()) {
    return Fail(kProgram, opened);
  }
  return Convert(run, style, listing);
}

}  // namespace

ExitStatus RunConverterCommandLine(int argc, char** argv) {
  return GuardMemory(kProgram, RunUnguarded, argc, argv);
}

}  // namespace cmf2inc

#include "command_line/converter_command_line.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "command_line/option_parser.h"
#include "command_line/program_run.h"
#include "command_line/song_input.h"
#include "common/byte_sink.h"
#include "common/status.h"
#include "conversion/conversion.h"
#include "conversion/conversion_messages.h"
#include "files/output_file.h"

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
    "the FM bank given by --bank; the song's signature tells which it is.\n"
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
    "      --bank=FILE      the FM bank for a MIDI song: a GENMIDI lump, or a\n"
    "                       WAD file that holds one\n"
    "      --midi-clock=N   re-time a MIDI song onto N ticks a second "
    "(default\n"
    "                       140: a step is shorter than a 32nd note at 140 "
    "bpm)\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Exit status: 0 converted; 1 an event the score code cannot carry;\n"
    "64 a usage mistake, or a MIDI song without --bank; 65 not a CMF or MIDI\n"
    "song, not a bank, larger than 64 MiB, too long for the score code, or a\n"
    "warning with --strict; 66 the song or the bank cannot be read; 73 the\n"
    "listing cannot be created or would replace a song; 74 a read or write\n"
    "error; 203 out of memory.\n";

enum OptionId {
  kHelpOption,
  kVersionOption,
  kSyntax,
  kPrefix,
  kClock,
  kFit,
  kReleases,
  kStrict,
  kBank,
  kMidiClock,
};

constexpr OptionDefinition kOptions[] = {
    {kHelpOption, 'h', "help", false},
    {kVersionOption, 'V', "version", false},
    {kSyntax, 's', "syntax", true},
    {kPrefix, 'p', "prefix", true},
    {kClock, '\0', "clock", false},
    {kFit, '\0', "fit", false},
    {kReleases, '\0', "releases", false},
    {kStrict, '\0', "strict", false},
    {kBank, '\0', "bank", true},
    {kMidiClock, '\0', "midi-clock", true},
};

// What the command line asks for.
struct Settings {
  bool help = false;
  bool version = false;
  std::string song;
  std::string listing;  // empty: standard output
  ListingStyle style;
  ConversionOptions conversion;
  bool strict = false;
  MidiSettings midi;
};

// Reads the arguments into `settings`; fails with kExitUsage.
Status ReadSettings(std::span<char* const> arguments, Settings& settings) {
  const ParsedArguments parsed = ParseArguments(arguments, kOptions);
  if (!parsed.mistake.ok()) return parsed.mistake;
  for (const ParsedOption& option : parsed.options) {
    switch (option.id) {
      case kHelpOption: settings.help = true; break;
      case kVersionOption: settings.version = true; break;
      case kSyntax:
        settings.style.syntax = SyntaxNamed(option.value);
        if (settings.style.syntax == nullptr) {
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
        settings.style.symbols = SymbolNames(option.value);
        break;
      case kClock: settings.style.clock_symbol = true; break;
      case kFit: settings.conversion.fit = true; break;
      case kReleases: settings.style.releases = true; break;
      case kStrict: settings.strict = true; break;
      case kBank: settings.midi.bank = option.value; break;
      case kMidiClock:
        if (const auto clock = NumberIn(option.value, 1, kHighestClock)) {
          settings.midi.ticks_per_second = *clock;
        } else {
          return UsageMistake(option.name + ": " + Quoted(option.value) +
                              " is not a clock from 1 to 65535");
        }
        break;
    }
  }
  if (settings.help || settings.version) return Status();
  std::optional<std::string> listing;
  Status read = ReadSongAndOutput(parsed.operands, settings.song, listing);
  if (listing && *listing != "-") settings.listing = *listing;
  return read;
}

// Converts the song into the open listing; with --strict the listing
// waits in memory until the warnings are known, so nothing is written
// before.
ExitStatus Convert(const Settings& settings, Conversion& conversion,
                   SongFile& song, SongInput& input, OutputFile& listing) {
  StringSink held;
  ByteSink& sink = settings.strict ? static_cast<ByteSink&>(held)
                                   : static_cast<ByteSink&>(listing);
  const ConversionResult result =
      conversion.Run(input.source(), song.argument, settings.style, sink,
                     {.fit = settings.conversion.fit || input.needs_fit()});
  if (result.outcome == ConversionResult::kWriteError) {
    return Fail(kProgram, listing.display_name(), result.failure);
  }
  if (result.outcome != ConversionResult::kCompleted) {
    return ReportStop(kProgram, song, result);
  }
  std::vector<std::string> warnings = input.warnings();
  for (std::string& warning :
       Warnings(result, conversion.figures(), settings.style.symbols)) {
    warnings.push_back(std::move(warning));
  }
  if (settings.strict) {
    if (!warnings.empty()) return RefuseWarnings(kProgram, song, warnings);
    if (const Status written =
            listing.Write(held.text.data(), held.text.size());
        !written.ok()) {
      return Fail(kProgram, listing.display_name(), written);
    }
  }
  if (const Status committed = listing.Commit(); !committed.ok()) {
    return Fail(kProgram, listing.display_name(), committed);
  }
  PrintWarnings(kProgram, song, warnings);
  return kExitCompleted;
}

ExitStatus RunUnguarded(int argc, char** argv) {
  HoldStandardOutputs();
  const ProgramTexts texts = {kProgram, kUsage, kHelp};
  Settings settings;
  const std::span<char* const> arguments(argv + (argc > 0 ? 1 : 0),
                                         argc > 0 ? argc - 1 : 0);
  if (const Status read = ReadSettings(arguments, settings); !read.ok()) {
    return ReportUsageMistake(texts, read);
  }
  if (settings.help) return PrintHelp(texts);
  if (settings.version) return PrintVersion(texts);

  const std::unique_ptr<Conversion> conversion = Conversion::Create();
  if (!conversion) return ReportNoMemory(kProgram, stdout);
  SongFile song;
  song.argument = settings.song;
  SongInput input;
  if (const Status opened = input.Open(song, settings.midi); !opened.ok()) {
    return Fail(kProgram, input.failed_file(), opened);
  }
  OutputFile listing;
  if (const Status opened =
          listing.Open(settings.listing, RulesFor("listing", song));
      !opened.ok()) {
    return Fail(kProgram, listing.display_name(), opened);
  }
  return Convert(settings, *conversion, song, input, listing);
}

}  // namespace

ExitStatus RunConverterCommandLine(int argc, char** argv) {
  return GuardMemory(kProgram, RunUnguarded, argc, argv);
}

}  // namespace cmf2inc

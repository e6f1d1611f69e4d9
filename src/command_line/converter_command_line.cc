/*
 * Runs the cmf2inc command, from its arguments to its exit status. RunConverterCommandLine calls
 * RunUnguarded through a guard; that fills a ListingSettings by the callbacks it gives to
 * StartRun, opens the listing and the header, makes sure they are two different files and hands
 * them to Convert. Convert writes the listing, directly or by way of memory, then the header,
 * commits both and only then prints the warnings. Failures below these two come back as a Status,
 * which they turn into a message and an exit status.
 */
#include "command_line/converter_command_line.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmf/cmf_header.h"
#include "cmf/song_notes.h"
#include "command_line/option_parser.h"
#include "command_line/run_messages.h"
#include "command_line/run_start.h"
#include "common/byte_sink.h"
#include "common/status.h"
#include "conversion/conversion.h"
#include "conversion/conversion_messages.h"
#include "files/output_file.h"
#include "listing/declarations_writer.h"
#include "listing/listing_style.h"
#include "listing/listing_text.h"

namespace cmf2inc {
namespace {

constexpr std::string_view kProgram = "cmf2inc";
constexpr std::string_view kUsage =
    "usage: cmf2inc [OPTION]... SONG.CMF [LISTING.INC]  "
    "(cmf2inc --help lists the options)\n";
// Only --syntax, --prefix, --clock and --header are defined in kOptions below; the other options
// are described here but defined elsewhere, so a change to one of them has to be followed in this
// text by hand. The same goes for the exit statuses at its end.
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
    "  -s, --syntax=SYNTAX  the listing's syntax: masm (the default), nasm,\n"
    "                       gas, or c (C source)\n"
    "  -p, --prefix=NAME    begin the symbols with NAME instead of CMF_\n"
    "                       (at most 233 characters)\n"
    "      --clock          also define PREFIXTicksPerSecond, the song's "
    "clock\n"
    "      --header=FILE    with -s c, also write the listing's declarations,\n"
    "                       the .h file for the units that use it\n"
    "      --fit            fit as much of the song as the score code "
    "carries:\n"
    "                       every voice in a block, programs numbered by use,\n"
    "                       a free voice for each note, pitch bends and the\n"
    "                       like passed over, a too long song cut, the notes'\n"
    "                       releases and velocities kept; the same listing\n"
    "                       format (see the manual page)\n"
    "      --releases       keep the notes' releases (for sustaining sounds)\n"
    "      --no-releases    leave them out, with --fit too (for a player\n"
    "                       without release codes)\n"
    "      --no-dynamics    with --fit, play every note at one volume\n"
    "      --rhythm         play the song's drums too, in the chip's rhythm\n"
    "                       mode: --fit's rules, the notes on voices 0 to 5, "
    "a\n"
    "                       drums' table and hits (for a player of rhythm "
    "mode)\n"
    "      --loop=TIME      loop the listing from TIME to its end: seconds,\n"
    "                       MM:SS.s or step:N; marks, a MIDI song's own marks\n"
    "      --voices=LIST    put the notes on these voices only (0 to 8, as "
    "1-8\n"
    "                       or 0,2-5), leaving the others to sound effects\n"
    "      --strict         make every warning an error (exit 65, no listing)\n"
    "      --accept=KINDS   with --strict, let the warnings of these kinds\n"
    "                       pass, as warnings (comma-separated): short-file,\n"
    "                       no-block, program, no-record, no-instrument,\n"
    "                       high-note, drums, cut, pitch-bend, pressure,\n"
    "                       system-exclusive, velocity, controller,\n"
    "                       two-voices, opl3, segment\n"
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
    "  -v, --verbose        tell on standard error, in one line, how many of\n"
    "                       the song's notes the listing plays and why the\n"
    "                       others are left out\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "Exit status: 0 converted; 1 an event the score code cannot carry;\n"
    "64 a usage mistake, or a MIDI song without a bank; 65 not a CMF or MIDI\n"
    "song, not a bank or no such instrument, a song over 64 MiB or a bank\n"
    "over 1 GiB, too long for the score code, a loop point not before its\n"
    "end, or a warning with --strict; 66 the song, the bank or an\n"
    "instrument's file cannot be read; 73 the listing or the header cannot\n"
    "be created or would replace a song or a bank; 74 a read or write error;\n"
    "203 out of memory.\n";

// Its own options; those both programs take are in shared_options.h.
enum OptionId {
  // These ids tie a row of kOptions to its case in ReadOption. That switch has no default, so an
  // id added here without a case would be accepted and do nothing.
  kSyntax,
  kPrefix,
  kClock,
  kHeader,
};

// A row gives the id, the short letter ('\0' where there is none), the long name, and whether the
// option takes a value.
constexpr OptionDefinition kOptions[] = {
    {kSyntax, 's', "syntax", true},
    {kPrefix, 'p', "prefix", true},
    {kClock, '\0', "clock", false},
    {kHeader, '\0', "header", true},
};

// What its own options ask for.
struct ListingSettings {
  // Filled by ReadOption, except for its `releases`, which RunUnguarded sets once the song is
  // known.
  ListingStyle style;
  // Unset means that no header is wanted; a name of "-" still asks for one, on standard output. So
  // the test is whether it is set, not what it holds.
  std::optional<std::string> header;  // --header's name, as given
};

// Reads one of its own options into `settings`; fails with kExitUsage.
Status ReadOption(const ParsedOption& option, ListingSettings& settings) {
  // Options write straight into the style, so of two that set the same field the one read later
  // wins: after A_ and then B_ as prefixes, the symbols begin with B_.
  ListingStyle& style = settings.style;
  switch (static_cast<OptionId>(option.id)) {
    case kSyntax:
      // An unknown name leaves a null syntax in the style, so the failure returned below must end
      // the run before the style is used.
      style.syntax = SyntaxNamed(option.value);
      if (style.syntax == nullptr) {
        return UsageMistake(option.name + ": " + Quoted(option.value) +
                            " is not masm, nasm, gas or c");
      }
      break;
    case kPrefix:
      // The characters are checked before the length. What passes is letters, digits and _, one
      // byte each, so size() below is also the number of characters the message tells.
      if (!IsSymbolPrefix(option.value)) {
        return UsageMistake(
            option.name + ": " + Quoted(option.value) +
            " is not a symbol prefix (letters, digits and _, not "
            "beginning with a digit)");
      }
      // The help gives this limit as a figure, 233, which has to follow kLongestSymbolPrefix if
      // that changes.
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
    case kHeader: settings.header = option.value; break;
  }
  return Status();
}

// A header declares a C listing's tables: there is none in assembler.
Status CheckHeader(const ListingSettings& settings) {
  // Not part of ReadOption, because --header may stand before -s c on the command line and the
  // syntax is settled only when all options are read. The syntaxes are compared by address, so
  // this relies on SyntaxNamed returning &kCSyntax itself for "c".
  if (settings.header && settings.style.syntax != &kCSyntax) {
    return UsageMistake("--header " + Quoted(*settings.header) +
                        ": a header is written only for a C listing "
                        "(--syntax=c)");
  }
  return Status();
}

// The outputs of a run: the listing and, asked for, its header.
struct Outputs {
  OutputFile listing;
  OutputFile header;
  // While false, `header` is never opened, and the code that writes, compares or commits it must
  // look here first.
  bool has_header = false;
};

// Opens the listing and the header ("-" and the empty name are standard
// output).
Status OpenOutputs(const StartedRun& run, const ListingSettings& settings,
                   Outputs& outputs) {
  const auto name = [](const std::optional<std::string>& given) {
    return given && *given != "-" ? *given : std::string();
  };
  if (Status opened =
          outputs.listing.Open(name(run.output), RulesFor("listing", run.file));
      !opened.ok()) {
    return opened;
  }
  if (!settings.header) return Status();
  // Set before the header is opened, but a failed open ends the run in RunUnguarded, so later code
  // that finds this true has an open header.
  outputs.has_header = true;
  return outputs.header.Open(name(settings.header),
                             RulesFor("header", run.file));
}

// The listing and its header as one file, however they are named (a link,
// ./, both standard output), would garble each other: a usage mistake,
// found before anything is written.
Status CheckOutputsApart(const StartedRun& run, const ListingSettings& settings,
                         const Outputs& outputs) {
  // The identities can be compared only after OpenOutputs has opened both files; without a header
  // the second one is not asked for.
  if (!outputs.has_header ||
      outputs.listing.identity() != outputs.header.identity()) {
    return Status();
  }
  // A listing without a name is told as "-", the way the user could have written it. The header's
  // name needs no such default, since has_header is set only when the option was given.
  return UsageMistake("LISTING.INC " + Quoted(run.output.value_or("-")) +
                      " and --header " + Quoted(*settings.header) +
                      " are the same file; give each output its own");
}

// Writes the declarations of the listing that `conversion` has just made.
Status WriteHeader(const StartedRun& run, const ListingStyle& style,
                   OutputFile& header) {
  // The content comes from the conversion's own state, so this is called only after Run has
  // completed.
  const ListingContent content =
      run.conversion->listing_content(run.file.argument);
  // ListingText gathers its output here, and the last part reaches the header only with Flush.
  // Leaving Flush out would lose the end of the text as well as the status that tells of a failed
  // write.
  std::array<char, 4096> buffer;
  ListingText text(buffer, header);
  WriteDeclarations(content, style, text);
  return text.Flush();
}

// Converts the song into the open listing, and writes its header; with
// --strict the listing waits in memory until the warnings are known, so
// nothing is written before: one that --accept does not take fails the
// run. Both outputs are committed together.
ExitStatus Convert(StartedRun& run, const ListingStyle& style,
                   Outputs& outputs) {
  OutputFile& listing = outputs.listing;
  const bool strict = run.settings.strict;
  // Stays empty without --strict, when the listing is written as it is made.
  StringSink held;
  // -v tells what the listing plays of every note, which only the log of
  // the song's notes knows; it need keep none past a cut, only count them.
  run.conversion->KeepSongNotes(run.verbose, {.milliseconds = 0});
  // The two sinks are of different types, so both are cast to their common base for the
  // conditional to have one type.
  ByteSink& sink =
      strict ? static_cast<ByteSink&>(held) : static_cast<ByteSink&>(listing);
  const ConversionResult result =
      run.conversion->Run(run.song.source(), run.file.argument, style, sink,
                          run.song.ConversionFor(run.settings));
  // A write error is about the output and carries its own Status. The other early ends are told by
  // ReportStop, which gets the song's file and the whole result. Both return before anything is
  // committed.
  if (result.outcome == ConversionResult::kWriteError) {
    return Fail(kProgram, result.failure);
  }
  if (result.outcome != ConversionResult::kCompleted) {
    return ReportStop(kProgram, run.file, result);
  }
  TellUnusedSongOptions(kProgram, run, result);
  // The song's own warnings come first and the conversion's are added to them, so that --accept
  // judges, and PrintWarnings prints, one list.
  std::vector<Warning> warnings = run.song.warnings();
  for (Warning& warning : Warnings(result, run.conversion->figures(),
                                   style.symbols, run.song.drum_channel())) {
    warnings.push_back(std::move(warning));
  }
  if (strict) {
    // One warning of a kind not accepted is enough to refuse the run, and the held listing is then
    // dropped unwritten. When all are accepted they stay in the list and are printed at the end.
    if (!AllAccepted(warnings, run.settings.accepted)) {
      return RefuseWarnings(kProgram, run.file, warnings,
                            run.settings.accepted);
    }
    // The first bytes to reach the listing in a strict run, in one write of the whole text; from
    // here on both kinds of run go the same way.
    if (const Status written =
            listing.Write(held.text.data(), held.text.size());
        !written.ok()) {
      return Fail(kProgram, written);
    }
  }
  if (outputs.has_header) {
    // Written before the commit, so that a header that fails leaves the listing uncommitted too.
    if (const Status written = WriteHeader(run, style, outputs.header);
        !written.ok()) {
      return Fail(kProgram, written);
    }
  }
  // The second place is null in a run without --header, so an unopened header is never passed on
  // to be committed.
  OutputFile* const committed_outputs[] = {
      &listing, outputs.has_header ? &outputs.header : nullptr};
  // Like the compilers and assemblers around it, it leaves flushing to the
  // system: a listing can always be made again.
  if (const Status committed = CommitTogether(committed_outputs, false);
      !committed.ok()) {
    return Fail(kProgram, committed);
  }
  // Printed only now, when the outputs are committed: a run that fails on a write or a commit
  // tells that failure and not these warnings.
  PrintWarnings(kProgram, run.file, warnings);
  // The fates can be counted here because KeepSongNotes was given the same flag before Run. The
  // line goes to standard error, since the listing itself may be on standard output.
  if (run.verbose) {
    PrintText(
        stderr,
        Message(kProgram, run.file.name,
                PlayedSummary({.fates = run.conversion->song_notes().fates(),
                               .fitted = result.fitted,
                               .without_instrument =
                                   run.song.notes_without_instrument()})));
  }
  // Warnings do not change the status: a song converted with three of them, or with accepted ones
  // under --strict, ends like one without.
  return kExitCompleted;
}

// The order matters: the options and the song come first, then the outputs are opened, then
// compared, and only then is anything converted. A mistake in the options so ends the run before
// an output is opened.
ExitStatus RunUnguarded(int argc, char** argv) {
  // Declared before command_line, whose callbacks hold a reference to it and fill it during
  // StartRun.
  ListingSettings settings;
  const ProgramCommandLine command_line = {
      .texts = {kProgram, kUsage, kHelp},
      .options = kOptions,
      .read_option =
          [&settings](const ParsedOption& option) {
            return ReadOption(option, settings);
          },
      .check =
          [&settings](const std::optional<std::string>&) {
            // The argument goes unused: whether a header is allowed depends on the syntax alone.
            return CheckHeader(settings);
          },
      .no_memory_stream = stdout};
  StartedRun run;
  // A value means that the run is already over, and it is returned as it is; `run` is used only
  // when there is none.
  if (const std::optional<ExitStatus> ended =
          StartRun(command_line, argc, argv, run)) {
    return *ended;
  }
  // Asked of the song and not settled in ReadOption, because the answer depends on the song
  // together with the shared options.
  settings.style.releases = run.song.keeps_releases(run.settings);
  Outputs outputs;
  if (const Status opened = OpenOutputs(run, settings, outputs); !opened.ok()) {
    return Fail(kProgram, opened);
  }
  // Reported as a usage mistake with the command's texts, unlike a failed open, because the user
  // has to change the command line and not the files.
  if (const Status apart = CheckOutputsApart(run, settings, outputs);
      !apart.ok()) {
    return ReportUsageMistake(command_line.texts, apart);
  }
  return Convert(run, settings.style, outputs);
}

}  // namespace

// RunUnguarded has no handling of its own for memory running out; it relies on being called
// through GuardMemory, and the help promises status 203 for that case.
ExitStatus RunConverterCommandLine(int argc, char** argv) {
  return GuardMemory(kProgram, RunUnguarded, argc, argv);
}

}  // namespace cmf2inc

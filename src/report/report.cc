#include "report/report.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "cmf/song_drums.h"
#include "common/number_text.h"
#include "common/printable_name.h"
#include "conversion/conversion_messages.h"
#include "report/base64.h"
#include "report/instrument_parameters.h"
#include "report/note_lengths.h"
#include "report/note_loss.h"
#include "report/piano_roll.h"
#include "report/played_notes.h"
#include "report/report_assets.h"
#include "score/score_code.h"

namespace cmf2inc {
namespace {

// The roll's first zoom: the whole song across about this many pixels, but
// no less than this many pixels a step, so that a note at every step shows.
constexpr double kFirstRollPixels = 1200;
constexpr double kFewestPixelsPerStep = 2;
constexpr double kMostPixelsPerStep = 16;

std::string Escaped(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// 21837 as "21,837".
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Cell(const std::string& text) { return "<td>" + text + "</td>"; }
std::string NumberCell(const std::string& text) {
  return "<td class=\"n\">" + text + "</td>";
}
std::string Fact(std::string_view term, const std::string& value) {
  return "<dt>" + std::string(term) + "</dt><dd>" + value + "</dd>";
}

std::string Joined(const std::set<int>& values) {
  std::string text;
  for (const int value : values) {
    if (!text.empty()) text += ", ";
    text += std::to_string(value);
  }
  return text.empty() ? "none" : text;
}

int64_t ListingSteps(const ParsedListing& listing) {
  int64_t steps = 0;
  for (const ListingBlock& block : listing.blocks) {
    steps = std::max(steps, block.steps);
  }
  return steps;
}

// What the report counts of the notes.
struct NoteCounts {
  int64_t played = 0;  // cut short or not
  NotesByFate by_fate;
};

// The log's notes, and those of a cut song it only counts: all cut off.
NoteCounts CountNotes(const SongNoteLog& log) {
  NoteCounts counts;
  counts.by_fate = log.fates();
  counts.played =
      counts.by_fate[NoteFate::kPlayed] + counts.by_fate[NoteFate::kCutShort];
  return counts;
}

int64_t SongNoteCount(const SongNoteLog& log) {
  return static_cast<int64_t>(log.notes().size()) + log.not_kept().count;
}

// Of a cut song: how much lies past the cut, and how much of it the roll
// shows.
std::string PastTheCut(const ReportInput& input, const NoteCounts& counts) {
  const SongNoteLog& log = input.notes;
  const int clock = input.header.ticks_per_second;
  const int64_t past = counts.by_fate[NoteFate::kLeftOutCut];
  const int64_t counted = log.not_kept().count;
  std::string text = GroupedPlural(past, "note", "notes") + ", from step " +
                     Grouped(log.end_step()) +
                     " on to the song's end at tick " +
                     Grouped(log.end_past_the_cut());
  if (clock > 0) {
    text += ", " +
            Fixed(static_cast<double>(log.end_past_the_cut() - log.end_tick()) /
                      clock,
                  2) +
            " s after the cut";
  }
  if (counted == 0) return text + "; the roll shows them all";
  return text + "; the roll shows the " + Grouped(past - counted) +
         " within the sound, the other " + Grouped(counted) +
         " are only counted";
}

std::string SongSection(const ReportInput& input, int64_t steps,
                        const NoteCounts& note_counts) {
  const SongNoteLog& log = input.notes;
  const int clock = input.header.ticks_per_second;
  std::string html =
      "<section id=\"song\"><h2>The song</h2><dl class=\"facts\">";
  html += Fact("File", Escaped(PrintableName(input.song_name)));
  if (!input.bank.empty()) {
    html += Fact("Bank", Escaped(PrintableName(input.bank)));
  }
  std::string clock_text =
      GroupedPlural(clock, "tick", "ticks") + " per second";
  if (input.ticks_per_second != clock) {
    clock_text += "; played at " + Grouped(input.ticks_per_second) +
                  " (--ticks-per-second)";
  }
  html += Fact("Clock", clock_text + "; a step is 6 ticks");
  std::string length = GroupedPlural(log.end_tick(), "tick", "ticks") + ", " +
                       GroupedPlural(steps, "step", "steps");
  if (clock > 0) {
    length +=
        ", " + Fixed(static_cast<double>(log.end_tick()) / clock, 2) + " s";
  }
  if (input.ticks_per_second != clock) {
    length += " (" +
              Fixed(static_cast<double>(steps) * kTicksPerStep /
                        input.ticks_per_second,
                    2) +
              " s as played)";
  }
  html += Fact("Length", length);
  if (log.end_past_the_cut() >= 0) {
    html += Fact("Past the cut", PastTheCut(input, note_counts));
  }
  const std::optional<int32_t> loop_step = input.listing.loop_step;
  if (loop_step) {
    html += Fact("Loop", "from step " + Grouped(*loop_step) + " (bar " +
                             Grouped(*loop_step / 32 + 1) +
                             "): a player that repeats the song plays on "
                             "from there at its end");
  }
  std::string sound = Fixed(input.sound_seconds, 2) + " s";
  if (input.loops > 0) {
    sound += ": the song, then " +
             (loop_step ? "its loop from step " + Grouped(*loop_step) + ","
                        : std::string("the whole song")) +
             " " + GroupedPlural(input.loops, "more time", "more times") +
             " (--loops)";
  }
  html += Fact("Sound", sound +
                            ", with the tail after the song's end, until "
                            "the chip is silent");
  html += "</dl><div class=\"columns\">";

  // The channels that play notes, with the programs they play them on.
  struct Channel {
    int64_t notes = 0;
    std::set<int> programs;
    std::set<int> voices;
  };
  std::array<Channel, kChannelCount> channels;
  for (const SongNote& note : log.notes()) {
    Channel& channel = channels[static_cast<size_t>(note.channel)];
    ++channel.notes;
    channel.programs.insert(note.program);
    if (note.voice >= 0) channel.voices.insert(note.voice);
  }
  const NotesNotKept& not_kept = log.not_kept();
  for (int c = 0; c < kChannelCount; ++c) {
    Channel& channel = channels[static_cast<size_t>(c)];
    channel.notes += not_kept.by_channel[c];
    for (int program = 0; program < 256; ++program) {
      if (not_kept.programs[c].test(program)) channel.programs.insert(program);
    }
  }
  html +=
      "<div><h3>Channels</h3><table><tr><th>channel</th><th "
      "class=\"n\">notes</th><th>programs</th><th>voices</th></tr>";
  bool any = false;
  for (int c = 0; c < kChannelCount; ++c) {
    const Channel& channel = channels[static_cast<size_t>(c)];
    if (channel.notes == 0) continue;
    any = true;
    html += "<tr>" + Cell(ChannelNumber(c, input.drum_channel)) +
            NumberCell(Grouped(channel.notes)) +
            Cell(Joined(channel.programs)) + Cell(Joined(channel.voices)) +
            "</tr>";
  }
  if (!any) html += "<tr><td colspan=\"4\">no notes</td></tr>";
  html += "</table></div>";

  const SongEventCounts& counts = log.counts();
  html +=
      "<div><h3>Events</h3><table><tr><th>kind</th><th "
      "class=\"n\">events</th><th></th></tr>";
  struct Row {
    const char* kind;
    int64_t count;
    const char* note;
  };
  for (const Row& row : {
           Row{"note on", counts.note_ons, ""},
           Row{"note off", counts.note_offs, "velocity-0 note ons included"},
           Row{"program change", counts.program_changes, ""},
           Row{"controller", counts.controllers, "passed over"},
           Row{"channel pressure", counts.channel_pressure, "passed over"},
           Row{"meta event", counts.meta_events,
               "passed over (the end of the track aside)"},
       }) {
    html += "<tr>" + Cell(row.kind) + NumberCell(Grouped(row.count)) +
            Cell(row.note) + "</tr>";
  }
  html += "</table></div></div></section>\n";
  return html;
}

// The page's parts written to its sink as they are made. After a failed
// write it writes nothing more and keeps the failure.
class PageOut {
 public:
  explicit PageOut(ByteSink& sink) : sink_(sink) {}

  void Add(std::string_view text) {
    if (status_.ok()) status_ = sink_.Write(text.data(), text.size());
  }
  void AddBase64(std::span<const uint8_t> bytes) {
    if (status_.ok()) status_ = WriteBase64(bytes, sink_);
  }
  void AddRoll(const PianoRollInput& roll) {
    if (status_.ok()) status_ = WritePianoRollHtml(roll, sink_);
  }
  Status status() && { return std::move(status_); }

 private:
  ByteSink& sink_;
  Status status_;
};

void AddRollSection(const ReportInput& input,
                    const std::vector<PlayedNote>& played,
                    const std::vector<NoteLength>& lengths, int64_t steps,
                    double span, double pixels_per_step, PageOut& page) {
  page.Add(
      "<section id=\"piano-roll\"><h2>The song and what the listing "
      "plays</h2><div class=\"controls\">");
  if (!input.audio.empty()) {
    page.Add(
        "<audio id=\"sound\" controls preload=\"auto\" "
        "src=\"data:audio/ogg;base64,");
    page.AddBase64(input.audio);
    page.Add("\"></audio>");
  } else {
    page.Add("<span>No sound: it could not be made.</span>");
  }
  page.Add(
      "<span><button type=\"button\" id=\"zoom-out\" title=\"zoom "
      "out\">&minus;</button> <button type=\"button\" id=\"zoom-in\" "
      "title=\"zoom in\">+</button> <button type=\"button\" "
      "id=\"zoom-fit\" title=\"the whole song\">whole song</button> "
      "<span id=\"zoom-level\"></span></span>"
      "<span>Ctrl and the wheel zoom at the pointer; a click moves the "
      "sound there.</span></div>");
  page.AddRoll({.notes = input.notes.notes(),
                .lengths = lengths,
                .song_end_tick = input.notes.end_tick(),
                .played = played,
                .steps = steps,
                .span = span,
                .pixels_per_step = pixels_per_step});
  page.Add("<div id=\"roll-status\"></div>");
  page.Add(PianoRollLegendHtml());
  page.Add("</section>\n");
}

// Near the top, above the roll: the line cmf2inc -v prints, what the
// listing plays of the notes and why it leaves the others out.
std::string SummarySection(const ReportInput& input) {
  std::string line =
      PlayedSummary({.fates = input.notes.fates(),
                     .fitted = input.fitted,
                     .without_instrument = input.notes_without_instrument});
  assert(!line.empty());
  line[0] = 'T';
  return "<section id=\"summary\"><p class=\"summary\">" + Escaped(line) +
         ". <a href=\"#losses\">What the listing loses</a>, by reason, is "
         "below the roll.</p></section>\n";
}

// What --fit does, in words: about this listing when it is fitted, or
// about the notes it would keep when it is not, as the conversion counted
// them by translating the song fitted too.
std::string FitParagraph(int64_t fit_keeps, bool fitted) {
  if (fitted) {
    return "<p>This listing is made with <code>--fit</code>: every voice "
           "is in a block, the programs are numbered by how many notes use "
           "them, a program without a record plays the one a CMF player "
           "gives it (or with <code>--bank</code>, the bank's), a note takes "
           "a voice that is free in its step, the notes keep their releases "
           "and their velocities' volumes (unless <code>--no-releases</code> "
           "and <code>--no-dynamics</code>), and events that the score code "
           "cannot carry are passed over. Its format is the default's.</p>";
  }
  if (fit_keeps == 0) return "";
  return "<p><code>--fit</code> (of cmf2inc and of this preview) puts " +
         GroupedPlural(fit_keeps, "note", "notes") +
         " lost here in no block or for their program in the listing: it "
         "prints every voice in a block, numbers the programs by use so that "
         "the 15 with the most notes can be loaded, and gives a note a voice "
         "that is free in its step; the listing format stays the same.</p>";
}

std::string LossSection(const NoteCounts& counts, int64_t song_notes,
                        size_t bars, bool fitted, int64_t fit_keeps,
                        int64_t without_instrument) {
  std::string html =
      "<section id=\"losses\"><h2>What the listing loses</h2><p>" +
      GroupedPlural(song_notes, "note", "notes") +
      " in the song; the listing plays " + Grouped(static_cast<int64_t>(bars)) +
      " of them.";
  if (without_instrument > 0) {
    html += " Beside them, " +
            GroupedPlural(without_instrument, "note", "notes") +
            " of the MIDI song that the bank has no instrument for are left "
            "out before the conversion, and are not in the roll.";
  }
  html += "</p>";
  html += "<table><tr><th>reason</th><th class=\"n\">notes</th></tr>";
  struct Row {
    NoteFate loss;
    const char* text;
  };
  for (const Row& row : {
           Row{NoteFate::kLeftOutProgram,
               "left out: the channel's program is 15 or more"},
           Row{NoteFate::kLeftOutNote, "left out: the note is 128 or more"},
           Row{NoteFate::kInNoBlock,
               "in no block: the voice ends on program 4 or more"},
           Row{NoteFate::kReplacedInItsStep,
               "replaced in its step by a later note of its voice"},
           Row{NoteFate::kLeftOutNoRecord,
               "left out (--fit): the song holds no record for the "
               "channel's program"},
           Row{NoteFate::kLeftOutDrum,
               "left out (--fit): a drum of rhythm mode (channels 12 to 16)"},
           Row{NoteFate::kLeftOutCut,
               "left out (--fit): after the step where the song was cut"},
           Row{NoteFate::kCutShort,
               "played, but cut short by a take-over (all nine voices "
               "sounded)"},
       }) {
    html += "<tr data-reason-count=\"" + std::string(LossName(row.loss)) +
            "\">" + Cell(row.text) +
            NumberCell(Grouped(counts.by_fate[row.loss])) + "</tr>";
  }
  html += "</table>" + FitParagraph(fit_keeps, fitted) +
          "<p>Every played note also moves to the nearest step "
          "(6 ticks): by at most 3 ticks.</p></section>\n";
  return html;
}

// A --rhythm listing's drums: by drum, the song's drum notes, those the
// listing hits and those it loses, and the hits of block 0.
struct DrumCounts {
  std::array<int64_t, kDrumCount> notes{}, hit{}, lost{}, listed{};
};

DrumCounts CountDrums(const SongNoteLog& log,
                      const std::vector<PlayedNote>& played) {
  DrumCounts counts;
  for (const SongNote& note : log.notes()) {
    if (note.drum < 0) continue;
    ++counts.notes[note.drum];
    ++(IsPlayed(note.fate) ? counts.hit : counts.lost)[note.drum];
  }
  for (const PlayedNote& note : played) {
    if (note.drum >= 0) ++counts.listed[note.drum];
  }
  return counts;
}

std::string DrumsSection(const ReportInput& input, const DrumCounts& counts) {
  const RhythmTable& table = *input.listing.rhythm;
  std::string html =
      "<section id=\"drums\"><h2>The drums</h2><p>This listing is made "
      "with <code>--rhythm</code>: the chip's rhythm mode plays the song's "
      "drums from the table CMF_Rhythm, hit by block 0's hit codes, and the "
      "notes take voices 0 to 5. The roll shows each drum in a row of its "
      "own below the notes.</p><table><tr><th>drum</th><th "
      "class=\"n\">note</th><th class=\"n\">drum notes</th><th "
      "class=\"n\">hit</th><th class=\"n\">lost</th><th class=\"n\">hits "
      "in the listing</th><th>record</th></tr>";
  for (int d = 0; d < kDrumCount; ++d) {
    std::string record;
    for (const uint8_t byte : table.records[d]) {
      record += HexDigits(byte) + " ";
    }
    html += "<tr data-drum=\"" + std::to_string(d) + "\">" +
            Cell(std::string(DrumName(d))) +
            NumberCell(std::to_string(table.notes[d])) +
            NumberCell(Grouped(counts.notes[d])) +
            NumberCell(Grouped(counts.hit[d])) +
            NumberCell(Grouped(counts.lost[d])) +
            NumberCell(Grouped(counts.listed[d])) + "<td class=\"bytes\">" +
            record + "</td></tr>";
  }
  return html +
         "</table><p>A drum hit twice in one step is one hit of the "
         "listing; a drum note lost is one whose program has no "
         "record, or one after a cut.</p></section>\n";
}

// How long the played notes sound in the listing, made with and without
// releases, against their lengths in the song.
std::string LengthsSection(const std::vector<NoteLength>& lengths,
                           bool releases) {
  struct Tally {
    int64_t as_long = 0, longer = 0, shorter = 0;
    double extra = 0;  // steps sounded past the song's note
  };
  Tally plain, kept;
  const auto count = [](Tally& tally, double listing, double song) {
    if (listing < 0) return;
    // Within a step: the listing's times are whole steps.
    if (listing > song + 1) {
      ++tally.longer;
      tally.extra += listing - song;
    } else if (listing < song - 1) {
      ++tally.shorter;
    } else {
      ++tally.as_long;
    }
  };
  for (const NoteLength& length : lengths) {
    count(plain, length.plain, length.song);
    count(kept, length.with_releases, length.song);
  }
  std::string html =
      "<section id=\"lengths\"><h2>How long the notes sound</h2><p>The "
      "listing's notes, made without and with <code>--releases</code>, "
      "against their lengths in the song (within a step). Without releases a "
      "note sounds until its voice's next event or until its envelope dies "
      "away; a sustaining instrument then sounds on through the rest after "
      "it. This page plays the listing made " +
      std::string(releases ? "with" : "without") +
      " them; the roll's pointer shows each note's three lengths.</p>"
      "<table><tr><th>the listing's note</th><th class=\"n\">without "
      "releases</th><th class=\"n\">with releases</th></tr>";
  struct Row {
    const char* text;
    int64_t plain, kept;
  };
  for (const Row& row : {
           Row{"as long as in the song", plain.as_long, kept.as_long},
           Row{"longer", plain.longer, kept.longer},
           Row{"shorter (its voice's next note, or its envelope, ends it)",
               plain.shorter, kept.shorter},
       }) {
    html += "<tr>" + Cell(row.text) + NumberCell(Grouped(row.plain)) +
            NumberCell(Grouped(row.kept)) + "</tr>";
  }
  html += "<tr>" + Cell("steps sounded past the song's notes") +
          NumberCell(Grouped(std::llround(plain.extra))) +
          NumberCell(Grouped(std::llround(kept.extra))) + "</tr>";
  html += "</table>";
  if (!releases && plain.longer > 0) {
    html += "<p>" +
            (plain.longer == 1
                 ? std::string("1 note sounds on past its end in the song; "
                               "<code>--releases</code> would end it where "
                               "the song does.")
                 : Grouped(plain.longer) +
                       " notes sound on past their ends in the song; "
                       "<code>--releases</code> would end them where the "
                       "song does.") +
            "</p>";
  }
  return html + "</section>\n";
}

std::string WarningsSection(const std::vector<Warning>& warnings) {
  std::string html = "<section id=\"warnings\"><h2>Warnings</h2>";
  if (warnings.empty()) {
    html += "<p>None: the listing carries the whole song.</p>";
  } else {
    html += "<ul class=\"warnings\">";
    for (const Warning& warning : warnings) {
      html += "<li>" + Escaped(warning.text) + "</li>";
    }
    html += "</ul>";
  }
  return html + "</section>\n";
}

// What the releases and the notes' volumes cost the blocks: a release
// code each, and a volume byte wherever a voice event carries one that a
// listing of one volume would not (its voice's first note and the first
// after a load carry one anyway).
std::string SizeCostParagraph(const ParsedListing& listing,
                              const ListingFigures& figures) {
  int64_t releases = 0;
  int64_t volumes = 0;
  size_t block_bytes = 0;
  for (int b = 0; b < kBlockCount; ++b) {
    const std::vector<uint8_t>& bytes = listing.blocks[b].bytes;
    block_bytes += figures.blocks[b].bytes;
    std::array<bool, kVoiceCount> started{};
    for (size_t at = 0; at < bytes.size();) {
      const ScoreCode code =
          DecodeCode(std::span<const uint8_t>(bytes).subspan(at));
      if (code.length == 0 || code.kind == CodeKind::kEnd) break;
      at += static_cast<size_t>(code.length);
      if (code.kind == CodeKind::kVoiceRelease) ++releases;
      if (code.kind != CodeKind::kVoiceEvent) continue;
      if (code.has_volume() && started[code.voice] &&
          code.selector == kKeepProgram) {
        ++volumes;
      }
      started[code.voice] = true;
    }
  }
  if (releases == 0 && volumes == 0) {
    return "<p>The blocks hold no releases and no volume bytes but the "
           "ones every listing has.</p>";
  }
  const auto share = [block_bytes](int64_t bytes) {
    return Fixed(block_bytes > 0 ? 100.0 * static_cast<double>(bytes) /
                                       static_cast<double>(block_bytes)
                                 : 0,
                 1) +
           " %";
  };
  return "<p id=\"size-cost\">Of the blocks' " +
         GroupedPlural(static_cast<int64_t>(block_bytes), "byte", "bytes") +
         ", the releases take " + Grouped(releases) + " (" + share(releases) +
         ", a byte each) and the notes' volumes " + Grouped(volumes) + " (" +
         share(volumes) +
         ", a byte where a note changes its voice's volume).</p>";
}

std::string FiguresSection(const ReportInput& input) {
  const ListingFigures& figures = input.figures;
  std::string html =
      "<section id=\"figures\"><h2>The listing</h2><table><tr><th>part</th>"
      "<th class=\"n\">starts at</th><th class=\"n\">bytes</th><th "
      "class=\"n\">rows</th><th>voices</th></tr>";
  auto start = [](size_t offset) {
    const bool past = offset >= ListingFigures::kSegmentBytes;
    return Grouped(static_cast<int64_t>(offset)) +
           (past ? " <span class=\"no\">past 16 bits</span>" : "");
  };
  html += "<tr>" + Cell("CMF_Instruments") + NumberCell(start(0)) +
          NumberCell(Grouped(static_cast<int64_t>(figures.instrument_bytes))) +
          NumberCell("") + Cell("") + "</tr>";
  for (int b = 0; b < kBlockCount; ++b) {
    std::set<int> voices;
    for (int v = 0; v < kVoiceCount; ++v) {
      if (input.listing.blocks[static_cast<size_t>(b)].voice_events[v] > 0) {
        voices.insert(v);
      }
    }
    const BlockFigures& block = figures.blocks[static_cast<size_t>(b)];
    html += "<tr>" + Cell("CMF_Data" + std::to_string(b)) +
            NumberCell(start(figures.BlockStart(b))) +
            NumberCell(Grouped(static_cast<int64_t>(block.bytes))) +
            NumberCell(Grouped(static_cast<int64_t>(block.rows))) +
            Cell(Joined(voices)) + "</tr>";
  }
  html += "<tr>" + Cell("CMF_Offsets") +
          NumberCell(start(figures.OffsetsTableStart())) +
          NumberCell(std::to_string(ListingFigures::kOffsetsTableBytes)) +
          NumberCell("") + Cell("") + "</tr>";
  html += SizeCostParagraph(input.listing, figures);
  const bool fits = figures.FitsOneSegment();
  html += "</table><p>The data takes " +
          Grouped(static_cast<int64_t>(figures.DataEnd())) + " bytes: " +
          (fits ? "<span class=\"yes\">it fits one 64 KiB segment</span>."
                : "<span class=\"no\">more than one 64 KiB segment</span>; "
                  "the offsets past 16 bits would wrap in a 16-bit program.") +
          "</p></section>\n";
  return html;
}

std::string OperatorRow(const char* name, const OperatorParameters& op) {
  auto flag = [](bool on) { return std::string(on ? "on" : "&ndash;"); };
  return "<tr>" + Cell(name) + NumberCell(std::to_string(op.attack)) +
         NumberCell(std::to_string(op.decay)) +
         NumberCell(std::to_string(op.sustain_level) + " (" +
                    std::to_string(op.sustain_level * 3) + " dB)") +
         NumberCell(std::to_string(op.release)) +
         NumberCell(std::to_string(op.multiplier) + " (&times;" +
                    Fixed(MultiplierFactor(op.multiplier),
                          op.multiplier == 0 ? 1 : 0) +
                    ")") +
         NumberCell(std::to_string(op.output_level) + " (" +
                    (op.output_level == 0
                         ? std::string("0")
                         : "&minus;" + Fixed(op.output_level * 0.75, 2)) +
                    " dB)") +
         NumberCell(std::to_string(op.key_scale_level) + " (" +
                    Fixed(KeyScaleDecibelsPerOctave(op.key_scale_level), 1) +
                    " dB/oct)") +
         Cell(std::to_string(op.waveform) + " " + WaveformName(op.waveform)) +
         Cell(flag(op.tremolo)) + Cell(flag(op.vibrato)) +
         Cell(flag(op.sustaining)) + Cell(flag(op.key_scale_rate)) + "</tr>";
}

// Where a fitted listing's records come from, by its program numbers.
std::string ListingInstrumentsTable(const ReportInput& input) {
  if (input.listing_origins.empty()) return "";
  std::string html =
      "<h3>The listing's instruments</h3><table id=\"listing-instruments\">"
      "<tr><th class=\"n\">program</th><th>from</th></tr>";
  for (size_t i = 0; i < input.listing_origins.size(); ++i) {
    html += "<tr>" + NumberCell(std::to_string(i)) +
            Cell(Escaped(input.listing_origins[i])) + "</tr>";
  }
  return html + "</table><h3>The song's records</h3>";
}

std::string InstrumentsSection(const ReportInput& input) {
  const std::span<const InstrumentRegisters> records =
      input.header.instrument_records();
  std::set<int> played_programs;
  for (const SongNote& note : input.notes.notes()) {
    played_programs.insert(note.program);
  }
  for (const std::bitset<256>& programs : input.notes.not_kept().programs) {
    for (int program = 0; program < 256; ++program) {
      if (programs.test(program)) played_programs.insert(program);
    }
  }
  std::string html = "<section id=\"instruments\"><h2>Instruments</h2>" +
                     ListingInstrumentsTable(input);
  if (records.empty()) html += "<p>The song has no instruments.</p>";
  for (size_t i = 0; i < records.size(); ++i) {
    const int program = static_cast<int>(i);
    const InstrumentParameters instrument = DecodeInstrument(records[i]);
    std::string bytes;
    for (const uint8_t byte : records[i]) bytes += HexDigits(byte) + " ";
    std::string use;
    if (program < kVoiceCount) {
      use += "voice " + std::to_string(program) + " holds it at start-up";
    }
    if (played_programs.count(program) > 0) {
      use += std::string(use.empty() ? "" : "; ") + "the song plays it";
    }
    if (program >= kLoadablePrograms) {
      use +=
          std::string(use.empty() ? "" : "; ") + "no voice event can load it";
    }
    const std::string origin = i < input.record_origins.size()
                                   ? input.record_origins[i]
                                   : "the song's own record";
    html += "<h3>Program " + std::to_string(program) +
            (use.empty() ? "" : " <small>(" + use + ")</small>") +
            "</h3><p class=\"origin\">From " + Escaped(PrintableName(origin)) +
            "</p><p class=\"bytes\">" + bytes + "</p>";
    html +=
        "<table><tr><th>operator</th><th class=\"n\">attack</th><th "
        "class=\"n\">decay</th><th class=\"n\">sustain level</th><th "
        "class=\"n\">release</th><th class=\"n\">multiplier</th><th "
        "class=\"n\">output level</th><th class=\"n\">key scaling "
        "level</th><th>waveform</th><th>tremolo</th><th>vibrato</th>"
        "<th>sustaining</th><th>KSR</th></tr>";
    html += OperatorRow("modulator", instrument.modulator);
    html += OperatorRow("carrier", instrument.carrier);
    html +=
        "</table><p>Feedback " + std::to_string(instrument.feedback) +
        ", connection " + std::to_string(instrument.additive ? 1 : 0) +
        (instrument.additive ? " (additive: both operators sound)"
                             : " (FM: the modulator modulates the carrier)") +
        ".</p>";
  }
  return html + "</section>\n";
}

// The counts a tool reads from the page (only numbers: nothing in it needs
// escaping).
std::string DataIsland(const ReportInput& input, const NoteCounts& counts,
                       const DrumCounts& drums, size_t bars, int64_t steps,
                       double span, double pixels_per_step) {
  std::string json =
      "{\"steps\":" + std::to_string(steps) + ",\"span\":" + Fixed(span, 4) +
      ",\"stepsPerSecond\":" +
      Fixed(input.ticks_per_second / double{kTicksPerStep}, 6) +
      ",\"pixelsPerStep\":" + Fixed(pixels_per_step, 4) +
      ",\"soundSeconds\":" + Fixed(input.sound_seconds, 6) +
      ",\"loops\":" + std::to_string(input.loops) +
      ",\"loopStart\":" + std::to_string(input.listing.loop_step.value_or(0)) +
      ",\"drumChannel\":" + std::to_string(input.drum_channel) +
      ",\"songNotes\":" + std::to_string(SongNoteCount(input.notes)) +
      ",\"playedNotes\":" + std::to_string(counts.played) +
      ",\"bars\":" + std::to_string(bars) + ",\"lost\":{";
  bool first = true;
  for (const NoteFate loss : kNoteLosses) {
    json += std::string(first ? "" : ",") + "\"" + std::string(LossName(loss)) +
            "\":" + std::to_string(counts.by_fate[loss]);
    first = false;
  }
  json += "}";
  if (input.listing.rhythm) {
    const auto sum = [](const std::array<int64_t, kDrumCount>& by_drum) {
      int64_t total = 0;
      for (const int64_t count : by_drum) total += count;
      return std::to_string(total);
    };
    json += ",\"drums\":{\"notes\":" + sum(drums.notes) +
            ",\"hit\":" + sum(drums.hit) + ",\"lost\":" + sum(drums.lost) +
            ",\"listingHits\":" + sum(drums.listed) + "}";
  }
  return json + "}";
}

}  // namespace

Status WriteReportHtml(const ReportInput& input, ByteSink& sink) {
  assert(input.ticks_per_second > 0);
  const std::vector<PlayedNote> played =
      PlayedNotesOf(input.listing, input.ticks_per_second);
  const std::vector<PlayedNote> other =
      PlayedNotesOf(input.other_listing, input.ticks_per_second);
  const std::vector<NoteLength> lengths = NoteLengthsOf(
      input.notes.notes(), input.notes.end_tick(),
      input.releases ? other : played, input.releases ? played : other);
  const int64_t steps = ListingSteps(input.listing);
  const NoteCounts counts = CountNotes(input.notes);
  // A cut song goes on past the listing: the roll shows it up to the end of
  // the sound, its tail included.
  const double sound_steps =
      input.notes.end_past_the_cut() >= 0
          ? input.sound_seconds * input.ticks_per_second / kTicksPerStep
          : 0;
  const double span =
      std::max({1.0, static_cast<double>(steps),
                static_cast<double>(input.notes.end_tick()) / kTicksPerStep,
                sound_steps});
  const double pixels_per_step = std::clamp(
      kFirstRollPixels / span, kFewestPixelsPerStep, kMostPixelsPerStep);
  const std::string name = Escaped(PrintableName(input.song_name));

  PageOut page(sink);
  page.Add(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\"><link rel=\"icon\" href=\"data:,\"><title>" +
      name + " &ndash; cmf2inc-preview</title><style>");
  page.Add(kReportStyle);
  page.Add("</style></head><body>\n<h1>" + name +
           "</h1><p class=\"lead\">The song beside what cmf2inc's listing of "
           "it plays, and the listing's sound, by cmf2inc-preview.</p>\n");
  page.Add(SummarySection(input));
  page.Add(SongSection(input, steps, counts));
  AddRollSection(input, played, lengths, steps, span, pixels_per_step, page);
  page.Add(LossSection(counts, SongNoteCount(input.notes), played.size(),
                       input.fitted, input.fit_keeps,
                       input.notes_without_instrument));
  const DrumCounts drums = CountDrums(input.notes, played);
  if (input.listing.rhythm) page.Add(DrumsSection(input, drums));
  page.Add(LengthsSection(lengths, input.releases));
  page.Add(WarningsSection(input.warnings));
  page.Add(FiguresSection(input));
  page.Add(InstrumentsSection(input));
  page.Add("<script type=\"application/json\" id=\"report-data\">" +
           DataIsland(input, counts, drums, played.size(), steps, span,
                      pixels_per_step) +
           "</script>\n<script>");
  page.Add(kReportScript);
  page.Add("</script>\n</body></html>\n");
  return std::move(page).status();
}

}  // namespace cmf2inc

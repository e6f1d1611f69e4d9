#include "report/piano_roll.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <utility>

#include "cmf/note_volume.h"
#include "report/note_loss.h"
#include "score/score_code.h"

namespace cmf2inc {
namespace {

constexpr int kRollPixels = 420;  // the roll's height, about
constexpr int kKeysWidth = 40;
constexpr double kShortestNote = 1.0 / kTicksPerStep;  // drawn, in steps
constexpr double kBarInset = 0.2;  // of a row, above and below a bar

// The roll's text, handed to the page's sink a piece at a time: the largest
// score's roll is about 5 MB, which the page need not hold. After a failed
// write nothing more is written.
class RollOut {
 public:
  explicit RollOut(ByteSink& sink) : sink_(sink) {}

  std::string text;  // what is not yet written

  // Writes the text once it has grown to a piece.
  void Piece() {
    if (text.size() >= kPieceBytes) Flush();
  }
  Status Finish() && {
    Flush();
    return std::move(status_);
  }

 private:
  static constexpr size_t kPieceBytes = 65536;

  void Flush() {
    if (status_.ok() && !text.empty()) {
      status_ = sink_.Write(text.data(), text.size());
    }
    text.clear();
  }

  ByteSink& sink_;
  Status status_;
};

// A coordinate in steps or rows: at most three decimals, no trailing zeros.
void AppendNumber(std::string& out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value,
                                    std::chars_format::fixed, 3);
  assert(result.ec == std::errc());
  char* end = result.ptr;
  if (std::find(text, end, '.') != end) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  out.append(text, end);
}

void AppendAttribute(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendNumber(out, value);
  out += '"';
}

void AppendRect(std::string& out, std::string_view attributes, double x,
                double y, double width, double height) {
  out += "<rect ";
  out += attributes;
  AppendAttribute(out, "x", x);
  AppendAttribute(out, "y", y);
  AppendAttribute(out, "width", width);
  AppendAttribute(out, "height", height);
  out += "/>";
}

bool IsBlackKey(int note) {
  static constexpr std::array<bool, 12> kBlack = {false, true,  false, true,
                                                  false, false, true,  false,
                                                  true,  false, true,  false};
  return kBlack[note % 12];
}

// The rows, top to bottom: one for every note from the highest to the
// lowest of both rolls, and one spare above and below. Notes of 128 and more,
// which no voice event can carry, share one row on top, above the spare.
struct Rows {
  bool high_row = false;  // row 0 holds the notes of 128 and more
  int top_note = 0;       // the note of the first row under it
  int count = 0;
  int pixels = 0;  // of one row
  // A --rhythm listing's drums have five rows at the bottom, in the order
  // of the Drum enum: the first of them, or -1.
  int drum_row = -1;

  int First() const { return high_row ? 1 : 0; }
  double Of(int note) const {
    return note >= kNoteCount ? 0 : First() + top_note - note;
  }
  // A drum's row for a drum note or hit, else its note's.
  double Of(int note, int drum) const {
    return drum >= 0 ? drum_row + drum : Of(note);
  }
  // The note of `row`, or kNoteCount for the high row.
  int NoteOf(int row) const {
    return row < First() ? kNoteCount : top_note - (row - First());
  }
};

Rows RowsFor(const PianoRollInput& input) {
  Rows rows;
  int lowest = kNoteCount, highest = -1;
  auto add = [&](int note) {
    if (note >= kNoteCount) {
      rows.high_row = true;
    } else {
      lowest = std::min(lowest, note);
      highest = std::max(highest, note);
    }
  };
  bool drums = false;
  for (const SongNote& note : input.notes) {
    if (note.drum < 0) add(note.note);
    drums = drums || note.drum >= 0;
  }
  for (const PlayedNote& note : input.played) {
    if (note.drum < 0) add(note.note);
    drums = drums || note.drum >= 0;
  }
  if (highest < 0) lowest = highest = 60;  // none: around middle C
  rows.top_note = std::min(highest + 1, kNoteCount - 1);
  rows.count = rows.First() + rows.top_note - std::max(lowest - 1, 0) + 1;
  if (drums) {
    rows.drum_row = rows.count;
    rows.count += kDrumCount;
  }
  rows.pixels = std::clamp(
      static_cast<int>(std::lround(double{kRollPixels} / rows.count)), 3, 12);
  return rows;
}

std::string NoteName(int note) {
  static constexpr std::array<const char*, 12> kNames = {
      "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  std::string name = kNames[note % 12];
  name += std::to_string(note / 12 - 1);
  return name;
}

// The note names beside the roll: every C, and the black keys' rows.
std::string KeysSvg(const Rows& rows) {
  const int height = rows.count * rows.pixels;
  std::string svg = "<svg class=\"keys\" width=\"" +
                    std::to_string(kKeysWidth) + "\" height=\"" +
                    std::to_string(height) + "\" aria-hidden=\"true\">";
  for (int row = 0; row < rows.count; ++row) {
    const int note = rows.NoteOf(row);
    const int y = row * rows.pixels;
    std::string label;
    if (rows.drum_row >= 0 && row >= rows.drum_row) {
      AppendRect(svg, "class=\"key-drum\"", 0, y, kKeysWidth, rows.pixels);
      // The drums' short names; the page's pointer names them whole.
      static constexpr const char* kDrumLabels[kDrumCount] = {"BD", "SD", "TT",
                                                              "CY", "HH"};
      label = kDrumLabels[row - rows.drum_row];
    } else if (note >= kNoteCount) {
      AppendRect(svg, "class=\"key-none\"", 0, y, kKeysWidth, rows.pixels);
      label = "128+";
    } else if (IsBlackKey(note)) {
      AppendRect(svg, "class=\"key-black\"", 0, y, kKeysWidth, rows.pixels);
    } else if (note % 12 == 0) {
      label = NoteName(note);
    }
    if (!label.empty()) {
      svg += "<text x=\"2\" y=\"";
      svg += std::to_string(y + std::max(rows.pixels, 8));
      svg += "\">" + label + "</text>";
    }
  }
  svg += "</svg>";
  return svg;
}

double TickToStep(int64_t tick) {
  return static_cast<double>(tick) / kTicksPerStep;
}

// Where a note of the song lies, in steps: from its tick to its note off,
// or to the song's end when it has none.
struct Extent {
  double start = 0;
  double width = 0;
};
Extent ExtentOf(const SongNote& note, int64_t song_end_tick) {
  const double start = TickToStep(note.start_tick);
  return {start, std::max(kShortestNote,
                          TickToStep(EndTickOf(note, song_end_tick)) - start)};
}

void AppendSongNotes(RollOut& out, const PianoRollInput& input,
                     const Rows& rows) {
  std::string& svg = out.text;
  svg += "<g class=\"notes\">";
  assert(input.lengths.empty() || input.lengths.size() == input.notes.size());
  for (size_t i = 0; i < input.notes.size(); ++i) {
    out.Piece();
    const SongNote& note = input.notes[i];
    const Extent extent = ExtentOf(note, input.song_end_tick);
    std::string attributes =
        "class=\"note c" + std::to_string(note.channel) + "\"";
    // How long the listing plays it, without and with releases kept.
    if (!input.lengths.empty() && input.lengths[i].plain >= 0) {
      attributes += " data-sounds=\"";
      AppendNumber(attributes, input.lengths[i].plain);
      attributes += ' ';
      AppendNumber(attributes, input.lengths[i].with_releases);
      attributes += '"';
    }
    AppendRect(svg, attributes, extent.start, rows.Of(note.note, note.drum),
               extent.width, 1);
  }
  svg += "</g>";
}

void AppendPlayedNotes(RollOut& out, const PianoRollInput& input,
                       const Rows& rows) {
  std::string& svg = out.text;
  svg += "<g class=\"bars\">";
  for (const PlayedNote& note : input.played) {
    out.Piece();
    const double start = static_cast<double>(note.start_step);
    const double width = std::max(kShortestNote, note.end_step - start);
    if (note.drum >= 0) {
      AppendRect(svg, "class=\"hit d" + std::to_string(note.drum) + "\"", start,
                 rows.Of(note.note, note.drum) + kBarInset, width,
                 1 - 2 * kBarInset);
      continue;
    }
    std::string attributes = "class=\"bar b" + std::to_string(note.block) +
                             " v" + std::to_string(note.voice) + "\"";
    // A quieter note is a lighter bar: its volume byte's attenuation, in
    // the chip's steps of 0.75 dB, fades it to a fifth at the quietest.
    if (note.volume != kNoteVolume) {
      const int steps = AttenuationOf(note.volume);
      attributes += " data-volume=\"" + std::to_string(note.volume) + "\"";
      AppendAttribute(attributes, "fill-opacity",
                      1 - 0.8 * steps / kQuietestAttenuation);
    }
    AppendRect(svg, attributes, start, rows.Of(note.note) + kBarInset, width,
               1 - 2 * kBarInset);
  }
  svg += "</g>";
}

// A lost note is covered by a mark of its reason; a note cut short gets a
// stroke where the take-over cuts it.
void AppendLossMarks(RollOut& out, const PianoRollInput& input,
                     const Rows& rows) {
  std::string& svg = out.text;
  svg += "<g class=\"marks\">";
  for (const SongNote& note : input.notes) {
    out.Piece();
    const NoteFate loss = note.fate;
    if (loss == NoteFate::kPlayed) continue;
    const std::string attributes =
        "class=\"lost\" data-reason=\"" + std::string(LossName(loss)) + "\"";
    const double row = rows.Of(note.note, note.drum);
    if (loss == NoteFate::kCutShort) {
      const double cut = TickToStep(note.cut_tick);
      svg += "<line " + attributes;
      AppendAttribute(svg, "x1", cut);
      AppendAttribute(svg, "x2", cut);
      AppendAttribute(svg, "y1", row - 0.25);
      AppendAttribute(svg, "y2", row + 1.25);
      svg += "/>";
      continue;
    }
    const Extent extent = ExtentOf(note, input.song_end_tick);
    AppendRect(svg, attributes, extent.start, row, extent.width, 1);
  }
  svg += "</g>";
}

}  // namespace

Status WritePianoRollHtml(const PianoRollInput& input, ByteSink& page) {
  const Rows rows = RowsFor(input);
  const double span =
      std::max<double>({1.0, static_cast<double>(input.steps),
                        TickToStep(input.song_end_tick), input.span});
  const double width = std::ceil(span * input.pixels_per_step);
  const int height = rows.count * rows.pixels;

  RollOut out(page);
  std::string& html = out.text;
  html = "<div class=\"roll-frame\">" + KeysSvg(rows);
  html += "<div class=\"roll-scroll\" id=\"roll-scroll\">";
  html += "<div class=\"roll-inner\" id=\"roll-inner\" style=\"width:";
  AppendNumber(html, width);
  html += "px\">";
  // The bar numbers and lines are the script's: it draws those in view.
  html += "<div class=\"ruler\" id=\"ruler\"></div>";
  html += "<svg id=\"roll\" xmlns=\"http://www.w3.org/2000/svg\"";
  AppendAttribute(html, "width", width);
  html += " height=\"" + std::to_string(height) + "\" viewBox=\"0 0 ";
  AppendNumber(html, span);
  html += ' ';
  html += std::to_string(rows.count);
  html += "\" preserveAspectRatio=\"none\" data-row-pixels=\"" +
          std::to_string(rows.pixels) + "\" data-top-note=\"" +
          std::to_string(rows.top_note) + "\" data-first-row=\"" +
          std::to_string(rows.First()) + "\" data-drum-row=\"" +
          std::to_string(rows.drum_row) + "\">";

  // The keyboard's rows, then the grid, under the notes.
  html += "<g class=\"rows\">";
  for (int row = 0; row < rows.count; ++row) {
    const int note = rows.NoteOf(row);
    if (rows.drum_row >= 0 && row >= rows.drum_row) {
      AppendRect(html, "class=\"key-drum\"", 0, row, span, 1);
    } else if (note >= kNoteCount) {
      AppendRect(html, "class=\"key-none\"", 0, row, span, 1);
    } else if (IsBlackKey(note)) {
      AppendRect(html, "class=\"key-black\"", 0, row, span, 1);
    }
  }
  html += "</g><g class=\"barlines\" id=\"barlines\"></g>";
  AppendPlayedNotes(out, input, rows);
  AppendSongNotes(out, input, rows);
  AppendLossMarks(out, input, rows);
  html += "</svg><div class=\"cursor\" id=\"cursor\"></div></div></div></div>";
  return std::move(out).Finish();
}

std::string PianoRollLegendHtml() {
  // A swatch drawn as the roll draws the thing it names.
  auto swatch = [](std::string_view element) {
    return "<svg class=\"swatch\" width=\"28\" height=\"12\" viewBox=\"0 0 28 "
           "12\" aria-hidden=\"true\">" +
           std::string(element) + "</svg>";
  };
  auto item = [](const std::string& mark, std::string_view text) {
    return "<li>" + mark + " " + std::string(text) + "</li>";
  };
  std::string html = "<ul class=\"legend\">";
  std::string blocks;
  for (int block = 0; block < kBlockCount; ++block) {
    blocks += swatch("<rect class=\"bar b" + std::to_string(block) +
                     "\" x=\"1\" y=\"3\" width=\"26\" height=\"6\"/>");
  }
  html += item(blocks,
               "a note the listing plays, filled in the colour of its block, "
               "CMF_Data0 to CMF_Data3: from its step to its voice's next "
               "event, its release, the end of its envelope or the song's "
               "end");
  html += item(swatch("<rect class=\"bar b0\" x=\"1\" y=\"3\" width=\"12\" "
                      "height=\"6\"/><rect class=\"bar b0\" x=\"15\" y=\"3\" "
                      "width=\"12\" height=\"6\" fill-opacity=\"0.4\"/>"),
               "a lighter bar is a quieter note: its volume byte plays the "
               "instrument below its own level (with --fit, from the note's "
               "velocity)");
  html += item(swatch("<rect class=\"note c0\" x=\"1\" y=\"1\" width=\"26\" "
                      "height=\"10\"/>"),
               "a note of the song, outlined in its channel's colour, from "
               "its tick to its note off (or the song's end)");
  html += item(swatch("<rect class=\"hit d1\" x=\"10\" y=\"3\" width=\"8\" "
                      "height=\"6\"/>"),
               "a drum hit of a --rhythm listing, a step long, in the row of "
               "its drum below the notes, where the song's drum notes stand "
               "too");
  struct Loss {
    NoteFate loss;
    const char* text;
  };
  for (const Loss& loss : {
           Loss{NoteFate::kLeftOutProgram,
                "left out: its channel's program is 15 or more, which no "
                "voice can load"},
           Loss{NoteFate::kLeftOutNote, "left out: its note is 128 or more"},
           Loss{NoteFate::kInNoBlock,
                "in no block: its voice ends the song on program 4 or more"},
           Loss{NoteFate::kReplacedInItsStep,
                "replaced in its step: a later note of its voice in the same "
                "step, which the block prints in its place"},
           Loss{NoteFate::kLeftOutNoRecord,
                "left out by --fit: the song holds no record for its "
                "channel's program"},
           Loss{NoteFate::kLeftOutDrum,
                "left out by --fit: a drum of rhythm mode"},
           Loss{NoteFate::kLeftOutCut,
                "left out by --fit: after the step where the song was cut"},
       }) {
    html += item(swatch("<rect class=\"lost\" data-reason=\"" +
                        std::string(LossName(loss.loss)) +
                        "\" x=\"1\" y=\"1\" width=\"26\" height=\"10\"/>"),
                 loss.text);
  }
  html += item(swatch("<rect class=\"note c0\" x=\"1\" y=\"1\" width=\"26\" "
                      "height=\"10\"/><line class=\"lost\" "
                      "data-reason=\"cut-short\" x1=\"12\" x2=\"12\" y1=\"0\" "
                      "y2=\"12\"/>"),
               "cut short: all nine voices sounded and a take-over of its "
               "voice cut it here");
  html += item(swatch("<line class=\"barline\" x1=\"14\" x2=\"14\" y1=\"0\" "
                      "y2=\"12\"/>"),
               "a bar line every 32 steps, as the listing's grid");
  html += item(swatch("<line class=\"cursor-swatch\" x1=\"14\" x2=\"14\" "
                      "y1=\"0\" y2=\"12\"/>"),
               "the cursor: where the sound is");
  html += "</ul>";
  return html;
}

}  // namespace cmf2inc

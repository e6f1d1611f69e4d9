// The report page of small songs, read without a browser: its data island,
// the roll's elements and attributes, and its tables.
#include "report/report.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "listing/listing_reader.h"
#include "report/base64.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

// An organ: its carrier sustains, so a note sounds until its voice's next
// event or its release, and never dies away by itself.
const std::array<uint8_t, 11> kOrgan = {0x01, 0x21, 0x3F, 0x00, 0xF0, 0xF0,
                                        0x00, 0x05, 0,    0,    1};

// How the page is made: the listing it plays (with releases kept or
// without, fitted or not), how much of a cut song its log keeps, how long
// its sound is, and the song's drum channel.
struct PageOptions {
  bool releases = false;
  bool fit = false;
  VelocityCurve dynamics = VelocityCurve::kNone;
  bool rhythm = false;
  NotesAfterACut after_a_cut = {};
  double sound_seconds = 1;
  int drum_channel = kNoDrumChannel;
};

// The page of `song` as cmf2inc-preview writes it, with `audio` as its
// sound.
Status WritePage(const std::vector<uint8_t>& song, const PageOptions& options,
                 std::span<const uint8_t> audio, ByteSink& page) {
  auto conversion = Conversion::Create();
  conversion->KeepSongNotes(true, options.after_a_cut);
  MemorySource source(song);
  ListingStyle style;
  style.releases = options.releases;
  StringSink text;
  const ConversionResult result = conversion->Run(source, "S.CMF", style, text,
                                                  {.fit = options.fit,
                                                   .dynamics = options.dynamics,
                                                   .rhythm = options.rhythm});
  EXPECT_EQ(result.outcome, ConversionResult::kCompleted);
  const std::vector<std::string> origins =
      conversion->listing_instrument_origins();
  ListingStyle other_style = style;
  other_style.releases = !options.releases;
  StringSink other_text;
  EXPECT_TRUE(conversion->PrintAgain("S.CMF", other_style, other_text).ok());
  const ListingReading reading = ReadListing(text.text, style);
  const ListingReading other = ReadListing(other_text.text, other_style);
  EXPECT_TRUE(reading.problems.empty() && other.problems.empty());
  return WriteReportHtml({.song_name = "S.CMF",
                          .header = conversion->header(),
                          .ticks_per_second = 96,
                          .notes = conversion->song_notes(),
                          .listing = reading.listing,
                          .other_listing = other.listing,
                          .releases = options.releases,
                          .fitted = options.fit,
                          .drum_channel = options.drum_channel,
                          .figures = conversion->figures(),
                          .warnings = {},
                          .audio = audio,
                          .sound_seconds = options.sound_seconds,
                          .listing_origins = origins,
                          .fit_keeps = result.fit_keeps},
                         page);
}

std::string PageOf(const std::vector<uint8_t>& song,
                   const PageOptions& options) {
  StringSink page;
  EXPECT_TRUE(WritePage(song, options, {}, page).ok());
  return page.text;
}

std::string Between(const std::string& page, const std::string& from,
                    const std::string& to) {
  const size_t begin = page.find(from);
  if (begin == std::string::npos) return "";
  const size_t end = page.find(to, begin);
  return page.substr(begin, end == std::string::npos ? end : end - begin);
}

using Attributes = std::map<std::string, std::string>;

// The rect and line elements of the roll, in the page's order.
std::vector<Attributes> RollElements(const std::string& page) {
  const std::string roll = Between(page, "<svg id=\"roll\"", "</svg>");
  EXPECT_FALSE(roll.empty());
  static const std::regex kElement("<(rect|line) ([^>]*)/>");
  static const std::regex kAttribute("([a-z0-9-]+)=\"([^\"]*)\"");
  std::vector<Attributes> elements;
  for (std::sregex_iterator e(roll.begin(), roll.end(), kElement), end;
       e != end; ++e) {
    Attributes& attributes = elements.emplace_back();
    attributes["tag"] = (*e)[1];
    const std::string text = (*e)[2];
    for (std::sregex_iterator a(text.begin(), text.end(), kAttribute); a != end;
         ++a) {
      attributes[(*a)[1]] = (*a)[2];
    }
  }
  return elements;
}

// The elements whose class begins with `kind`: "note " for the song's
// outlines, "bar " for the listing's notes, "lost" for the marks.
std::vector<Attributes> OfClass(const std::vector<Attributes>& elements,
                                const std::string& kind) {
  std::vector<Attributes> chosen;
  for (const Attributes& element : elements) {
    const auto found = element.find("class");
    if (found != element.end() && found->second.starts_with(kind)) {
      chosen.push_back(element);
    }
  }
  return chosen;
}

// One attribute of each element; "-" where it has none.
std::vector<std::string> Each(const std::vector<Attributes>& elements,
                              const std::string& name) {
  std::vector<std::string> values;
  for (const Attributes& element : elements) {
    const auto found = element.find(name);
    values.push_back(found == element.end() ? "-" : found->second);
  }
  return values;
}

// The numbers of the table "How long the notes sound": each row's label
// begins with its key; the columns are without and with releases.
struct LengthRow {
  std::string plain, kept;
  bool operator==(const LengthRow&) const = default;
};
std::map<std::string, LengthRow> LengthsTable(const std::string& page) {
  const std::string section =
      Between(page, "<section id=\"lengths\">", "</section>");
  static const std::regex kRow(
      "<tr><td>([^<]*)</td><td class=\"n\">([^<]*)</td><td "
      "class=\"n\">([^<]*)</td></tr>");
  std::map<std::string, LengthRow> rows;
  for (std::sregex_iterator r(section.begin(), section.end(), kRow), end;
       r != end; ++r) {
    const std::string label = (*r)[1];
    std::string key = "?" + label;
    for (const char* known : {"as long", "longer", "shorter", "steps"}) {
      if (label.starts_with(known)) key = known;
    }
    rows[key] = {(*r)[2], (*r)[3]};
  }
  return rows;
}

// A number of the page's data island, by its name.
std::string DataNumber(const std::string& page, const std::string& name) {
  const std::string island =
      Between(page, "<script type=\"application/json\" id=\"report-data\">",
              "</script>");
  std::smatch match;
  if (!std::regex_search(island, match,
                         std::regex("\"" + name + "\":([-0-9.]+)"))) {
    return "none";
  }
  return match[1];
}

TEST(ReportTest, NoteLengthsAgainstTheSongWithAndWithoutReleases) {
  // Channel 0 on the organ at 96 ticks per second. Each song's notes, in
  // ticks, with the steps they sound in the listing without and with
  // releases (to their voice's next event or the song's end, or to their
  // release), counted here by hand; "as long" is within a step.
  struct Case {
    const char* what;
    std::vector<uint8_t> song;
    std::vector<std::string> sounds;  // data-sounds of each note, in order
    std::map<std::string, LengthRow> table;
  };
  const Case cases[] = {
      {// 60: 0-12, 2 steps, sounds 3 (to 62) and 2: one more is as long.
       // 62: 18-30, 2 steps, sounds 3 (to the end at 36) and 2.
       "a step more",
       CmfSongWriter()
           .Instrument(kOrgan)
           .NoteOn(0, 0, 60)
           .NoteOff(12, 0, 60)
           .NoteOn(6, 0, 62)
           .NoteOff(12, 0, 62)
           .EndOfTrack(6)
           .Bytes(),
       {"3 2", "3 2"},
       {{"as long", {"2", "2"}},
        {"longer", {"0", "0"}},
        {"shorter", {"0", "0"}},
        {"steps", {"0", "0"}}}},
      {// 60: 0-11, 1 5/6 steps, sounds 3 (1 1/6 more: longer) and 2.
       "a step and a tick more",
       CmfSongWriter()
           .Instrument(kOrgan)
           .NoteOn(0, 0, 60)
           .NoteOff(11, 0, 60)
           .NoteOn(7, 0, 62)
           .NoteOff(12, 0, 62)
           .EndOfTrack(6)
           .Bytes(),
       {"3 2", "3 2"},
       {{"as long", {"1", "2"}},
        {"longer", {"1", "0"}},
        {"shorter", {"0", "0"}},
        {"steps", {"1", "0"}}}},
      {// A chord 60-68 fills the voices at 0; 70 at 24 takes voice 0 over,
       // 71 at 36 again. 60: 0-30, 5 steps, cut at step 4: one less is as
       // long. 70: 24-48, 4 steps, cut at step 6: shorter. 61-68 and 71
       // end at 48 with the song.
       "take-overs",
       CmfSongWriter()
           .Instrument(kOrgan)
           .NoteOn(0, 0, 60)
           .NoteOn(0, 0, 61)
           .NoteOn(0, 0, 62)
           .NoteOn(0, 0, 63)
           .NoteOn(0, 0, 64)
           .NoteOn(0, 0, 65)
           .NoteOn(0, 0, 66)
           .NoteOn(0, 0, 67)
           .NoteOn(0, 0, 68)
           .NoteOn(24, 0, 70)
           .NoteOff(6, 0, 60)
           .NoteOn(6, 0, 71)
           .NoteOff(12, 0, 61)
           .NoteOff(0, 0, 62)
           .NoteOff(0, 0, 63)
           .NoteOff(0, 0, 64)
           .NoteOff(0, 0, 65)
           .NoteOff(0, 0, 66)
           .NoteOff(0, 0, 67)
           .NoteOff(0, 0, 68)
           .NoteOff(0, 0, 70)
           .NoteOff(0, 0, 71)
           .EndOfTrack(0)
           .Bytes(),
       {"4 4", "8 8", "8 8", "8 8", "8 8", "8 8", "8 8", "8 8", "8 8", "2 2",
        "2 2"},
       {{"as long", {"10", "10"}},
        {"longer", {"0", "0"}},
        {"shorter", {"1", "1"}},
        {"steps", {"0", "0"}}}},
      {// 60 starts and ends at tick 0: 0 steps in the song, longer in the
       // listing, whose release in the step of its note is dropped either
       // way; it sounds to 62 at 24 (4 steps). 62: 24-36, 2 steps.
       "a note of no length at tick 0",
       CmfSongWriter()
           .Instrument(kOrgan)
           .NoteOn(0, 0, 60)
           .NoteOff(0, 0, 60)
           .NoteOn(24, 0, 62)
           .NoteOff(12, 0, 62)
           .EndOfTrack(0)
           .Bytes(),
       {"4 4", "2 2"},
       {{"as long", {"1", "1"}},
        {"longer", {"1", "1"}},
        {"shorter", {"0", "0"}},
        {"steps", {"4", "4"}}}},
      {// 62 starts at 12, where the song ends: played, for 0 steps.
       "a note at the end",
       CmfSongWriter()
           .Instrument(kOrgan)
           .NoteOn(0, 0, 60)
           .NoteOff(12, 0, 60)
           .NoteOn(0, 0, 62)
           .EndOfTrack(0)
           .Bytes(),
       {"2 2", "0 0"},
       {{"as long", {"2", "2"}},
        {"longer", {"0", "0"}},
        {"shorter", {"0", "0"}},
        {"steps", {"0", "0"}}}},
  };
  for (const Case& c : cases) {
    for (bool releases : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (releases ? ", --releases" : ""));
      const std::string page = PageOf(c.song, {.releases = releases});
      EXPECT_EQ(Each(OfClass(RollElements(page), "note "), "data-sounds"),
                c.sounds);
      EXPECT_EQ(LengthsTable(page), c.table);
    }
  }
}

// Under the lengths, what --releases would change: one note, or three, that
// sound a step and more past their ends.
TEST(ReportTest, SaysWhichNotesReleasesWouldEnd) {
  const auto said = [](int notes) {
    CmfSongWriter song;
    song.Instrument(kOrgan);
    for (int n = 0; n < notes; ++n) {
      song.NoteOn(n == 0 ? 0 : 7, 0, 60 + 2 * n).NoteOff(11, 0, 60 + 2 * n);
    }
    const std::string page = PageOf(song.EndOfTrack(7).Bytes(), {});
    const std::string section =
        Between(page, "<section id=\"lengths\">", "</section>");
    return section.substr(section.find("</table>") + 8);
  };
  EXPECT_EQ(said(1),
            "<p>1 note sounds on past its end in the song; "
            "<code>--releases</code> would end it where the song does.</p>");
  EXPECT_EQ(said(3),
            "<p>3 notes sound on past their ends in the song; "
            "<code>--releases</code> would end them where the song does.</p>");
}

TEST(ReportTest, CutShortMarkStandsWhereTheTakeOverCutsTheNote) {
  // Voices 0 to 8 sound from step 0; note 70 takes voice 0 over at step 4
  // and note 71 at step 6: 60 is cut at 4, 70 at 6.
  CmfSongWriter song;
  song.Instrument(kOrgan);
  for (int note = 60; note <= 68; ++note) song.NoteOn(0, 0, note);
  song.NoteOn(24, 0, 70).NoteOn(12, 0, 71).EndOfTrack(12);
  for (bool releases : {false, true}) {
    SCOPED_TRACE(releases ? "--releases" : "no releases");
    const std::string page = PageOf(song.Bytes(), {.releases = releases});
    const std::vector<Attributes> marks = OfClass(RollElements(page), "lost");
    // Notes 60 to 71 take rows 12 (60) to 1 (71) under a spare row; the
    // stroke reaches a quarter of a row past the note's.
    EXPECT_EQ(Each(marks, "data-reason"),
              (std::vector<std::string>{"cut-short", "cut-short"}));
    EXPECT_EQ(Each(marks, "x1"), (std::vector<std::string>{"4", "6"}));
    EXPECT_EQ(Each(marks, "x2"), (std::vector<std::string>{"4", "6"}));
    EXPECT_EQ(Each(marks, "y1"), (std::vector<std::string>{"11.75", "1.75"}));
    EXPECT_EQ(Each(marks, "y2"), (std::vector<std::string>{"13.25", "3.25"}));
    EXPECT_EQ(DataNumber(page, "cut-short"), "2");
  }
}

TEST(ReportTest, LostNotesAreCountedAndDrawnInTheirRows) {
  // Note 60 is played; channel 15's note 64 is left out (program 15), and
  // so is note 200, which shares the row on top with every note of 128 and
  // more. Under it a spare row, then 64 in row 2 and 60 in row 6.
  const std::vector<uint8_t> song = CmfSongWriter()
                                        .Instrument(kOrgan)
                                        .NoteOn(0, 0, 60)
                                        .NoteOn(0, 15, 64)
                                        .NoteOn(0, 1, 200)
                                        .NoteOff(12, 0, 60)
                                        .NoteOff(0, 15, 64)
                                        .NoteOff(0, 1, 200)
                                        .EndOfTrack(0)
                                        .Bytes();
  const std::string page = PageOf(song, {});
  // At the top, above the song and its roll: what the listing plays and
  // loses, in the words of cmf2inc -v.
  const size_t summary = page.find(
      "<section id=\"summary\"><p class=\"summary\">The listing plays 1 of 3 "
      "notes (33 %); 2 left out: 1 on a program of 15 or more, 1 with a note "
      "number of 128 or more. <a href=\"#losses\">What the listing "
      "loses</a>, by reason, is below the roll.</p></section>");
  EXPECT_NE(summary, std::string::npos);
  EXPECT_LT(summary, page.find("<section id=\"song\">"));
  EXPECT_EQ(DataNumber(page, "songNotes"), "3");
  EXPECT_EQ(DataNumber(page, "playedNotes"), "1");
  EXPECT_EQ(DataNumber(page, "bars"), "1");
  EXPECT_EQ(DataNumber(page, "left-out-program"), "1");
  EXPECT_EQ(DataNumber(page, "left-out-note"), "1");
  for (const char* reason :
       {"in-no-block", "replaced-in-its-step", "cut-short"}) {
    EXPECT_EQ(DataNumber(page, reason), "0") << reason;
  }

  // The channels as the messages number them, 1 to 16; a MIDI song's drum
  // channel named as such.
  const auto channel_column = [](const std::string& page) {
    const std::string table = Between(page, "<h3>Channels</h3>", "</table>");
    static const std::regex kFirstCell("<tr><td>([^<]*)</td>");
    std::vector<std::string> cells;
    for (std::sregex_iterator r(table.begin(), table.end(), kFirstCell), end;
         r != end; ++r) {
      cells.push_back((*r)[1]);
    }
    return cells;
  };
  EXPECT_EQ(channel_column(page), (std::vector<std::string>{"1", "2", "16"}));
  StringSink drums;
  ASSERT_TRUE(WritePage(song, {.drum_channel = 15}, {}, drums).ok());
  EXPECT_EQ(channel_column(drums.text),
            (std::vector<std::string>{"1", "2", "16 (drums)"}));
  EXPECT_EQ(DataNumber(drums.text, "drumChannel"), "15");

  const std::vector<Attributes> roll = RollElements(page);
  const std::vector<Attributes> outlines = OfClass(roll, "note ");
  EXPECT_EQ(Each(outlines, "y"), (std::vector<std::string>{"6", "2", "0"}));
  EXPECT_EQ(Each(outlines, "data-sounds"),
            (std::vector<std::string>{"2 2", "-", "-"}));
  const std::vector<Attributes> bars = OfClass(roll, "bar ");
  EXPECT_EQ(Each(bars, "y"), (std::vector<std::string>{"6.2"}));
  const std::vector<Attributes> marks = OfClass(roll, "lost");
  EXPECT_EQ(Each(marks, "data-reason"),
            (std::vector<std::string>{"left-out-program", "left-out-note"}));
  EXPECT_EQ(Each(marks, "y"), (std::vector<std::string>{"2", "0"}));
  EXPECT_EQ(Each(marks, "x"), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(Each(marks, "width"), (std::vector<std::string>{"2", "2"}));
  // The rows behind them: 128 and more on top, the black keys 63 and 61.
  std::vector<std::string> shaded;
  for (const Attributes& row : roll) {
    if (row.at("tag") == "rect" && row.count("class") &&
        row.at("class").starts_with("key-")) {
      shaded.push_back(row.at("class") + " " + row.at("y"));
    }
  }
  EXPECT_EQ(shaded, (std::vector<std::string>{"key-none 0", "key-black 3",
                                              "key-black 5"}));
}

TEST(ReportTest, DrumsHaveRowsOfTheirOwnAndTheirHitsAreCounted) {
  // Note 60 on the organ; in rhythm mode the bass drum at steps 0 and 4 on
  // record 1, the snare at step 2 at note 200, which no drum is hit at. The
  // notes' rows are 61, 60 and 59; the drums' rows follow, 3 to 7.
  const std::vector<uint8_t> song = CmfSongWriter()
                                        .Instrument(kOrgan)
                                        .Instrument(kOrgan)
                                        .Controller(0, 0, 0x67, 1)
                                        .Program(0, 11, 1)
                                        .NoteOn(0, 0, 60)
                                        .NoteOn(0, 11, 36)
                                        .NoteOn(12, 12, 200)
                                        .NoteOn(12, 11, 36)
                                        .EndOfTrack(12)
                                        .Bytes();
  const std::string page = PageOf(song, {.rhythm = true});
  const std::vector<Attributes> roll = RollElements(page);
  const std::vector<Attributes> hits = OfClass(roll, "hit ");
  EXPECT_EQ(Each(hits, "class"),
            (std::vector<std::string>{"hit d0", "hit d0"}));
  EXPECT_EQ(Each(hits, "x"), (std::vector<std::string>{"0", "4"}));
  EXPECT_EQ(Each(hits, "y"), (std::vector<std::string>{"3.2", "3.2"}));
  EXPECT_EQ(Each(OfClass(roll, "note "), "y"),
            (std::vector<std::string>{"1", "3", "4", "3"}));
  const std::vector<Attributes> marks = OfClass(roll, "lost");
  EXPECT_EQ(Each(marks, "data-reason"),
            (std::vector<std::string>{"left-out-note"}));
  EXPECT_EQ(Each(marks, "y"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(Between(page, "data-drum-row=\"", " ").substr(0, 17),
            "data-drum-row=\"3\"");
  EXPECT_EQ(DataNumber(page, "notes"), "3");
  EXPECT_EQ(DataNumber(page, "hit"), "2");
  EXPECT_EQ(DataNumber(page, "lost"), "1");
  EXPECT_EQ(DataNumber(page, "listingHits"), "2");
  EXPECT_NE(page.find("<tr data-drum=\"0\"><td>bass drum</td><td "
                      "class=\"n\">36</td><td class=\"n\">2</td><td "
                      "class=\"n\">2</td><td class=\"n\">0</td><td "
                      "class=\"n\">2</td>"),
            std::string::npos);
  // Without --rhythm no row is the drums'.
  EXPECT_EQ(PageOf(song, {.fit = true}).find("data-drum-row=\"-1\""),
            PageOf(song, {.fit = true}).find("data-drum-row="));
}

// Keeps every write it is given, and fails its write number `failing` (0:
// none) and every one after.
class CountingSink : public ByteSink {
 public:
  explicit CountingSink(int failing = 0) : failing_(failing) {}
  Status Write(const char* data, size_t n) override {
    ++writes;
    if (failing_ > 0 && writes >= failing_) {
      return Status::Failure(kExitInputOutput, "disk full");
    }
    page.append(data, n);
    return Status();
  }
  std::string page;
  int writes = 0;

 private:
  int failing_;
};

// A fitted listing's page: a quieter note is a lighter bar, the figures
// say what the releases and volumes cost, and the instruments where the
// listing's records come from.
TEST(ReportTest, ShowsEachNotesVolumeAndWhatTheVolumesCost) {
  const std::vector<uint8_t> song = CmfSongWriter()
                                        .Instrument(kOrgan)
                                        .NoteOn(0, 0, 60, 127)
                                        .NoteOff(6, 0, 60)
                                        .NoteOn(6, 0, 62, 64)
                                        .NoteOff(6, 0, 62)
                                        .NoteOn(6, 0, 64, 1)
                                        .NoteOff(6, 0, 64)
                                        .NoteOn(0, 5, 67, 127)
                                        .EndOfTrack(12)
                                        .Bytes();
  const std::string page = PageOf(
      song,
      {.releases = true, .fit = true, .dynamics = VelocityCurve::kCmfDriver});
  const std::vector<Attributes> bars = OfClass(RollElements(page), "bar ");
  // The organ is at full level: velocity 64 is 15 steps down, 1 is 31.
  EXPECT_EQ(Each(bars, "data-volume"),
            (std::vector<std::string>{"-", std::to_string(VolumeByteFor(15)),
                                      std::to_string(VolumeByteFor(31)), "-"}));
  EXPECT_EQ(Each(bars, "fill-opacity"),
            (std::vector<std::string>{"-", "0.81", "0.606", "-"}));
  EXPECT_NE(page.find("<p id=\"size-cost\">Of the blocks' "),
            std::string::npos);
  // The third note's release gives way to the last note, on its voice at
  // that moment; that note changes the voice's volume back.
  EXPECT_NE(page.find(", the releases take 2 ("), std::string::npos);
  EXPECT_NE(page.find(" and the notes' volumes 3 ("), std::string::npos);
  // Channel 5's program has no record: the song's only one plays it.
  EXPECT_NE(Between(page, "<table id=\"listing-instruments\">", "</table>")
                .find("<td class=\"n\">0</td><td>the song's record 0</td>"),
            std::string::npos);
  // Not fitted: no volumes, and --fit's hint counts what it would keep:
  // channel 5's note, in no block by default.
  const std::string plain = PageOf(song, {});
  EXPECT_EQ(Each(OfClass(RollElements(plain), "bar "), "data-volume"),
            (std::vector<std::string>{"-", "-", "-"}));
  EXPECT_NE(plain.find("<code>--fit</code> (of cmf2inc and of this preview) "
                       "puts 1 note lost here"),
            std::string::npos);
}

// A song cut by --fit goes on past its listing, by millions of notes in a
// large MIDI song: the page draws it only as far as its sound goes, and
// says how much lies past the cut.
TEST(ReportTest, CutSongIsDrawnAsFarAsItsSoundAndCountedPastIt) {
  // A note at every step, far more than the score holds: the last note
  // played is at step 16,379 (1,023.69 s at 96 ticks a second), the cut.
  CmfSongWriter song;
  song.Instrument(kOrgan);
  const int notes = 30000;
  for (int n = 0; n < notes; ++n) {
    song.NoteOn(n == 0 ? 0 : 3, 0, 40 + n % 40).NoteOff(3, 0, 40 + n % 40);
  }
  const std::vector<uint8_t> bytes = song.EndOfTrack(6).Bytes();
  // Half a second of the song after the cut is 8 steps: the 8 notes there
  // are drawn, and the roll goes on to the sound's end.
  const std::string page = PageOf(bytes, {.fit = true,
                                          .after_a_cut = {.milliseconds = 500},
                                          .sound_seconds = 1024.5});
  EXPECT_EQ(DataNumber(page, "steps"), "16379");
  EXPECT_EQ(DataNumber(page, "span"), "16392.0000");
  EXPECT_EQ(DataNumber(page, "songNotes"), "30000");
  EXPECT_EQ(DataNumber(page, "left-out-cut"), "13620");
  const std::vector<Attributes> elements = RollElements(page);
  EXPECT_EQ(OfClass(elements, "note ").size(), 16380u + 8);
  EXPECT_NE(page.find("<dt>Past the cut</dt><dd>13,620 notes, from step "
                      "16,379 on to the song's end at tick 180,003, 851.34 s "
                      "after the cut; the roll shows the 8 within the sound, "
                      "the other 13,612 are only counted</dd>"),
            std::string::npos)
      << Between(page, "<dt>Length", "</dl>");
  // The channels and the losses count every note.
  EXPECT_NE(page.find("<td>1</td><td class=\"n\">30,000</td>"),
            std::string::npos);
  EXPECT_NE(page.find("30,000 notes in the song"), std::string::npos);

  // Played at twice the song's clock (--ticks-per-second=192), half a
  // second is 16 steps.
  const std::string faster = PageOf(
      bytes, {.fit = true,
              .after_a_cut = {.milliseconds = 500, .ticks_per_second = 192}});
  EXPECT_EQ(OfClass(RollElements(faster), "note ").size(), 16380u + 16);

  // Kept whole, as the log keeps any song unless told otherwise.
  const std::string whole = PageOf(bytes, {.fit = true});
  EXPECT_EQ(OfClass(RollElements(whole), "note ").size(), 30000u);
  EXPECT_NE(whole.find("; the roll shows them all</dd>"), std::string::npos);
}

TEST(ReportTest, ThePageIsWrittenInPartsAndStopsAtAFailedWrite) {
  const std::vector<uint8_t> song = CmfSongWriter()
                                        .Instrument(kOrgan)
                                        .NoteOn(0, 0, 60)
                                        .NoteOff(12, 0, 60)
                                        .EndOfTrack(0)
                                        .Bytes();
  // Sound of several base64 pieces: in the page whole, as one data: URI.
  std::vector<uint8_t> audio(150001);
  for (size_t i = 0; i < audio.size(); ++i) {
    audio[i] = static_cast<uint8_t>(i % 253);
  }
  CountingSink whole;
  ASSERT_TRUE(WritePage(song, {}, audio, whole).ok());
  EXPECT_GT(whole.writes, 10);
  EXPECT_TRUE(Between(whole.page, "data:audio/ogg;base64,", "\"") ==
              "data:audio/ogg;base64," + Base64(audio));
  EXPECT_TRUE(whole.page.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(whole.page.ends_with("</body></html>\n"));

  // A write that fails, in the sound or after it, is the page's failure,
  // and nothing is written after it.
  for (const int failing : {1, 6, whole.writes}) {
    CountingSink cut(failing);
    const Status written = WritePage(song, {}, audio, cut);
    EXPECT_EQ(written.exit_status(), kExitInputOutput) << failing;
    EXPECT_EQ(written.reason(), "disk full");
    EXPECT_EQ(cut.writes, failing);
    EXPECT_TRUE(whole.page.starts_with(cut.page));
  }
}

}  // namespace
}  // namespace cmf2inc

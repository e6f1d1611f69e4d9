// The listing in every assembler syntax, assembled by the real assemblers:
// no warnings, and an image equal to what the default listing's DB and DW
// lines denote.
#include "listing/listing_style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion/conversion_messages.h"
#include "listing/listing_reader.h"
#include "support/c_compiler.h"
#include "support/fixtures.h"
#include "support/midi_fixtures.h"
#include "support/run_program.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::CLanguage;
using testing::CLanguages;
using testing::CompileC;
using testing::CompilerRun;
using testing::ConvertBytes;
using testing::FindOnPath;
using testing::ListingLines;
using testing::ReadWholeFile;
using testing::RunProgram;
using testing::RunResult;
using testing::TemporaryFolder;
using testing::WriteWholeFile;
using Bytes = std::vector<uint8_t>;

constexpr InstrumentRegisters kLead = {0x21, 0x21, 0x1B, 0x00, 0xF2, 0xF4,
                                       0x56, 0x45, 0x00, 0x00, 0x0A};

Bytes DemoSong() {
  const std::string text =
      ReadWholeFile(std::string(CMF2INC_SOURCE_DIR) + "/examples/demo.cmf");
  return Bytes(text.begin(), text.end());
}

// A new note at every step on channel 0, never released, with three
// instruments: each step adds a take-over and a wait to block 0.
Bytes StepsSong(int steps) {
  CmfSongWriter song;
  song.Instrument(kLead).Instrument(kLead).Instrument(kLead);
  for (int i = 0; i < steps; ++i) song.NoteOn(i == 0 ? 0 : 6, 0, 36 + i % 60);
  return song.EndOfTrack(6).Bytes();
}
// The largest such song whose data fits one 64 KiB segment.
constexpr int kStepsThatFit = 21808;

// Notes on all nine voices, a take-over and program loads.
Bytes EveryVoiceSong() {
  CmfSongWriter song;
  song.Instrument(kLead);
  for (int channel = 0; channel < 12; ++channel) {
    song.NoteOn(0, channel, 48 + channel);
  }
  for (int channel = 0; channel < 12; ++channel) {
    song.NoteOff(12, channel, 48 + channel);
  }
  return song.Program(0, 4, 1).NoteOn(6, 4, 60).EndOfTrack(30).Bytes();
}

// Two notes 5,000 steps apart: waits beyond one LongWait.
Bytes LongWaitSong() {
  return CmfSongWriter()
      .Instrument(kLead)
      .NoteOn(0, 0, 60)
      .NoteOn(6 * 5000, 1, 62)
      .EndOfTrack(6 * 40)
      .Bytes();
}

// D_RUNNIN of freedoom2.wad, turned into a CMF song with the WAD's own bank.
Bytes FreedoomSong() {
  const Bank bank =
      testing::BankOf(testing::WadLump(testing::kFreedoomWad, "GENMIDI"));
  return testing::ConvertMidi(
             testing::WadLump(testing::kFreedoomWad, "D_RUNNIN"), bank)
      .song.cmf;
}

ListingStyle StyleFor(const ListingSyntax& syntax) {
  ListingStyle style;
  style.syntax = &syntax;
  return style;
}

// What the DB and DW lines of a listing denote, assembled from origin 0:
// the instruments, the drums' table of a --rhythm listing, the four
// blocks, then the offsets table.
std::string ImageOf(const ParsedListing& listing) {
  std::string image;
  for (const InstrumentRegisters& registers : listing.instruments) {
    image.append(registers.begin(), registers.end());
  }
  if (listing.rhythm) {
    for (const InstrumentRegisters& registers : listing.rhythm->records) {
      image.append(registers.begin(), registers.end());
    }
    image.append(listing.rhythm->notes.begin(), listing.rhythm->notes.end());
  }
  std::array<size_t, kBlockCount> starts{};
  for (int block = 0; block < kBlockCount; ++block) {
    starts[block] = image.size();
    const Bytes& bytes = listing.blocks[block].bytes;
    image.append(bytes.begin(), bytes.end());
  }
  const auto word = [&image](size_t value) {
    image += static_cast<char>(value & 0xFF);
    image += static_cast<char>((value >> 8) & 0xFF);
  };
  for (int block = 0; block < kBlockCount; ++block) {
    word(1);
    word(starts[block]);
    word(starts[block] + listing.restart[block]);
  }
  return image;
}

struct Assembled {
  bool ran = false;
  std::string messages;  // whatever the tools printed
  std::string image;
};

class AssemblerTest : public ::testing::Test {
 protected:
  std::string Tool(const std::string& name) {
    const std::string path = FindOnPath(name);
    if (path.empty()) {
      ADD_FAILURE() << name << " is not on PATH (Debian: nasm, binutils)";
    }
    return path;
  }

  // Runs one tool in the folder; false, with its messages, when it fails.
  bool Step(const std::string& tool, const std::vector<std::string>& arguments,
            Assembled& assembled) {
    testing::RunOptions options;
    options.working_directory = folder_.path();
    const RunResult run = RunProgram(Tool(tool), arguments, options);
    assembled.messages += run.out + run.err;
    return run.status == 0;
  }

  Assembled Nasm(const std::string& text, const std::string& name = "song") {
    EXPECT_TRUE(WriteWholeFile(folder_.PathOf(name + ".asm"), text));
    Assembled assembled;
    assembled.ran = Step(
        "nasm", {"-f", "bin", "-w+all", "-o", name + ".bin", name + ".asm"},
        assembled);
    if (assembled.ran) {
      assembled.image = ReadWholeFile(folder_.PathOf(name + ".bin"));
    }
    return assembled;
  }

  // Linked, a 32-bit object at origin 0: 32-bit objects keep a symbol's
  // offset in the data, so the assembler itself checks that every offset
  // fits its word. Not linked, a native object, whose offsets are left to
  // the linker.
  Assembled Gas(const std::string& text, bool link = true) {
    EXPECT_TRUE(WriteWholeFile(folder_.PathOf("song.s"), text));
    Assembled assembled;
    std::vector<std::string> arguments = {"-o", "song.o", "song.s"};
    if (link) arguments.insert(arguments.begin(), "--32");
    assembled.ran = Step("as", arguments, assembled);
    if (assembled.ran && link) {
      assembled.ran = Step("ld",
                           {"-m", "elf_i386", "-Ttext=0", "-e", "0",
                            "--oformat=binary", "-o", "song.bin", "song.o"},
                           assembled);
      if (assembled.ran) {
        assembled.image = ReadWholeFile(folder_.PathOf("song.bin"));
      }
    }
    return assembled;
  }

  // Compiled as `language` into a program that writes the image an
  // assembler makes of the listing: the tables' bytes in order, and the
  // offsets table's words with each pointer as the offset from origin 0 of
  // the byte it points to. `rhythm`: the listing has the drums' table.
  Assembled CompiledC(const std::string& listing, const CLanguage& language,
                      bool rhythm = false) {
    EXPECT_TRUE(WriteWholeFile(folder_.PathOf("song.c"), listing));
    EXPECT_TRUE(WriteWholeFile(folder_.PathOf("image.c"), kImageProgram));
    Assembled compiled;
    const CompilerRun compile =
        CompileC(folder_, language, "image.c", "image.o",
                 rhythm ? std::vector<std::string>{"-DWITH_RHYTHM"}
                        : std::vector<std::string>{});
    compiled.messages = compile.messages;
    if (!compile.ran) return compiled;
    const CompilerRun link = testing::LinkC(
        folder_, {"image.o"}, "image", std::string(language.name) == "C++");
    compiled.messages += link.messages;
    if (!link.ran) return compiled;
    compiled.ran =
        RunProgram(folder_.PathOf("image"), {folder_.PathOf("song.bin")})
            .status == 0;
    compiled.image = ReadWholeFile(folder_.PathOf("song.bin"));
    return compiled;
  }

  // The song's listing in NASM's and GNU as's syntax assembles, and its C
  // listing compiles in every C language into a program that writes, the
  // bytes that the MASM listing denotes.
  void ExpectEverySyntaxAssembles(const Bytes& song,
                                  const ConversionOptions& options = {}) {
    const auto masm = ConvertBytes(song, "SONG.CMF", ListingStyle(), options);
    ASSERT_EQ(masm.result.outcome, ConversionResult::kCompleted);
    ASSERT_LE(masm.figures.DataEnd(), 65536u);
    const ParsedListing read = ReadListing(masm.listing).listing;
    const std::string image = ImageOf(read);

    const auto nasm =
        ConvertBytes(song, "SONG.CMF", StyleFor(kNasmSyntax), options);
    const Assembled by_nasm = Nasm(nasm.listing);
    EXPECT_TRUE(by_nasm.ran);
    EXPECT_EQ(by_nasm.messages, "");
    EXPECT_TRUE(by_nasm.image == image) << "NASM's image differs";

    const auto gas =
        ConvertBytes(song, "SONG.CMF", StyleFor(kGasSyntax), options);
    const Assembled by_gas = Gas(gas.listing);
    EXPECT_TRUE(by_gas.ran);
    EXPECT_EQ(by_gas.messages, "");
    EXPECT_TRUE(by_gas.image == image) << "GNU as's image differs";

    // A name that would end the comment, nest one, and, before a line end,
    // splice the next line with C89's trigraph.
    const auto c_listing =
        ConvertBytes(song, "/*S*/ONG.CMF?\?/", StyleFor(kCSyntax), options);
    for (const CLanguage& language : CLanguages()) {
      SCOPED_TRACE(language.name);
      const Assembled compiled =
          CompiledC(c_listing.listing, language, read.rhythm.has_value());
      EXPECT_TRUE(compiled.ran);
      EXPECT_EQ(compiled.messages.substr(0, 2000), "");
      EXPECT_TRUE(compiled.image == image) << "the C program's image differs";
    }
  }

  static constexpr const char* kImageProgram =
      "#include <stdio.h>\n"
      "#include \"song.c\"\n"
      "static const unsigned char *const blocks[4] = {\n"
      "    CMF_Data0, CMF_Data1, CMF_Data2, CMF_Data3};\n"
      "static const unsigned long sizes[4] = {\n"
      "    sizeof CMF_Data0, sizeof CMF_Data1, sizeof CMF_Data2,\n"
      "    sizeof CMF_Data3};\n"
      "static void word(FILE *out, unsigned long value) {\n"
      "  putc((int)(value & 0xFF), out);\n"
      "  putc((int)((value >> 8) & 0xFF), out);\n"
      "}\n"
      "#ifdef WITH_RHYTHM\n"
      "#define RHYTHM_BYTES (sizeof CMF_Rhythm)\n"
      "#else\n"
      "#define RHYTHM_BYTES 0UL\n"
      "#endif\n"
      "static unsigned long offset_of(const unsigned char *p) {\n"
      "  unsigned long at = CMF_NInstruments * 11UL + RHYTHM_BYTES;\n"
      "  unsigned long i;\n"
      "  int b;\n"
      "  for (b = 0; b < 4; ++b) {\n"
      "    for (i = 0; i < sizes[b]; ++i) {\n"
      "      if (p == blocks[b] + i) return at + i;\n"
      "    }\n"
      "    at += sizes[b];\n"
      "  }\n"
      "  return 0xFFFFUL;\n"
      "}\n"
      "int main(int argc, char **argv) {\n"
      "  FILE *out = fopen(argv[1], \"wb\");\n"
      "  int b;\n"
      "  (void)argc;\n"
      "  fwrite(CMF_Instruments, 1, CMF_NInstruments * 11UL, out);\n"
      "#ifdef WITH_RHYTHM\n"
      "  fwrite(CMF_Rhythm, 1, sizeof CMF_Rhythm, out);\n"
      "#endif\n"
      "  for (b = 0; b < 4; ++b) fwrite(blocks[b], 1, sizes[b], out);\n"
      "  for (b = 0; b < 4; ++b) {\n"
      "    word(out, CMF_Offsets[b].in_use);\n"
      "    word(out, offset_of(CMF_Offsets[b].start));\n"
      "    word(out, offset_of(CMF_Offsets[b].restart));\n"
      "  }\n"
      "  return fclose(out) != 0;\n"
      "}\n";

  TemporaryFolder folder_;
};

TEST_F(AssemblerTest, EverySyntaxAssemblesToTheDefaultListingsBytes) {
  struct Case {
    const char* what;
    Bytes song;
  };
  for (const Case& c : {
           Case{"the demo", DemoSong()},
           Case{"an empty score", CmfSongWriter().EndOfTrack(0).Bytes()},
           Case{"the largest steps song that fits", StepsSong(kStepsThatFit)},
           Case{"every voice", EveryVoiceSong()},
           Case{"waits over 4096 steps", LongWaitSong()},
           Case{"a MIDI song of Debian's freedoom", FreedoomSong()},
       }) {
    SCOPED_TRACE(c.what);
    ExpectEverySyntaxAssembles(c.song);
  }
}

// The drums' table and hits, the loop's constant, labels and offsets, and
// --voices' constant, in every syntax.
TEST_F(AssemblerTest, EverySyntaxAssemblesTheExtensionsToTheirBytes) {
  CmfSongWriter drums;
  drums.Instrument(kLead).Controller(0, 0, 0x67, 1).Program(0, 12, 0);
  for (int n = 0; n < 40; ++n) {
    drums.NoteOn(n == 0 ? 0 : 18, n % 3 == 0 ? 12 : 0, 50 + n % 7);
  }
  const Bytes drums_song = drums.EndOfTrack(30).Bytes();
  struct Case {
    const char* what;
    Bytes song;
    ConversionOptions options;
  };
  for (const Case& c : {
           Case{"drums, a loop and voices",
                drums_song,
                {.rhythm = true,
                .loop = LoopPoint{.count = 50},
                .voices = 0x00E}},
           Case{"the demo looped on the grid",
                DemoSong(),
                {.loop = LoopPoint{.count = 64}}},
           Case{"waits over 4096 steps looped inside one",
                LongWaitSong(),
                {.fit = true, .loop = LoopPoint{.count = 3000}}},
       }) {
    SCOPED_TRACE(c.what);
    ExpectEverySyntaxAssembles(c.song, c.options);
  }
}

TEST_F(AssemblerTest, DataPastOneSegmentIsWarnedAndStillAssembles) {
  const auto fits = ConvertBytes(StepsSong(kStepsThatFit));
  EXPECT_EQ(Warnings(fits.result, fits.figures, SymbolNames(), kNoDrumChannel),
            std::vector<Warning>{});

  const auto one_more = ConvertBytes(StepsSong(kStepsThatFit + 1));
  EXPECT_EQ(one_more.figures.DataEnd(), 65539u);
  EXPECT_EQ(Warnings(one_more.result, one_more.figures, SymbolNames(),
                     kNoDrumChannel),
            (std::vector<Warning>{
                {WarningKind::kSegment,
                 "the listing's data (instruments, blocks and offsets table) "
                 "takes 65539 bytes, more than one 64 KiB segment: the end of "
                 "CMF_Offsets lies past offset 65535"}}));

  const auto largest =
      ConvertBytes(StepsSong(21837), "SONG.CMF", StyleFor(kNasmSyntax));
  EXPECT_EQ(
      Warnings(largest.result, largest.figures, SymbolNames(), kNoDrumChannel),
      (std::vector<Warning>{
          {WarningKind::kSegment,
           "the listing's data (instruments, blocks and offsets table) "
           "takes 65620 bytes, more than one 64 KiB segment: the offsets "
           "of CMF_Data1 (65554), CMF_Data2 (65568), CMF_Data3 (65582) "
           "and CMF_Offsets (65596) do not fit 16 bits"}}));
  EXPECT_TRUE(Nasm(largest.listing).ran);
  const auto gas =
      ConvertBytes(StepsSong(21837), "SONG.CMF", StyleFor(kGasSyntax));
  EXPECT_TRUE(Gas(gas.listing, /*link=*/false).ran);
}

TEST_F(AssemblerTest, TwoSongsWithPrefixesAndClocksShareOneProgram) {
  ListingStyle first = StyleFor(kNasmSyntax);
  first.symbols = SymbolNames("Title_");
  first.clock_symbol = true;
  ListingStyle second = first;
  second.symbols = SymbolNames("level2");
  const Bytes song = LongWaitSong();
  const Bytes fast_song = CmfSongWriter()
                              .TicksPerSecond(0x1234)
                              .NoteOn(0, 0, 60)
                              .EndOfTrack(6)
                              .Bytes();
  ASSERT_TRUE(WriteWholeFile(folder_.PathOf("title.inc"),
                             ConvertBytes(song, "t.cmf", first).listing));
  ASSERT_TRUE(WriteWholeFile(folder_.PathOf("level2.inc"),
                             ConvertBytes(fast_song, "l.cmf", second).listing));
  const Assembled program = Nasm(
      "    mov ax, Title_TicksPerSecond\n"
      "    mov bx, level2TicksPerSecond\n"
      "    mov si, Title_Offsets\n"
      "    mov cx, level2NInstruments\n"
      "    ret\n"
      "%include \"title.inc\"\n"
      "%include \"level2.inc\"\n",
      "program");
  EXPECT_TRUE(program.ran);
  EXPECT_EQ(program.messages, "");
  // mov ax, 96; mov bx, 1234h; then the first song's table's offset.
  ASSERT_GE(program.image.size(), 12u);
  EXPECT_EQ(program.image.substr(0, 6),
            std::string("\xB8\x60\x00\xBB\x34\x12", 6));
  EXPECT_EQ(program.image.substr(9, 3), std::string("\xB9\x00\x00", 3));
}

TEST_F(AssemblerTest, LongestPrefixAssemblesInEverySyntax) {
  const std::string prefix(kLongestSymbolPrefix, 'P');
  const Bytes song = LongWaitSong();
  ListingStyle masm;
  masm.symbols = SymbolNames(prefix);
  const std::string image = ImageOf(
      ReadListing(ConvertBytes(song, "SONG.CMF", masm).listing, masm).listing);
  for (const ListingSyntax* syntax : {&kNasmSyntax, &kGasSyntax}) {
    SCOPED_TRACE(syntax->name);
    ListingStyle style = StyleFor(*syntax);
    style.symbols = SymbolNames(prefix);
    style.clock_symbol = true;
    const std::string listing = ConvertBytes(song, "SONG.CMF", style).listing;
    const Assembled assembled =
        syntax == &kNasmSyntax ? Nasm(listing) : Gas(listing);
    EXPECT_TRUE(assembled.ran) << assembled.messages.substr(0, 400);
    EXPECT_EQ(assembled.messages, "");
    EXPECT_TRUE(assembled.image == image) << "the image differs";
  }
}

TEST(ListingStyleTest, EverySyntaxWritesItsOwnFrameAndKeepsTheColumns) {
  const Bytes song =
      CmfSongWriter().Instrument(kLead).NoteOn(0, 0, 60).EndOfTrack(6).Bytes();
  struct Case {
    const ListingSyntax* syntax;
    // Lines 1, 7 and 10, the moment's row, the end row, the row before it
    // and the last line.
    std::vector<std::string> lines;
  };
  for (const Case& c : {
           Case{&kMasmSyntax,
                {"; --------------------------------", "CMF_NInstruments = 1",
                 "    DB 021h, 021h, 01Bh, 000h, 0F2h, 0F4h, 056h, 045h, "
                 "000h, 000h, 00Ah",
                 "    DB           000h,0BCh,0FEh", "    DB 0FFh",
                 "    DB 0D0h     ",
                 "    DW 1, OFFSET CMF_Data3, OFFSET CMF_Data3"}},
           Case{&kNasmSyntax,
                {"; --------------------------------", "CMF_NInstruments equ 1",
                 "    DB 021h, 021h, 01Bh, 000h, 0F2h, 0F4h, 056h, 045h, "
                 "000h, 000h, 00Ah",
                 "    DB           000h,0BCh,0FEh", "    DB 0FFh",
                 "    DB 0D0h     ", "    DW 1, CMF_Data3, CMF_Data3"}},
           Case{&kGasSyntax,
                {"# --------------------------------", "CMF_NInstruments = 1",
                 " .byte 0x21, 0x21, 0x1B, 0x00, 0xF2, 0xF4, 0x56, 0x45, "
                 "0x00, 0x00, 0x0A",
                 " .byte           0x00,0xBC,0xFE", " .byte 0xFF",
                 " .byte 0xD0     ", " .word 1, CMF_Data3, CMF_Data3"}},
       }) {
    SCOPED_TRACE(c.syntax->name);
    const std::vector<std::string> lines =
        ListingLines(ConvertBytes(song, "S.CMF", StyleFor(*c.syntax)).listing);
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[0], c.lines[0]);
    EXPECT_EQ(lines[6], c.lines[1]);
    EXPECT_EQ(lines[9], c.lines[2]);
    EXPECT_EQ(lines[14], c.lines[3] + std::string(120, ' '));
    EXPECT_EQ(lines[15], c.lines[5]);
    EXPECT_EQ(lines[16], c.lines[4]);
    EXPECT_EQ(lines.back(), c.lines[6]);
    EXPECT_EQ(lines[14].size(), 151u);
  }
}

// The lines of data block `block`, from the line that opens it to its end
// row.
std::vector<std::string> BlockLines(const std::vector<std::string>& lines,
                                    const std::string& opening,
                                    const std::string& end_row) {
  const auto first = std::find(lines.begin(), lines.end(), opening);
  const auto last = std::find(first, lines.end(), end_row);
  EXPECT_NE(last, lines.end()) << opening;
  return std::vector<std::string>(first + (first != lines.end()),
                                  last + (last != lines.end()));
}

TEST(ListingStyleTest, CListingHoldsTheAssemblersRowsEachWithAComma) {
  for (const Bytes& song : {DemoSong(), EveryVoiceSong(), LongWaitSong(),
                            CmfSongWriter().EndOfTrack(192).Bytes()}) {
    for (const bool releases : {false, true}) {
      ListingStyle gas = StyleFor(kGasSyntax);
      ListingStyle c = StyleFor(kCSyntax);
      gas.releases = c.releases = releases;
      const std::vector<std::string> gas_lines =
          ListingLines(ConvertBytes(song, "S.CMF", gas).listing);
      const std::vector<std::string> c_lines =
          ListingLines(ConvertBytes(song, "S.CMF", c).listing);
      for (int b = 0; b < kBlockCount; ++b) {
        const std::string data = "CMF_Data" + std::to_string(b);
        const std::vector<std::string> rows = BlockLines(
            gas_lines, data + ":", std::string(kGasSyntax.byte_row) + "0xFF");
        std::vector<std::string> expected;
        for (const std::string& row : rows) {
          if (row.empty() || row == kGasSyntax.bare_row) {
            expected.push_back(row.empty() ? "" : "       /* no wait */");
          } else {
            expected.push_back("       " + row.substr(7) + ",");
          }
        }
        EXPECT_EQ(BlockLines(c_lines, "const unsigned char " + data + "[] = {",
                             "       0xFF,"),
                  expected)
            << data;
      }
    }
  }
}

TEST(ListingStyleTest, CListingDefinesItsTablesAndConstantsInCsFrame) {
  ListingStyle style = StyleFor(kCSyntax);
  style.clock_symbol = true;
  const std::vector<std::string> lines = ListingLines(
      ConvertBytes(CmfSongWriter().Instrument(kLead).EndOfTrack(6).Bytes(),
                   "S.CMF", style)
          .listing);
  const std::vector<std::string> head = {
      "/* -------------------------------- */",
      "/* Converted CMF File: S.CMF */",
      "/* cmf2inc: CMF to assembler data */",
      "",
      "#ifndef CMF2INC_BLOCK_DEFINED",
      "#define CMF2INC_BLOCK_DEFINED",
      "/* A block's row of an offsets table: in use (1) or done from the",
      "   start (0), where it starts, and where a player that repeats the",
      "   song restarts it. */",
      "struct cmf2inc_block {",
      "  unsigned short in_use;",
      "  const unsigned char* start;",
      "  const unsigned char* restart;",
      "};",
      "#endif",
      "",
      "#ifdef __cplusplus",
      "extern \"C\" {",
      "#endif",
      "",
      "/* === Instruments */",
      "",
      "#define CMF_NInstruments 1",
      "#define CMF_TicksPerSecond 96",
      "",
      "extern const unsigned char CMF_Instruments[][11];",
      "const unsigned char CMF_Instruments[][11] = {",
      "    {0x21, 0x21, 0x1B, 0x00, 0xF2, 0xF4, 0x56, 0x45, 0x00, 0x00, 0x0A},",
      "};",
      "",
      "/* === Data */",
      "",
      "extern const unsigned char CMF_Data0[];",
      "const unsigned char CMF_Data0[] = {",
      "       0xD0     ,",
      "       0xFF,",
      "};",
      "",
      "",
      "extern const unsigned char CMF_Data1[];",
      "const unsigned char CMF_Data1[] = {"};
  ASSERT_GT(lines.size(), head.size());
  EXPECT_EQ(
      std::vector<std::string>(lines.begin(), lines.begin() + head.size()),
      head);
  const std::vector<std::string> tail = {
      "",
      "",
      "",
      "extern const struct cmf2inc_block CMF_Offsets[4];",
      "const struct cmf2inc_block CMF_Offsets[4] = {",
      "    {1, CMF_Data0, CMF_Data0},",
      "    {1, CMF_Data1, CMF_Data1},",
      "    {1, CMF_Data2, CMF_Data2},",
      "    {1, CMF_Data3, CMF_Data3},",
      "};",
      "",
      "#ifdef __cplusplus",
      "}",
      "#endif"};
  EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()),
            tail);
}

TEST(ListingStyleTest, NameInACCommentNeitherEndsNorOpensOne) {
  EXPECT_EQ(NameInComment("a*/b/*c*/*d**e/", kCSyntax), "a?/b/?c?/?d**e/");
  EXPECT_EQ(NameInComment("a*/b\x01", kNasmSyntax), "a*/b?");
}

TEST(ListingStyleTest, PrefixRenamesEverySymbolAndTheClockFollowsTheCount) {
  ListingStyle style = StyleFor(kNasmSyntax);
  style.symbols = SymbolNames("Tune_");
  style.clock_symbol = true;
  const std::string listing =
      ConvertBytes(CmfSongWriter().TicksPerSecond(140).EndOfTrack(0).Bytes(),
                   "S.CMF", style)
          .listing;
  const std::vector<std::string> lines = ListingLines(listing);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 10),
            (std::vector<std::string>{"", "Tune_NInstruments equ 0",
                                      "Tune_TicksPerSecond equ 140", "",
                                      "Tune_Instruments:"}));
  for (const char* label : {"\r\nTune_Data0:\r\n", "\r\nTune_Data3:\r\n",
                            "\r\nTune_Offsets:\r\n", ", Tune_Data2\r\n"}) {
    EXPECT_NE(listing.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(listing.find("CMF_"), std::string::npos);
}

TEST(ListingStyleTest, PrefixesAreSymbolsInEverySyntax) {
  for (const char* good : {"CMF_", "a", "_", "Level_2_", "x9"}) {
    EXPECT_TRUE(IsSymbolPrefix(good)) << good;
  }
  for (const char* bad : {"", "9a", "a-b", "a b", "$x", "a.b", "\xC3\xA9"}) {
    EXPECT_FALSE(IsSymbolPrefix(bad)) << bad;
  }
  EXPECT_EQ(SyntaxNamed("nasm"), &kNasmSyntax);
  EXPECT_EQ(SyntaxNamed("c"), &kCSyntax);
  EXPECT_EQ(SyntaxNamed("MASM"), nullptr);
}

}  // namespace
}  // namespace cmf2inc

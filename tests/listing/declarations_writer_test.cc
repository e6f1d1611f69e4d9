// The declarations of a C listing (cmf2inc --header): the units of a
// program include them, two songs' side by side and beside the C player's
// header, and link with the listings compiled on their own, in C89, C99
// and C++, and with the listings in C and the program in C++.
#include "listing/declarations_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/listing_reader.h"
#include "support/c_compiler.h"
#include "support/fixtures.h"
#include "support/run_program.h"
#include "tools/cmf_song_writer.h"

namespace cmf2inc {
namespace {

using testing::CLanguage;
using testing::CLanguages;
using testing::CompileC;
using testing::CompilerRun;
using testing::TemporaryFolder;
using testing::WriteWholeFile;

ListingStyle CStyle(const std::string& prefix) {
  ListingStyle style;
  style.syntax = &kCSyntax;
  style.symbols = SymbolNames(prefix);
  style.clock_symbol = true;
  return style;
}

// `song`'s C listing and its declarations, as NAME.c and NAME.h; the
// listing read back.
ParsedListing WriteListingAndHeader(const TemporaryFolder& folder,
                                    const std::vector<uint8_t>& song,
                                    const std::string& name,
                                    const ListingStyle& style) {
  const auto converted = testing::ConvertBytes(song, name + ".cmf", style);
  EXPECT_EQ(converted.result.outcome, ConversionResult::kCompleted);
  EXPECT_TRUE(WriteWholeFile(folder.PathOf(name + ".c"), converted.listing));
  const ParsedListing listing = ReadListing(converted.listing, style).listing;
  const std::string input_name = name + ".cmf";
  ListingContent content;
  content.input_name = input_name;
  content.instruments = listing.instruments;
  content.ticks_per_second = 140;
  std::vector<char> buffer(4096);
  StringSink sink;
  ListingText text(buffer, sink);
  WriteDeclarations(content, style, text);
  EXPECT_TRUE(text.Flush().ok());
  EXPECT_TRUE(WriteWholeFile(folder.PathOf(name + ".h"), sink.text));
  return listing;
}

constexpr const char* kMain =
    "#include <stdio.h>\n"
    "#include \"song.h\"\n"
    "#include \"title.h\"\n"
    "#include \"cmfplay.h\"\n"
    "unsigned long other(void);\n"
    "int main(void) {\n"
    "  printf(\"%d %d %d %d\\n\", CMF_NInstruments, Title_NInstruments,\n"
    "         Title_TicksPerSecond,\n"
    "         CMF_Offsets[2].start == CMF_Data2 &&\n"
    "             Title_Offsets[3].restart == Title_Data3 &&\n"
    "             CMF_Offsets[0].in_use == 1);\n"
    "  printf(\"%lu\\n\", other());\n"
    "  return 0;\n"
    "}\n";
constexpr const char* kOther =
    "#include \"song.h\"\n"
    "#include \"title.h\"\n"
    "unsigned long other(void);\n"
    "unsigned long other(void) {\n"
    "  return CMF_Data0[0] + 256UL * Title_Instruments[1][2];\n"
    "}\n";

TEST(DeclarationsWriterTest, TwoUnitsOfOneProgramUseTwoSongsCompiledApart) {
  TemporaryFolder folder;
  const InstrumentRegisters lead = {0x21, 0x21, 0x1B, 0x00, 0xF2, 0xF4,
                                    0x56, 0x45, 0x00, 0x00, 0x0A};
  InstrumentRegisters bass = lead;
  bass[2] = 0x12;
  const ParsedListing song = WriteListingAndHeader(
      folder,
      CmfSongWriter().Instrument(lead).NoteOn(0, 1, 60).EndOfTrack(6).Bytes(),
      "song", CStyle("CMF_"));
  WriteListingAndHeader(
      folder, CmfSongWriter().Instrument(lead).Instrument(bass).Bytes(),
      "title", CStyle("Title_"));
  ASSERT_TRUE(WriteWholeFile(folder.PathOf("main.c"), kMain));
  ASSERT_TRUE(WriteWholeFile(folder.PathOf("other.c"), kOther));

  struct Case {
    const CLanguage& listings;
    const CLanguage& program;
  };
  const std::vector<CLanguage>& languages = CLanguages();
  for (const Case& c :
       {Case{languages[0], languages[0]}, Case{languages[1], languages[1]},
        Case{languages[2], languages[2]}, Case{languages[0], languages[2]}}) {
    SCOPED_TRACE(std::string(c.listings.name) + " listings, " + c.program.name +
                 " program");
    std::string messages;
    for (const char* unit : {"song", "title"}) {
      messages += CompileC(folder, c.listings, std::string(unit) + ".c",
                           std::string(unit) + ".o")
                      .messages;
    }
    for (const char* unit : {"main", "other"}) {
      messages += CompileC(folder, c.program, std::string(unit) + ".c",
                           std::string(unit) + ".o")
                      .messages;
    }
    const bool cplusplus = std::string(c.program.name) == "C++";
    const CompilerRun link =
        testing::LinkC(folder, {"main.o", "other.o", "song.o", "title.o"},
                       "program", cplusplus);
    EXPECT_EQ(messages + link.messages, "");
    const testing::RunResult run =
        testing::RunProgram(folder.PathOf("program"), {});
    // Title's second record has 12h at byte 2.
    EXPECT_EQ(run.out,
              "1 2 140 1\n" +
                  std::to_string(song.blocks[0].bytes[0] + 256 * 0x12) + "\n");
  }
}

TEST(DeclarationsWriterTest, DeclaresEveryTableUnderTheGuard) {
  std::vector<char> buffer(4096);
  StringSink sink;
  ListingText text(buffer, sink);
  ListingContent content;
  content.input_name = "a*/b.cmf";
  ListingStyle style = CStyle("Song_");
  style.clock_symbol = false;
  WriteDeclarations(content, style, text);
  ASSERT_TRUE(text.Flush().ok());
  const std::vector<std::string> lines = testing::ListingLines(sink.text);
  const std::vector<std::string> tail = {
      "#define Song_NInstruments 0",
      "",
      "#ifdef __cplusplus",
      "extern \"C\" {",
      "#endif",
      "extern const unsigned char Song_Instruments[][11];",
      "extern const unsigned char Song_Data0[];",
      "extern const unsigned char Song_Data1[];",
      "extern const unsigned char Song_Data2[];",
      "extern const unsigned char Song_Data3[];",
      "extern const struct cmf2inc_block Song_Offsets[4];",
      "#ifdef __cplusplus",
      "}",
      "#endif",
      "",
      "#endif"};
  ASSERT_GT(lines.size(), tail.size() + 6);
  EXPECT_EQ(lines[1], "/* Converted CMF File: a?/b.cmf */");
  EXPECT_EQ(lines[4], "#ifndef Song_LISTING_H");
  EXPECT_EQ(lines[5], "#define Song_LISTING_H");
  EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()),
            tail);
}

}  // namespace
}  // namespace cmf2inc

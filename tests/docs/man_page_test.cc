// The manual pages, man/cmf2inc.1 and man/cmf2inc-preview.1: clean for
// mandoc's linter, and in agreement with --help, the README and the
// programs' exit statuses, so that an option or status added in one place
// cannot be missing in another; and the count of a listing's symbols that
// they and the guides give is what a listing defines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "common/warning.h"
#include "support/run_program.h"

namespace cmf2inc {
namespace {

using testing::FindOnPath;
using testing::ReadWholeFile;
using testing::RunProgram;
using testing::RunResult;

const std::string kSourceDir = CMF2INC_SOURCE_DIR;
const std::string kManPage = kSourceDir + "/man/cmf2inc.1";
const std::string kPreviewManPage = kSourceDir + "/man/cmf2inc-preview.1";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The lines after the line `heading` up to the next line that begins with
// `next`.
std::vector<std::string> Section(const std::string& text,
                                 const std::string& heading,
                                 const std::string& next) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : Lines(text)) {
    if (inside && line.starts_with(next)) break;
    if (inside) section.push_back(line);
    if (line == heading) inside = true;
  }
  EXPECT_TRUE(inside) << "no " << heading;
  return section;
}

// The lines that follow a `.TP`: the tags of a man page's list.
std::vector<std::string> Tags(const std::vector<std::string>& lines) {
  std::vector<std::string> tags;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == ".TP") tags.push_back(lines[i + 1]);
  }
  return tags;
}

// Roff's escaped minus as the plain character a user types.
std::string Unescaped(std::string text) {
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) {
    text.erase(at, 1);
  }
  return text;
}

// Every -x and --name in `text`.
void AddOptionNames(const std::string& text, std::set<std::string>& names) {
  static const std::regex kOption("(^|[^A-Za-z0-9-])(--?[A-Za-z][A-Za-z-]*)");
  for (std::sregex_iterator it(text.begin(), text.end(), kOption), end;
       it != end; ++it) {
    names.insert((*it)[2]);
  }
}

std::set<std::string> ManPageOptions(const std::string& page) {
  std::set<std::string> names;
  for (const std::string& tag : Tags(Section(page, ".SH OPTIONS", ".SH "))) {
    AddOptionNames(Unescaped(tag), names);
  }
  return names;
}

// The first cells of the README's option table under `header`.
std::set<std::string> ReadmeOptions(const std::string& readme,
                                    const std::string& header) {
  std::set<std::string> names;
  bool in_table = false;
  for (const std::string& line : Lines(readme)) {
    if (line == header)
      in_table = true;
    else if (in_table && !line.starts_with("|"))
      break;
    else if (in_table && !line.starts_with("|---")) {
      AddOptionNames(line.substr(0, line.find(" | ", 1)), names);
    }
  }
  EXPECT_TRUE(in_table) << "no option table";
  return names;
}

// The first column of the "Options:" lines of --help.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> names;
  for (const std::string& line : Section(help, "Options:", "Exit status")) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    AddOptionNames(line.substr(start, line.find("  ", start) - start), names);
  }
  return names;
}

int StatusAtStart(const std::string& text) {
  static const std::regex kStatus(" *([0-9]+)( .*)?");
  std::smatch match;
  return std::regex_match(text, match, kStatus) ? std::stoi(match[1]) : -1;
}

std::set<int> ManPageStatuses(const std::string& page) {
  std::set<int> statuses;
  for (const std::string& tag :
       Tags(Section(page, ".SH EXIT STATUS", ".SH "))) {
    statuses.insert(tag.starts_with(".B ") ? StatusAtStart(tag.substr(3)) : -1);
  }
  return statuses;
}

std::set<int> ReadmeStatuses(const std::string& readme) {
  std::set<int> statuses;
  for (const std::string& line : Section(readme, "### Exit statuses", "#")) {
    if (!line.starts_with("| ") || line.starts_with("| Status")) continue;
    statuses.insert(StatusAtStart(line.substr(2, line.find(" |") - 2)));
  }
  return statuses;
}

// "Exit status: 0 converted; 1 an event ...; 203 out of memory."
std::set<int> HelpStatuses(const std::string& help) {
  const size_t start = help.find("Exit status");
  EXPECT_NE(start, std::string::npos);
  std::string text = help.substr(help.find(':', start) + 1);
  for (char& c : text) c = c == '\n' ? ' ' : c;
  std::set<int> statuses;
  std::istringstream entries(text);
  for (std::string entry; std::getline(entries, entry, ';');) {
    statuses.insert(StatusAtStart(entry));
  }
  return statuses;
}

std::string Help(const std::string& program) {
  const RunResult run = RunProgram(program, {"--help"});
  EXPECT_EQ(run.status, 0);
  return run.out;
}

const std::set<int> kStatuses = {
    kExitCompleted, kExitUnhandledEvent, kExitUsage,       kExitNotConverted,
    kExitNoInput,   kExitCannotCreate,   kExitInputOutput, kExitNoMemory};

TEST(ManPageTest, PassesMandocLint) {
  const std::string mandoc = FindOnPath("mandoc");
  ASSERT_FALSE(mandoc.empty()) << "mandoc is not on PATH (Debian: mandoc)";
  for (const std::string& page : {kManPage, kPreviewManPage}) {
    const RunResult run = RunProgram(mandoc, {"-T", "lint", "-W", "all", page});
    EXPECT_EQ(run.status, 0) << page;
    EXPECT_EQ(run.out + run.err, "");
  }
}

TEST(ManPageTest, HasTheOptionsOfHelpAndReadme) {
  const std::set<std::string> help = HelpOptions(Help(CMF2INC_BINARY));
  EXPECT_EQ(help, (std::set<std::string>{"-s",
                                         "--syntax",
                                         "-p",
                                         "--prefix",
                                         "--clock",
                                         "--header",
                                         "--fit",
                                         "--releases",
                                         "--no-releases",
                                         "--no-dynamics",
                                         "--rhythm",
                                         "--loop",
                                         "--voices",
                                         "--strict",
                                         "--accept",
                                         "--bank",
                                         "--bank-number",
                                         "--instrument",
                                         "--midi-clock",
                                         "-v",
                                         "--verbose",
                                         "-h",
                                         "--help",
                                         "-V",
                                         "--version"}));
  EXPECT_EQ(ManPageOptions(ReadWholeFile(kManPage)), help);
  EXPECT_EQ(ReadmeOptions(ReadWholeFile(kSourceDir + "/README.md"),
                          "| Option | Meaning |"),
            help);
}

TEST(ManPageTest, HasTheExitStatusesOfProgramReadmeAndHelp) {
  EXPECT_EQ(ManPageStatuses(ReadWholeFile(kManPage)), kStatuses);
  EXPECT_EQ(ReadmeStatuses(ReadWholeFile(kSourceDir + "/README.md")),
            kStatuses);
  EXPECT_EQ(HelpStatuses(Help(CMF2INC_BINARY)), kStatuses);
}

#ifdef CMF2INC_PREVIEW_BINARY
TEST(ManPageTest, PreviewPageHasTheOptionsAndStatusesOfItsHelp) {
  const std::string help = Help(CMF2INC_PREVIEW_BINARY);
  const std::set<std::string> options = HelpOptions(help);
  EXPECT_EQ(options, (std::set<std::string>{"-r",
                                            "--rate",
                                            "-t",
                                            "--ticks-per-second",
                                            "--registers",
                                            "--dro",
                                            "--imf",
                                            "--imf-rate",
                                            "--vgm",
                                            "--report",
                                            "--max-seconds",
                                            "--loops",
                                            "--fit",
                                            "--releases",
                                            "--no-releases",
                                            "--no-dynamics",
                                            "--rhythm",
                                            "--loop",
                                            "--voices",
                                            "--strict",
                                            "--accept",
                                            "--bank",
                                            "--bank-number",
                                            "--instrument",
                                            "--midi-clock",
                                            "-v",
                                            "--verbose",
                                            "-h",
                                            "--help",
                                            "-V",
                                            "--version"}));
  EXPECT_EQ(ManPageOptions(ReadWholeFile(kPreviewManPage)), options);
  EXPECT_EQ(ReadmeOptions(ReadWholeFile(kSourceDir + "/README.md"),
                          "| Preview option | Meaning |"),
            options);
  EXPECT_EQ(ManPageStatuses(ReadWholeFile(kPreviewManPage)), kStatuses);
  EXPECT_EQ(HelpStatuses(help), kStatuses);
}
#endif

// The names of a list "a, b-c, d" in `text` after `lead`: up to the first
// name that no comma follows.
std::set<std::string> ListedNames(std::string text, const std::string& lead) {
  text = std::regex_replace(Unescaped(text), std::regex("\\s+"), " ");
  std::set<std::string> names;
  const size_t start = text.find(lead);
  EXPECT_NE(start, std::string::npos) << "no " << lead;
  if (start == std::string::npos) return names;
  static const std::regex kName("^ ?([a-z0-9]+(-[a-z0-9]+)*)(,?)");
  std::string rest = text.substr(start + lead.size());
  for (std::smatch match; std::regex_search(rest, match, kName);) {
    names.insert(match[1]);
    if (match[3].length() == 0) break;
    rest = match.suffix();
  }
  return names;
}

// The lines of --help about `option`, up to the next option's.
std::string HelpOf(const std::string& help, const std::string& option) {
  std::string lines;
  bool inside = false;
  for (const std::string& line : Lines(help)) {
    if (inside && (line.starts_with("  -") || line.starts_with("      --") ||
                   line.empty())) {
      break;
    }
    if (line.find("  " + option) != std::string::npos) inside = true;
    if (inside) lines += line + "\n";
  }
  return lines;
}

// The kinds of warning that --accept takes are the program's, in --help,
// the manual pages and the guide's table alike.
TEST(ManPageTest, NamesTheKindsOfWarningThatAcceptTakes) {
  std::set<std::string> kinds;
  for (size_t k = 0; k < kWarningKindCount; ++k) {
    kinds.insert(std::string(WarningKindName(static_cast<WarningKind>(k))));
  }
  const std::set<std::string> sound = {"saturation", "rings-on"};
  std::set<std::string> converter;
  std::ranges::set_difference(kinds, sound,
                              std::inserter(converter, converter.end()));
  EXPECT_EQ(ListedNames(HelpOf(Help(CMF2INC_BINARY), "--accept"), "): "),
            converter);
  const std::string page = ReadWholeFile(kManPage);
  EXPECT_EQ(ListedNames(page.substr(page.find("accept")), "Kinds: "),
            converter);
  // The guide's table: its first column, in backticks.
  std::set<std::string> table;
  for (const std::string& line :
       Section(ReadWholeFile(kSourceDir + "/docs/usage.md"),
               "| kind | the warnings of that kind |", "#")) {
    static const std::regex kRow("\\| `([a-z0-9-]+)` \\|.*");
    std::smatch match;
    if (std::regex_match(line, match, kRow)) table.insert(match[1]);
  }
  EXPECT_EQ(table, kinds);
#ifdef CMF2INC_PREVIEW_BINARY
  EXPECT_EQ(ListedNames(HelpOf(Help(CMF2INC_PREVIEW_BINARY), "--accept"),
                        "(cmf2inc --help), "),
            sound);
  const std::string preview_page = ReadWholeFile(kPreviewManPage);
  EXPECT_EQ(ListedNames(preview_page.substr(preview_page.find("accept")),
                        "Kinds: those of .BR cmf2inc (1), "),
            sound);
#endif
}

// The symbols a listing defines, in the order it defines them: every line
// that begins with a name and a colon, " = " or " equ "; in C, every macro
// and every array's definition.
std::vector<std::string> DefinedSymbols(const std::string& listing) {
  static const std::regex kDefinition(
      "([A-Za-z_][A-Za-z0-9_]*)(:| = | equ ).*");
  static const std::regex kCDefinition(
      "(?:#define |const [a-z0-9_ ]+ )([A-Za-z_][A-Za-z0-9_]*)(?: |\\[).*");
  std::vector<std::string> symbols;
  std::smatch match;
  for (std::string line : Lines(listing)) {
    if (line.ends_with('\r')) line.pop_back();
    if (std::regex_match(line, match, kDefinition) ||
        (line.ends_with(" = {") &&
         std::regex_match(line, match, kCDefinition)) ||
        (line.starts_with("#define ") &&
         std::regex_match(line, match, kCDefinition))) {
      symbols.push_back(match[1]);
    }
  }
  return symbols;
}

// "seven symbols (eight with --clock)": each count of the listing's symbols
// or labels that `text` gives, in words or digits, and the one in brackets
// after it (-1 where there is none).
std::vector<std::pair<int, int>> StatedSymbolCounts(std::string text) {
  static const std::vector<std::string> kWords = {
      "zero",  "one",   "two",  "three", "four",   "five",  "six",
      "seven", "eight", "nine", "ten",   "eleven", "twelve"};
  const auto number = [](const std::string& word) {
    const auto it = std::ranges::find(kWords, word);
    return it != kWords.end() ? static_cast<int>(it - kWords.begin())
                              : std::stoi(word);
  };
  std::string words = "[0-9]+";
  for (const std::string& word : kWords) words += "|" + word;
  const std::regex count("\\b(" + words + ") (?:symbols|labels)\\b(?: \\((" +
                         words + ") with)?");
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  std::vector<std::pair<int, int>> counts;
  for (std::sregex_iterator it(text.begin(), text.end(), count), end; it != end;
       ++it) {
    counts.emplace_back(number((*it)[1]),
                        (*it)[2].matched ? number((*it)[2]) : -1);
  }
  return counts;
}

// The count of symbols that the README, the guides and the manual pages
// give is that of what a listing defines, in every syntax, each symbol
// beginning with the prefix.
TEST(ManPageTest, CountsTheSymbolsThatAListingDefines) {
  std::set<int> plain, clocked;  // the counts of every syntax
  for (const char* syntax : {"masm", "nasm", "gas", "c"}) {
    for (const bool clock : {false, true}) {
      std::vector<std::string> arguments = {"-s", syntax, "-p", "Tune_"};
      if (clock) arguments.push_back("--clock");
      arguments.push_back(kSourceDir + "/examples/demo.cmf");
      const RunResult run = RunProgram(CMF2INC_BINARY, arguments);
      ASSERT_EQ(run.status, 0) << run.err;
      const std::vector<std::string> symbols = DefinedSymbols(run.out);
      for (const std::string& symbol : symbols) {
        EXPECT_TRUE(symbol.starts_with("Tune_")) << symbol;
      }
      EXPECT_EQ(std::ranges::count(symbols, "Tune_TicksPerSecond"),
                clock ? 1 : 0);
      (clock ? clocked : plain).insert(static_cast<int>(symbols.size()));
    }
  }
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(clocked.size(), 1u);
  const int without_clock = *plain.begin();
  const int with_clock = *clocked.begin();
  EXPECT_EQ(with_clock, without_clock + 1);

  std::vector<std::string> files = {"README.md", "CONTRIBUTING.md",
                                    "man/cmf2inc.1", "man/cmf2inc-preview.1"};
  for (const auto& entry :
       std::filesystem::directory_iterator(kSourceDir + "/docs")) {
    if (entry.path().extension() == ".md") {
      files.push_back("docs/" + entry.path().filename().string());
    }
  }
  std::set<std::string> stating;
  for (const std::string& file : files) {
    for (const auto& [count, count_with_clock] :
         StatedSymbolCounts(ReadWholeFile(kSourceDir + "/" + file))) {
      stating.insert(file);
      EXPECT_EQ(count, without_clock) << file;
      if (count_with_clock != -1) {
        EXPECT_EQ(count_with_clock, with_clock) << file;
      }
    }
  }
  EXPECT_TRUE(stating.contains("README.md"));
  EXPECT_TRUE(stating.contains("man/cmf2inc.1"));
  EXPECT_TRUE(stating.contains("docs/usage.md"));
}

// The version is set once, in CMakeLists.txt's project(); the page's footer
// and the newest changelog entry must follow it.
TEST(ManPageTest, ShowsTheProjectsVersionAsTheChangelogDoes) {
  for (const std::string& path : {kManPage, kPreviewManPage}) {
    const std::vector<std::string> page = Lines(ReadWholeFile(path));
    ASSERT_FALSE(page.empty());
    // .TH CMF2INC 1 YYYY-MM-DD "cmf2inc VERSION" "User Commands"
    const std::string& title = page[0];
    const std::string lead =
        path == kManPage ? ".TH CMF2INC 1 " : ".TH CMF2INC-PREVIEW 1 ";
    const std::string footer =
        " \"cmf2inc " CMF2INC_VERSION "\" \"User Commands\"";
    ASSERT_EQ(title.size(), lead.size() + 10 + footer.size()) << title;
    EXPECT_EQ(title.substr(0, lead.size()), lead);
    EXPECT_TRUE(std::regex_match(title.substr(lead.size(), 10),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")))
        << title;
    EXPECT_EQ(title.substr(lead.size() + 10), footer);
  }

  std::string newest;
  for (const std::string& line :
       Lines(ReadWholeFile(kSourceDir + "/CHANGELOG.md"))) {
    if (line.starts_with("## ")) {
      newest = line;
      break;
    }
  }
  EXPECT_TRUE(newest.starts_with("## " CMF2INC_VERSION " - ")) << newest;
}

}  // namespace
}  // namespace cmf2inc

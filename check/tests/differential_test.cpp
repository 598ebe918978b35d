// zorvel-check against zorvel itself: for the golden programs, the examples
// and a few hundred random and hostile sources, the errors the checker
// reports are the "Error: " lines of a zorvel run in a scratch directory,
// the same texts in the same order, each printed as zorvel's text with at
// most a cause after a colon, and zorvel-check's exit status is 1 exactly
// when zorvel's run is a failure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker.h"
#include "process.h"
#include "support.h"

namespace {

std::vector<std::string> reportedErrors(const check::fileReport& report) {
  std::vector<std::string> errors;
  for (const check::diagnostic& d : report.diagnostics)
    if (d.kind == check::severity::error) errors.push_back(d.text);
  return errors;
}

// The first lines of the errors as printed: zorvel's text, and any cause
// after it and a colon.
std::vector<std::string> reportedHeadlines(const check::fileReport& report,
                                           const std::string& label) {
  std::vector<std::string> lines;
  for (const check::diagnostic& d : report.diagnostics) {
    if (d.kind != check::severity::error) continue;
    std::string line = check::headline(d);
    EXPECT_EQ(0u, line.find(d.text)) << label << ": " << line;
    EXPECT_TRUE(line.size() == d.text.size() || line.compare(d.text.size(), 2, ": ") == 0)
        << label << ": " << line;
    lines.push_back(line);
  }
  return lines;
}

// The errors zorvel-check printed, as texts, in the order printed.
std::vector<std::string> printedErrors(const std::string& output, const std::string& name) {
  std::vector<std::string> errors;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    size_t marker = line.find(": error: ");
    if (line.compare(0, name.size(), name) == 0 && marker != std::string::npos)
      errors.push_back(line.substr(marker + 9));
    start = end + 1;
  }
  return errors;
}

test::RunResult runChecker(const std::string& dir, const std::string& name) {
  const proc::processResult run = proc::runProcess({ZORVEL_CHECK_BINARY, "--brief", name}, dir);
  return {run.out, run.exitedNormally ? run.exitStatus : -1};
}

// Every placed error lies within the source: on one of its lines, at a
// column no further than one past the line's end.
void expectPlacesInSource(const check::fileReport& report, const std::string& label) {
  for (const check::diagnostic& d : report.diagnostics) {
    if (d.line == 0) continue;
    ASSERT_LE(static_cast<size_t>(d.line), report.lineStarts.size()) << label << ": " << d.text;
    size_t start = report.lineStarts[static_cast<size_t>(d.line) - 1];
    size_t end = report.source.find('\n', start);
    if (end == std::string::npos) end = report.source.size();
    EXPECT_GE(d.column, 1) << label << ": " << d.text;
    EXPECT_LE(static_cast<size_t>(d.column), end - start + 1) << label << ": " << d.text;
  }
}

// Checks in process, in the directory zorvel ran in: a source that is one
// of zorvel's output files there is refused.
check::fileReport checkIn(const std::string& dir, const std::string& name) {
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(dir.c_str()) != 0) return {};
  check::fileReport report = check::checkFile(name.c_str());
  if (chdir(previous) != 0) perror("chdir");
  return report;
}

// Runs both on one source and compares.
void expectAgreement(const std::string& name, const std::string& source, const std::string& label) {
  test::ScratchDir dir;
  test::writeFile(dir.file(name), source);
  test::RunResult zorvel = test::runZorvel(dir.path(), {name});
  std::vector<std::string> expected = test::errorLines(zorvel.output);

  check::fileReport report = checkIn(dir.path(), name);
  EXPECT_EQ(expected, reportedErrors(report)) << label;
  expectPlacesInSource(report, label);

  test::RunResult checker = runChecker(dir.path(), name);
  EXPECT_EQ(zorvel.status == 0 ? 0 : 1, checker.status) << label;
  std::vector<std::string> printed = printedErrors(checker.output, name);
  std::vector<std::string> headlines = reportedHeadlines(report, label);
  EXPECT_EQ(expected.size(), printed.size()) << label;
  std::sort(headlines.begin(), headlines.end());
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(headlines, printed) << label;
}

TEST(Differential, GoldenProgramsAndExamples) {
  for (const std::string& fixture : test::namesIn(GOLDEN_DIR)) {
    std::string dir = std::string(GOLDEN_DIR) + "/" + fixture;
    for (const std::string& name : test::namesIn(dir)) {
      if (name == "console.txt" || name == "status" || name == "token.out" || name == "complr.out")
        continue;
      expectAgreement(name, test::readFile(dir + "/" + name), fixture);
    }
  }
  for (const std::string& name : test::namesIn(EXAMPLES_DIR))
    expectAgreement(name, test::readFile(std::string(EXAMPLES_DIR) + "/" + name), name);
}

// Pieces that random sources are made of: statements right and wrong, words
// near keywords, numbers at and past their limits, strings with high bytes,
// unclosed quotes, tabs, separators, special characters, control bytes.
const std::string fragments[] = {"main(\"T\")",
                                 "MAIN(\"Title\")",
                                 "main",
                                 "main(x)",
                                 "clrscr();",
                                 "ClrScr",
                                 "nputs(\"hi\");",
                                 "nputs(\"a b;c,d\")",
                                 "nputs(12)",
                                 "nputs(",
                                 "nputs(\"",
                                 "gotoxy(1,2);",
                                 "gotoxy(20,7)",
                                 "gotoxy(30,2)",
                                 "gotoxy(0,300)",
                                 "gotoxy(-1,2)",
                                 "gotoxy(1 2)",
                                 "gotoxy(1=2)",
                                 "gotoxy(65537,1)",
                                 "gotoxy(1,",
                                 "settextstyle(W_ON_B);",
                                 "settextstyle(b_on_w)",
                                 "settextstyle(RED)",
                                 "settextstyle(\"x\")",
                                 "settextstyle(main)",
                                 "nptus(\"x\")",
                                 "gotxy(1,1)",
                                 "clrsr",
                                 "x",
                                 "=",
                                 "+-/*,",
                                 "?",
                                 "!",
                                 "#",
                                 "_x",
                                 ".5",
                                 "12ab",
                                 "1.5",
                                 "3.",
                                 "007",
                                 "70000",
                                 "\"",
                                 "\"\"",
                                 "\"caf\xc3\xa9\"",
                                 "\xc3\xa9t\xc3\xa8",
                                 "\t",
                                 "\tclrscr();",
                                 "clrscr\t()",
                                 " ",
                                 "  ",
                                 "(",
                                 ")",
                                 "{",
                                 "}",
                                 ";",
                                 "\r",
                                 "abcdefghijklmnopqrstuvwxyzABCD",
                                 "\"abcdefghijklmnopqrstuvwxyzab\"",
                                 "1234567890123456789012345678901",
                                 std::string("a\0b", 3),
                                 "\x01",
                                 "\xff",
                                 "nputs(\"abcdefghijklmnopqrstu\")"};

// Statements zorvel compiles without an error, for sources that are mostly
// right.
const std::string rightStatements[] = {"clrscr();",
                                       "nputs(\"hi\");",
                                       "gotoxy(1,2);",
                                       "gotoxy(20,7)",
                                       "gotoxy(30,2)",
                                       "settextstyle(W_ON_B);",
                                       "settextstyle(b_on_w)",
                                       "nputs(\"abcdefghijklmnopqrstu\")",
                                       "nputs(\"a\" x)",
                                       "gotoxy(0,7)"};

// Half the sources are wild; the others are a main and right statements
// with a stray mistake now and then, so that clean runs are compared too.
std::string randomSource(std::mt19937& random) {
  std::uniform_int_distribution<size_t> pick(0, sizeof fragments / sizeof fragments[0] - 1);
  std::uniform_int_distribution<size_t> pickRight(
      0, sizeof rightStatements / sizeof rightStatements[0] - 1);
  std::uniform_int_distribution<int> lines(0, 12);
  std::uniform_int_distribution<int> perLine(0, 6);
  std::uniform_int_distribution<int> roll(0, 19);
  bool mostlyRight = roll(random) < 10;
  std::string source = mostlyRight ? "main(\"T\")\n" : "";
  int count = lines(random);
  for (int line = 0; line < count; ++line) {
    int parts = perLine(random);
    // Now and then a line longer than a piece, cut at every place.
    if (roll(random) == 0) source.append(static_cast<size_t>(240 + roll(random)), 'a');
    for (int p = 0; p < parts; ++p) {
      bool right = mostlyRight && roll(random) != 0;
      source += right ? rightStatements[pickRight(random)] : fragments[pick(random)];
      if (roll(random) < 8) source += ' ';
    }
    if (roll(random) == 0) source.append(static_cast<size_t>(250 + roll(random) % 10), ' ');
    int end = roll(random);
    source += end == 0 ? "\r\n" : end == 1 ? "" : "\n";
  }
  if (roll(random) == 0) source += std::string("x\0y\n", 4);
  return source;
}

TEST(Differential, RandomAndHostileSources) {
  std::mt19937 random(20261222);
  for (int i = 0; i < 300; ++i) {
    std::string source = randomSource(random);
    expectAgreement("random.zv", source, "random source " + std::to_string(i) + ":\n" + source);
    if (HasFailure()) break;
  }
}

TEST(Differential, OutputFilesAsSources) {
  for (const char* name : {"token.out", "complr.out"}) expectAgreement(name, "main(\"T\")\n", name);
}

TEST(Differential, FilesThatCannotBeRead) {
  test::ScratchDir dir;
  ASSERT_EQ(0, mkdir(dir.file("folder.zv").c_str(), 0755));
  for (const char* name : {"missing.zv", "folder.zv"}) {
    test::RunResult zorvel = test::runZorvel(dir.path(), {name});
    check::fileReport report = checkIn(dir.path(), name);
    EXPECT_EQ(test::errorLines(zorvel.output), reportedErrors(report)) << name;
    EXPECT_EQ(1, runChecker(dir.path(), name).status) << name;
  }
}

}  // namespace

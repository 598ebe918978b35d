// The stand-in screen's cursor rules and the preview's pictures of a run,
// checked without the assembler or the CPU.
#include <gtest/gtest.h>

#include "calculator.h"
#include "render.h"

namespace {

struct CursorCase {
  const char* name;
  uint8_t row, column;  // cursor before the text
  const char* text;
  std::vector<std::string> rows;  // the first rows of the screen afterwards
  uint8_t endRow, endColumn;
};

void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }

class CursorRules : public testing::TestWithParam<CursorCase> {};

TEST_P(CursorRules, placeTextAndMoveTheCursor) {
  const CursorCase& c = GetParam();
  emu::Screen screen;
  uint8_t row = c.row, column = c.column;
  for (const char* p = c.text; *p; ++p)
    emu::putCharacter(screen, row, column, static_cast<uint8_t>(*p), false);
  for (size_t r = 0; r < c.rows.size(); ++r)
    EXPECT_EQ(screen.row(static_cast<int>(r)), c.rows[r]) << "row " << r;
  EXPECT_EQ(row, c.endRow);
  EXPECT_EQ(column, c.endColumn);
}

const std::string blank(emu::screenColumns, ' ');

INSTANTIATE_TEST_SUITE_P(
    Screen, CursorRules,
    testing::Values(CursorCase{"home", 0, 0, "Hi", {"Hi" + std::string(19, ' ')}, 0, 2},
                    CursorCase{"wrapsAfterColumn20",
                               0,
                               19,
                               "abc",
                               {std::string(19, ' ') + "ab", "c" + std::string(20, ' ')},
                               1,
                               1},
                    CursorCase{"lastCellLeavesCursorBelow", 7, 20, "Z", {blank}, 8, 0},
                    CursorCase{"columnPastTheEdgeStartsNextRow",
                               2,
                               30,
                               "x",
                               {blank, blank, blank, "x" + std::string(20, ' ')},
                               3,
                               1},
                    // Row 7 is full of text after the first 21 characters; the 22nd
                    // scrolls it up to row 6.
                    CursorCase{"scrollsBelowTheLastRow",
                               7,
                               0,
                               "abcdefghijklmnopqrstuv",
                               {blank, blank, blank, blank, blank, blank, "abcdefghijklmnopqrstu",
                                "v" + std::string(20, ' ')},
                               7,
                               1}),
    [](const testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

TEST(Screen, inverseCellsAreKeptPerCell) {
  emu::Screen screen;
  uint8_t row = 1, column = 2;
  emu::putCharacter(screen, row, column, 'a', true);
  emu::putCharacter(screen, row, column, 'b', false);
  EXPECT_EQ(screen.inverseRow(1), "..#..................");
  screen.clear();
  EXPECT_EQ(screen.row(1), blank);
  EXPECT_EQ(screen.inverseRow(1), std::string(21, '.'));
}

emu::Run sampleRun() {
  emu::Run run;
  run.outcome = emu::Outcome::returned;
  run.title = "DEMO";
  run.instructions = 1;
  run.keyReads = 2;
  uint8_t row = 0, column = 1;
  for (char c : std::string("ab"))
    emu::putCharacter(run.screen, row, column, static_cast<uint8_t>(c), c == 'b');
  return run;
}

TEST(Render, plainPictureMarksInverseCellsInASecondFrame) {
  const std::string picture = emu::renderScreen(sampleRun(), false);
  const std::string expected =
      "+-DEMO----------------+  +-inverse-------------+\n"
      "| ab                  |  |  #                  |\n" +
      std::string("|                     |  |                     |\n") +
      "|                     |  |                     |\n"
      "|                     |  |                     |\n"
      "|                     |  |                     |\n"
      "|                     |  |                     |\n"
      "|                     |  |                     |\n"
      "|                     |  |                     |\n"
      "+---------------------+  +---------------------+\n";
  EXPECT_EQ(picture, expected);
}

TEST(Render, terminalPictureUsesReverseVideo) {
  const std::string picture = emu::renderScreen(sampleRun(), true);
  EXPECT_NE(picture.find("| a\x1b[7mb\x1b[0m" + std::string(18, ' ') + "|\n"), std::string::npos)
      << picture;
  EXPECT_EQ(picture.find("inverse"), std::string::npos);
}

TEST(Render, statusLineNamesTheOutcome) {
  emu::Run run = sampleRun();
  EXPECT_EQ(emu::statusLine(run), "returned after 1 instruction and 2 key reads");
  run.outcome = emu::Outcome::budgetExhausted;
  run.instructions = 7;
  run.keyReads = 1;
  EXPECT_EQ(emu::statusLine(run),
            "step budget exhausted: no return after 7 instructions and 1 key read");
  run.outcome = emu::Outcome::fault;
  run.fault = "boom";
  EXPECT_EQ(emu::statusLine(run), "fault after 7 instructions and 1 key read: boom");
}

}  // namespace

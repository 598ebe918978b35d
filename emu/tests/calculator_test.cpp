// The stand-in screen's cursor rules and the preview's pictures of a run,
// checked without the assembler or the CPU.
#include <gtest/gtest.h>

#include "calculator.h"
#include "emu_test_support.h"
#include "lcd.h"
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
  emu::textScreen screen;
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
  emu::textScreen screen;
  uint8_t row = 1, column = 2;
  emu::putCharacter(screen, row, column, 'a', true);
  emu::putCharacter(screen, row, column, 'b', false);
  EXPECT_EQ(emutest::inverseRow(screen, 1), "..#..................");
  screen.clear();
  EXPECT_EQ(screen.row(1), blank);
  EXPECT_EQ(emutest::inverseRow(screen, 1), std::string(21, '.'));
}

TEST(Screen, inverseMarksScrollWithTheirText) {
  emu::textScreen screen;
  uint8_t row = 7, column = 0;
  emu::putCharacter(screen, row, column, 'a', true);
  emu::putCharacter(screen, row, column, 'b', false);
  row = 7;
  column = 21;  // the next character scrolls the screen up one row
  emu::putCharacter(screen, row, column, 'c', false);
  EXPECT_EQ(screen.row(6), "ab" + std::string(19, ' '));
  EXPECT_EQ(emutest::inverseRow(screen, 6), "#" + std::string(20, '.'));
  EXPECT_EQ(screen.row(7), "c" + std::string(20, ' '));
  EXPECT_EQ(emutest::inverseRow(screen, 7), std::string(21, '.'));
}

// Printable ASCII shows as itself, '~' included; every other code as '?'.
TEST(Screen, rowShowsCodesOutsidePrintableAsciiAsQuestionMarks) {
  emu::textScreen screen;
  uint8_t row = 0, column = 0;
  for (uint8_t code : {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF})
    emu::putCharacter(screen, row, column, code, false);
  EXPECT_EQ(screen.row(0), "? ~???" + std::string(15, ' '));
}

// The 6 by 8 pixels of the cell at row 0, column 0.
std::vector<uint8_t> firstCell(uint8_t code) {
  emu::textScreen screen;
  uint8_t row = 0, column = 0;
  emu::putCharacter(screen, row, column, code, false);
  const std::vector<uint8_t> pixels = emu::lcdPixels(screen);
  std::vector<uint8_t> out;
  for (int y = 0; y < emu::cellHeight; ++y)
    for (int x = 0; x < emu::cellWidth; ++x)
      out.push_back(pixels.at(static_cast<size_t>(y) * emu::lcdWidth + static_cast<size_t>(x)));
  return out;
}

// '~' is the last code with a glyph of its own; $7F and the codes around
// printable ASCII share the default character, which is not blank.
TEST(Lcd, tildeHasItsOwnGlyphAndDelShowsTheDefaultCharacter) {
  const std::vector<uint8_t> defaultCharacter = firstCell(0x80);
  const std::vector<uint8_t> blankCell = firstCell(' ');
  EXPECT_NE(defaultCharacter, blankCell);
  EXPECT_EQ(firstCell(0x7F), defaultCharacter);
  EXPECT_EQ(firstCell(0x1F), defaultCharacter);
  EXPECT_NE(firstCell('~'), defaultCharacter);
  EXPECT_NE(firstCell('~'), blankCell);
  EXPECT_NE(firstCell('~'), firstCell('}'));
}

emu::runRecord sampleRun() {
  emu::runRecord run;
  run.outcome = emu::runOutcome::returned;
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

// The title is cut to leave a dash on either side; the frame keeps its width.
TEST(Render, longTitleKeepsTheFrameIntact) {
  const std::string bottom = "+---------------------+";
  const std::pair<std::string, std::string> titles[] = {
      {"ABCDEFGHIJKLMNOPQRS", "+-ABCDEFGHIJKLMNOPQRS-+"},
      {"ABCDEFGHIJKLMNOPQRST", "+-ABCDEFGHIJKLMNOPQRS-+"},
      {"ABCDEFGHIJKLMNOPQRSTU", "+-ABCDEFGHIJKLMNOPQRS-+"},
      {std::string(40, 'x'), "+-" + std::string(19, 'x') + "-+"},
  };
  for (const auto& [title, top] : titles) {
    emu::runRecord run = sampleRun();
    run.title = title;
    for (bool reverseVideo : {false, true}) {
      const std::string picture = emu::renderScreen(run, reverseVideo);
      EXPECT_EQ(picture.substr(0, picture.find('\n')).substr(0, top.size()), top) << picture;
      EXPECT_EQ(picture.find('\n'), reverseVideo ? top.size() : 2 * top.size() + 2) << picture;
      EXPECT_EQ(picture.substr(picture.rfind('\n', picture.size() - 2) + 1, bottom.size()), bottom)
          << picture;
    }
  }
}

TEST(Render, terminalPictureUsesReverseVideo) {
  const std::string picture = emu::renderScreen(sampleRun(), true);
  EXPECT_NE(picture.find("| a\x1b[7mb\x1b[0m" + std::string(18, ' ') + "|\n"), std::string::npos)
      << picture;
  EXPECT_EQ(picture.find("inverse"), std::string::npos);
}

// Each row of the terminal picture ends with reverse video off, whatever
// cells are inverse, so that the frame and the rows below stay normal.
TEST(Render, eachTerminalRowSwitchesReverseVideoOffBeforeTheFrame) {
  const std::string on = "\x1b[7m", off = "\x1b[0m";
  const struct {
    const char* name;
    int from, to;  // the inverse cells of row 0, from..to-1
    std::string row;
  } cases[] = {
      {"last cell", 20, 21, "|" + std::string(20, 'x') + on + "x" + off + "|"},
      {"whole row", 0, 21, "|" + on + std::string(21, 'x') + off + "|"},
      {"middle", 5, 7, "|xxxxx" + on + "xx" + off + std::string(14, 'x') + "|"},
      {"none", 0, 0, "|" + std::string(21, 'x') + "|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu::runRecord run = sampleRun();
    run.screen.clear();
    uint8_t row = 0, column = 0;
    for (int i = 0; i < emu::screenColumns; ++i)
      emu::putCharacter(run.screen, row, column, 'x', i >= c.from && i < c.to);
    const std::string picture = emu::renderScreen(run, true);
    const size_t first = picture.find('\n') + 1;
    EXPECT_EQ(picture.substr(first, picture.find('\n', first) - first), c.row);
  }
}

// A warning at an address gets the program line there, from the listing;
// any other warning, or an address no line has, stays as it is.
TEST(Render, aWarningsAddressNamesItsProgramLine) {
  const std::string listing =
      "  10                 \t.org 0\n"
      "  11 0000 54 00       \t.db \"T\",0\n"
      "  14 0006 21 01 1E    \t     ld hl,$1e01\n"
      "  15 0009 22 0C 80    \t     ld (CURSOR_ROW),hl\n"
      "  22 001f 48 65 6C 6C \t     .db \"Hello\",0\n"
      "  22      6F 00 \n"
      "  x1 0009 00          \tnot a line\n";
  const std::vector<emu::listedLine> lines = emu::listedLines(listing);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].address, 9u);
  EXPECT_EQ(lines[2].line, 15);
  EXPECT_EQ(lines[2].text, "ld (CURSOR_ROW),hl");
  const std::string off = "the program moved the cursor off the 21x8 screen, at ";
  const struct {
    std::string warning;
    std::string shown;
  } cases[] = {
      {off + "$900E", off + "$900E (complr.out:15: ld (CURSOR_ROW),hl)"},
      {off + "$900b", off + "$900b (complr.out:14: ld hl,$1e01)"},
      {off + "$9024", off + "$9024 (complr.out:22: .db \"Hello\",0)"},
      {off + "$900F", off + "$900F"},    // no instruction starts there
      {off + "$9004", off + "$9004"},    // before the binary
      {off + "$90G0", off + "$90G0"},    // no address
      {off + "$900E.", off + "$900E."},  // not at the end
      {"the screen scrolled 3 rows", "the screen scrolled 3 rows"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(emu::withSourceLine(c.warning, lines, "complr.out", 0x9005), c.shown);
}

TEST(Render, theKeysNeverReadAreNamedAsGiven) {
  const std::vector<std::string> keys = {"ENTER", "f1", "$37"};
  const struct {
    int reads;
    const char* expected;  // empty: no warning
  } cases[] = {
      {0,
       "the keys ENTER, f1 and $37 given with --keys were never read: the program asked for 0 "
       "of 3"},
      {1, "the keys f1 and $37 given with --keys were never read: the program asked for 1 of 3"},
      {2, "the key $37 given with --keys was never read: the program asked for 2 of 3"},
      {3, ""},
      {40, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(emu::unreadKeys(keys, c.reads).value_or(""), c.expected) << c.reads;
}

TEST(Render, statusLineNamesTheOutcome) {
  emu::runRecord run = sampleRun();
  EXPECT_EQ(emu::statusLine(run), "returned after 1 instruction and 2 key reads");
  // A return with the inverse-text flag set is told; a run that did not
  // return says nothing of it.
  run.inverseAtEnd = true;
  EXPECT_EQ(emu::statusLine(run),
            "returned after 1 instruction and 2 key reads, with the inverse-text flag still set "
            "(end the program with settextstyle(B_ON_W))");
  run.outcome = emu::runOutcome::budgetExhausted;
  run.instructions = 7;
  run.keyReads = 1;
  EXPECT_EQ(emu::statusLine(run),
            "step budget exhausted: no return after 7 instructions and 1 key read");
  run.outcome = emu::runOutcome::fault;
  run.fault = "boom";
  EXPECT_EQ(emu::statusLine(run), "fault after 7 instructions and 1 key read: boom");
}

}  // namespace

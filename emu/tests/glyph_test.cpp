// The LCD's glyphs as lcdPixels draws them at scale 1: every printable
// character has a picture of its own, the letters and digits that a narrow
// font runs together are several pixels apart, and each glyph keeps to five
// columns of its cell, so that a blank column parts neighbouring cells, in
// inverse text too. The eighth row, below the baseline, is the descenders'.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lcd.h"

namespace {

constexpr int firstPrintable = 0x20;
constexpr int lastPrintable = 0x7E;

// The cell at row 0, column 0 holding the code, one mark per pixel row:
// '#' dark, '.' light.
std::vector<std::string> drawnCell(int code, bool inverse = false) {
  emu::textScreen screen;
  screen.text[0][0] = static_cast<uint8_t>(code);
  screen.inverse[0][0] = inverse;
  const std::vector<uint8_t> pixels = emu::lcdPixels(screen);
  std::vector<std::string> rows;
  for (int y = 0; y < emu::cellHeight; ++y) {
    std::string row;
    for (int x = 0; x < emu::cellWidth; ++x)
      row.push_back(pixels[static_cast<size_t>(y * emu::lcdWidth + x)] != 0 ? '#' : '.');
    rows.push_back(row);
  }
  return rows;
}

int pixelsApart(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  int apart = 0;
  for (size_t y = 0; y < a.size(); ++y)
    for (size_t x = 0; x < a[y].size(); ++x) apart += a[y][x] != b[y][x] ? 1 : 0;
  return apart;
}

std::string shown(int code) { return "'" + std::string(1, static_cast<char>(code)) + "'"; }

TEST(Glyphs, noTwoPrintableCharactersLookAlikeNorLikeTheBox) {
  const std::vector<std::string> box = drawnCell(0x80);
  for (int a = firstPrintable; a <= lastPrintable; ++a) {
    const std::vector<std::string> glyphA = drawnCell(a);
    EXPECT_NE(glyphA, box) << shown(a) << " looks like the box of an unprintable code";
    for (int b = a + 1; b <= lastPrintable; ++b)
      EXPECT_NE(glyphA, drawnCell(b)) << shown(a) << " and " << shown(b);
  }
}

// The letters a four-column font draws alike, and the digits among
// themselves and against the letters they resemble.
TEST(Glyphs, lookalikesDifferInAtLeastThreePixels) {
  const std::string lookalikes = "MNWVHmwn0123456789OIlBSZ";
  for (size_t i = 0; i < lookalikes.size(); ++i)
    for (size_t j = i + 1; j < lookalikes.size(); ++j) {
      const int a = lookalikes[i], b = lookalikes[j];
      EXPECT_GE(pixelsApart(drawnCell(a), drawnCell(b)), 3) << shown(a) << " and " << shown(b);
    }
}

// Pairs a reader takes for each other when a tail is cut short ("New game"
// read as "New 9ame"), or that differ only in their tails.
TEST(Glyphs, descendersDifferFromTheirLookalikesInAtLeastThreePixels) {
  const struct {
    char a, b;
  } pairs[] = {
      {'g', '9'}, {'q', '9'}, {'g', 'q'}, {'g', 'y'}, {'g', 'p'}, {'g', 'j'}, {'g', 'a'},
      {'g', 'o'}, {'g', 'G'}, {'q', 'p'}, {'q', 'y'}, {'q', 'j'}, {'q', 'a'}, {'q', 'd'},
      {'p', 'y'}, {'p', 'j'}, {'p', 'b'}, {'p', 'P'}, {'j', 'y'}, {'j', 'i'}, {'j', 'J'},
      {'y', 'v'}, {'y', 'u'}, {'y', 'Y'}, {'y', '4'}, {'j', ';'}, {'p', 'n'},
  };
  for (const auto& pair : pairs)
    EXPECT_GE(pixelsApart(drawnCell(pair.a), drawnCell(pair.b)), 3)
        << shown(pair.a) << " and " << shown(pair.b);
}

// The lowest row a glyph darkens, -1 for none.
int lowestDarkRow(const std::vector<std::string>& glyph) {
  for (int y = static_cast<int>(glyph.size()) - 1; y >= 0; --y)
    if (glyph[static_cast<size_t>(y)].find('#') != std::string::npos) return y;
  return -1;
}

TEST(Glyphs, descendersReachBelowTheBaselineWhereNoOtherGlyphDraws) {
  const int baseline = lowestDarkRow(drawnCell('a'));
  EXPECT_EQ(baseline, emu::cellHeight - 2);
  for (const int code : {'x', 'n', 'H', '9', '_'})
    EXPECT_EQ(lowestDarkRow(drawnCell(code)), baseline) << shown(code) << " stands elsewhere";
  for (int code = 0; code <= 0xFF; ++code) {
    const bool descender = code == 'g' || code == 'j' || code == 'p' || code == 'q' || code == 'y';
    const int lowest = lowestDarkRow(drawnCell(code));
    if (descender)
      EXPECT_EQ(lowest, baseline + 1) << shown(code) << " keeps its tail above the baseline";
    else
      EXPECT_LE(lowest, baseline) << "code " << code << " draws below the baseline";
  }
}

TEST(Glyphs, fillFiveColumnsAndLeaveTheSixthBlank) {
  // The wide letters reach both edges of the five columns.
  for (const int code : {'M', 'W', 'm', 'w'}) {
    const std::vector<std::string> glyph = drawnCell(code);
    bool left = false, right = false;
    for (const std::string& row : glyph) {
      left = left || row[0] == '#';
      right = right || row[4] == '#';
    }
    EXPECT_TRUE(left && right) << shown(code) << " is narrower than five columns";
  }
  for (int code = 0; code <= 0xFF; ++code) {
    const std::vector<std::string> glyph = drawnCell(code);
    for (int y = 0; y < emu::cellHeight; ++y)
      EXPECT_EQ(glyph[static_cast<size_t>(y)][5], '.') << "code " << code << ", row " << y;
  }
}

TEST(Glyphs, inverseCellsAreTheNormalCellsWithEveryPixelTurned) {
  for (int code = 0; code <= 0xFF; ++code) {
    std::vector<std::string> turned = drawnCell(code);
    for (std::string& row : turned)
      for (char& mark : row) mark = mark == '#' ? '.' : '#';
    EXPECT_EQ(drawnCell(code, true), turned) << "code " << code;
  }
}

}  // namespace

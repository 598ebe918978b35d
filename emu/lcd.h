// The stand-in calculator's screen as its 128 by 64 pixel LCD: each of the
// 21 by 8 text cells is 6 by 8 pixels, a glyph of font5x7.inc in its left
// five columns (seven rows down to the baseline, the eighth for the tails of
// g, j, p, q and y); the two pixel columns right of the last text column
// stay blank. Written as PNG with libpng.
#ifndef ZORVEL_EMU_LCD_H
#define ZORVEL_EMU_LCD_H

#include <cstdint>
#include <string>
#include <vector>

#include "calculator.h"

namespace emu {

constexpr int lcdWidth = 128;
constexpr int lcdHeight = 64;
constexpr int cellWidth = 6;
constexpr int cellHeight = 8;

// A picture's pixels are squares of scale by scale; the largest scale makes
// a picture of 4096 by 2048.
constexpr int defaultScale = 4;
constexpr int maxScale = 32;

struct rgbColour {
  uint8_t red, green, blue;
};
constexpr rgbColour lcdLight{0xC4, 0xCF, 0xA1};
constexpr rgbColour lcdDark{0x1C, 0x24, 0x1A};

// One byte per LCD pixel, row by row from the top left, 1 where it is dark:
// a glyph's pixels in a normal cell, all but them in an inverse one. Codes
// outside printable ASCII ($20 to $7E) show the font's default character, a
// dotted box, so that they are neither blank nor taken for a real glyph.
std::vector<uint8_t> lcdPixels(const textScreen& screen);

// The LCD as a two-colour PNG, each pixel a square of scale by scale
// (1 to maxScale). The same screen gives the same bytes: nothing but the
// picture goes into the file. Empty, with error set, when libpng fails.
std::vector<uint8_t> encodePng(const textScreen& screen, int scale, std::string& error);

// Encodes and writes to path, "-" for standard output; returns an error text naming the file, empty
// when the picture was written.
std::string writePng(const textScreen& screen, int scale, const std::string& path);

}  // namespace emu

#endif

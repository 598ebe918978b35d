// Draws the text screen as LCD pixels from the glyphs drawn in font5x7.inc
// and encodes them with libpng's simplified writer, which adds no time stamp.
#include "lcd.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace emu {
namespace {

constexpr int glyphWidth = 5;
// Seven rows down to the baseline and an eighth for the descenders' tails.
constexpr int glyphHeight = 8;

// A glyph as drawn in font5x7.inc: its rows from the top, '#' dark, '.' light.
using Drawing = std::array<const char*, glyphHeight>;
#include "font5x7.inc"

// A glyph as drawn: bit 4 of a row is its leftmost pixel.
using Glyph = std::array<uint8_t, glyphHeight>;

constexpr bool wellDrawn(const Drawing& drawing) {
  for (const char* row : drawing) {
    for (int x = 0; x < glyphWidth; ++x)
      if (row[x] != '#' && row[x] != '.') return false;
    if (row[glyphWidth] != '\0') return false;
  }
  return true;
}

constexpr Glyph glyphOf(const Drawing& drawing) {
  Glyph glyph{};
  for (size_t y = 0; y < glyph.size(); ++y)
    for (int x = 0; x < glyphWidth; ++x)
      if (drawing[y][x] == '#') glyph[y] |= static_cast<uint8_t>(1u << (glyphWidth - 1 - x));
  return glyph;
}

constexpr bool allWellDrawn() {
  for (const Drawing& drawing : printableDrawings)
    if (!wellDrawn(drawing)) return false;
  return wellDrawn(defaultDrawing);
}
static_assert(allWellDrawn(), "every row of font5x7.inc is five of '#' and '.'");
static_assert(glyphWidth < cellWidth && glyphHeight == cellHeight,
              "a blank column keeps the glyphs of neighbouring cells apart");

// Below the baseline only the descenders draw, so that a row of text stays
// apart from the next one but where a tail reaches down.
constexpr bool onlyDescendersBelowTheBaseline() {
  constexpr const char* descenders = "gjpqy";
  for (size_t index = 0; index < printableDrawings.size(); ++index) {
    const char code = static_cast<char>(0x20 + index);
    bool descender = false;
    for (const char* d = descenders; *d != '\0'; ++d) descender = descender || *d == code;
    bool blank = true;
    for (int x = 0; x < glyphWidth; ++x)
      blank = blank && printableDrawings[index][glyphHeight - 1][x] == '.';
    if (blank == descender) return false;
  }
  for (int x = 0; x < glyphWidth; ++x)
    if (defaultDrawing[glyphHeight - 1][x] != '.') return false;
  return true;
}
static_assert(onlyDescendersBelowTheBaseline(),
              "the eighth row of font5x7.inc is blank but for the tails of g, j, p, q and y");

constexpr std::array<Glyph, 95> glyphsOf(const std::array<Drawing, 95>& drawings) {
  std::array<Glyph, 95> glyphs{};
  for (size_t code = 0; code < glyphs.size(); ++code) glyphs[code] = glyphOf(drawings[code]);
  return glyphs;
}

constexpr std::array<Glyph, 95> printableGlyphs = glyphsOf(printableDrawings);
constexpr Glyph defaultGlyph = glyphOf(defaultDrawing);

constexpr uint8_t firstPrintable = 0x20;
constexpr uint8_t lastPrintable = 0x7E;

const Glyph& glyphFor(uint8_t code) {
  if (code < firstPrintable || code > lastPrintable) return defaultGlyph;
  return printableGlyphs[code - firstPrintable];
}

// The cell's column beyond the glyph stays blank, and dark in an inverse
// cell, which keeps the letters of a word apart.
bool glyphPixel(const Glyph& glyph, int x, int y) {
  if (x >= glyphWidth || y >= glyphHeight) return false;
  const unsigned bit = 1u << static_cast<unsigned>(glyphWidth - 1 - x);
  return (glyph[static_cast<size_t>(y)] & bit) != 0;
}

size_t pixelIndex(int x, int y) {
  return static_cast<size_t>(y) * lcdWidth + static_cast<size_t>(x);
}

void drawCell(std::vector<uint8_t>& pixels, const textScreen& screen, int row, int column) {
  const uint8_t code = screen.text[static_cast<size_t>(row)][static_cast<size_t>(column)];
  const bool inverse = screen.inverse[static_cast<size_t>(row)][static_cast<size_t>(column)];
  const Glyph& glyph = glyphFor(code);
  for (int y = 0; y < cellHeight; ++y)
    for (int x = 0; x < cellWidth; ++x) {
      const size_t at = pixelIndex(column * cellWidth + x, row * cellHeight + y);
      pixels[at] = glyphPixel(glyph, x, y) != inverse ? 1 : 0;
    }
}

std::vector<uint8_t> scaled(const std::vector<uint8_t>& pixels, int scale) {
  const size_t factor = static_cast<size_t>(scale);
  const size_t width = lcdWidth * factor;
  std::vector<uint8_t> out(width * lcdHeight * factor);
  for (size_t y = 0; y < out.size() / width; ++y)
    for (size_t x = 0; x < width; ++x)
      out[y * width + x] = pixels[(y / factor) * lcdWidth + x / factor];
  return out;
}

}  // namespace

std::vector<uint8_t> lcdPixels(const textScreen& screen) {
  std::vector<uint8_t> pixels(static_cast<size_t>(lcdWidth) * lcdHeight, 0);
  for (int row = 0; row < screenRows; ++row)
    for (int column = 0; column < screenColumns; ++column) drawCell(pixels, screen, row, column);
  return pixels;
}

std::vector<uint8_t> encodePng(const textScreen& screen, int scale, std::string& error) {
  if (scale < 1 || scale > maxScale) {
    error = "scale " + std::to_string(scale) + " is not between 1 and " + std::to_string(maxScale);
    return {};
  }
  const std::vector<uint8_t> indexes = scaled(lcdPixels(screen), scale);
  // Index 0 light, index 1 dark: the pixel values are the palette indexes.
  const std::array<uint8_t, 6> palette = {lcdLight.red, lcdLight.green, lcdLight.blue,
                                          lcdDark.red,  lcdDark.green,  lcdDark.blue};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(lcdWidth * scale);
  image.height = static_cast<png_uint_32>(lcdHeight * scale);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 2;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, indexes.data(), 0, palette.data())) {
    std::vector<uint8_t> png(size);
    if (png_image_write_to_memory(&image, png.data(), &size, 0, indexes.data(), 0,
                                  palette.data())) {
      png.resize(size);
      return png;
    }
  }
  error = std::string("libpng: ") + image.message;
  png_image_free(&image);
  return {};
}

std::string writePng(const textScreen& screen, int scale, const std::string& path) {
  std::string error;
  const std::vector<uint8_t> png = encodePng(screen, scale, error);
  if (png.empty()) return "cannot draw the picture for " + path + ": " + error;
  errno = 0;
  const bool toStandardOutput = path == "-";
  std::FILE* file = toStandardOutput ? stdout : std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(png.data(), 1, png.size(), file) == png.size();
  if (toStandardOutput && std::fflush(file) != 0) written = false;
  if (!toStandardOutput && file != nullptr && std::fclose(file) != 0) written = false;
  if (written) return "";
  return "cannot write the picture " + (toStandardOutput ? "to standard output" : path) + ": " +
         (errno != 0 ? std::strerror(errno) : "write failed");
}

}  // namespace emu

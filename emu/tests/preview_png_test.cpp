// zorvel-preview --png as a user runs it: the picture is decoded with
// libpng and the pixels of known cells are compared with the glyphs of
// emu/font5x7.inc, copied here by hand; the same program gives the same
// bytes; bad scales and pictures that cannot be written are errors.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lcd.h"
#include "process.h"

namespace {

// "Hi" at row 1, column 2; the inverse word "OK" at row 5, column 10; the
// code $80, which has no glyph, at row 7, column 0.
const char* const pictureProgram = R"(#include "ti-85.h"
.org 0
.db "PIC",0
     ROM_CALL(CLEARLCD)
     ld hl,$0201
     ld (CURSOR_ROW),hl
     ld de,LB1
     ld hl,(PROGRAM_ADDR)
     add hl,de
     ROM_CALL(D_ZT_STR)
     set 3,(IY+05)
     ld hl,$0A05
     ld (CURSOR_ROW),hl
     ld de,LB2
     ld hl,(PROGRAM_ADDR)
     add hl,de
     ROM_CALL(D_ZT_STR)
     res 3,(IY+05)
     ld hl,$0007
     ld (CURSOR_ROW),hl
     ld de,LB3
     ld hl,(PROGRAM_ADDR)
     add hl,de
     ROM_CALL(D_ZT_STR)
LibWaitKey:
     call GET_KEY
     cp $09
     jr nz,LibWaitKey
     ret
LB1:
     .db "Hi",0
LB2:
     .db "OK",0
LB3:
     .db $80,0
.end
)";

// A decoded picture, one mark per pixel: '#' dark, '.' light, '?' any other
// colour.
struct Picture {
  int width = 0, height = 0;
  std::string marks;
  char at(int x, int y) const {
    return marks.at(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
  }
};

bool sameColour(const png_byte* pixel, emu::rgbColour colour) {
  return pixel[0] == colour.red && pixel[1] == colour.green && pixel[2] == colour.blue;
}

// Decodes with libpng's own reader; the message is libpng's when it fails.
Picture decode(const std::string& bytes, std::string& problem) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    problem = image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    problem = image.message;
    png_image_free(&image);
    return {};
  }
  Picture out{static_cast<int>(image.width), static_cast<int>(image.height), ""};
  for (size_t i = 0; i < rgb.size(); i += 3)
    out.marks += sameColour(&rgb[i], emu::lcdDark)    ? '#'
                 : sameColour(&rgb[i], emu::lcdLight) ? '.'
                                                      : '?';
  return out;
}

// The 6 by 8 pixels of the text cell at row, column, as rows of marks.
std::vector<std::string> cell(const Picture& picture, int row, int column, int scale = 1) {
  std::vector<std::string> out;
  for (int y = 0; y < emu::cellHeight; ++y) {
    std::string line;
    for (int x = 0; x < emu::cellWidth; ++x)
      line +=
          picture.at((column * emu::cellWidth + x) * scale, (row * emu::cellHeight + y) * scale);
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> inverted(std::vector<std::string> rows) {
  for (std::string& line : rows)
    for (char& mark : line) mark = mark == '#' ? '.' : '#';
  return rows;
}

const std::vector<std::string> glyphH = {"#...#.", "#...#.", "#...#.", "#####.",
                                         "#...#.", "#...#.", "#...#.", "......"};
const std::vector<std::string> glyphI = {"..#...", "......", ".##...", "..#...",
                                         "..#...", "..#...", ".###..", "......"};
const std::vector<std::string> glyphO = {".###..", "#...#.", "#...#.", "#...#.",
                                         "#...#.", "#...#.", ".###..", "......"};
const std::vector<std::string> glyphK = {"#...#.", "#..#..", "#.#...", "##....",
                                         "#.#...", "#..#..", "#...#.", "......"};
// The font's default character, for a code it has no glyph for.
const std::vector<std::string> dottedBox = {"#.#.#.", "......", "#...#.", "......",
                                            "#...#.", "......", "#.#.#.", "......"};
const std::vector<std::string> emptyCell(emu::cellHeight, std::string(emu::cellWidth, '.'));

struct PictureRun {
  proc::processResult result;
  std::string bytes;  // the file the tool wrote; empty when there is none
};

// Runs the tool on the program (as complr.out in a scratch directory) with
// the options and --png picture.png, and reads the picture back.
PictureRun previewPicture(std::vector<std::string> options,
                          const std::string& assembly = pictureProgram) {
  proc::scratchDir dir;
  proc::writeFile(dir.file("complr.out"), assembly);
  std::vector<std::string> arguments = {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR,
                                        "--png", "picture.png"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("complr.out");
  PictureRun run{proc::runProcess(arguments, dir.path()), ""};
  proc::readFile(dir.file("picture.png"), run.bytes);
  return run;
}

Picture decodedPicture(const std::vector<std::string>& options) {
  const PictureRun run = previewPicture(options);
  EXPECT_EQ(run.result.exitStatus, 0) << run.result.output();
  std::string problem;
  const Picture picture = decode(run.bytes, problem);
  EXPECT_EQ(problem, "");
  return picture;
}

TEST(PreviewPicture, showsTextInverseWordsAndEmptyCells) {
  const Picture picture = decodedPicture({"--scale", "1"});
  ASSERT_EQ(picture.width, 128);
  ASSERT_EQ(picture.height, 64);
  EXPECT_EQ(picture.marks.find('?'), std::string::npos) << "a colour other than the LCD's";
  EXPECT_EQ(cell(picture, 1, 2), glyphH);
  EXPECT_EQ(cell(picture, 1, 3), glyphI);
  // An inverse word is one dark bar: the cell's blank column and row are dark too.
  EXPECT_EQ(cell(picture, 5, 10), inverted(glyphO));
  EXPECT_EQ(cell(picture, 5, 11), inverted(glyphK));
  EXPECT_EQ(cell(picture, 5, 12), emptyCell);
  EXPECT_EQ(cell(picture, 7, 0), dottedBox);
  EXPECT_EQ(cell(picture, 0, 0), emptyCell);
  EXPECT_EQ(cell(picture, 7, 20), emptyCell);
  // The two columns right of the last text column.
  for (int y = 0; y < emu::lcdHeight; ++y)
    EXPECT_EQ(picture.marks.substr(static_cast<size_t>(y * 128 + 126), 2), "..") << "row " << y;
}

TEST(PreviewPicture, drawsEachLcdPixelAsASquareOfTheScale) {
  const Picture small = decodedPicture({"--scale", "1"});
  const Picture large = decodedPicture({"--scale", "3"});
  ASSERT_EQ(large.width, 3 * 128);
  ASSERT_EQ(large.height, 3 * 64);
  ASSERT_EQ(small.marks.size(), 128u * 64u);
  for (int y = 0; y < large.height; ++y)
    for (int x = 0; x < large.width; ++x)
      ASSERT_EQ(large.at(x, y), small.at(x / 3, y / 3)) << "at " << x << "," << y;
}

TEST(PreviewPicture, isFourTimesTheLcdByDefault) {
  const Picture picture = decodedPicture({});
  EXPECT_EQ(picture.width, 4 * 128);
  EXPECT_EQ(picture.height, 4 * 64);
  EXPECT_EQ(cell(picture, 5, 11, 4), inverted(glyphK));
}

// The names of a PNG file's chunks, in order.
std::vector<std::string> chunkNames(const std::string& png) {
  std::vector<std::string> names;
  size_t at = 8;  // past the signature
  while (at + 8 <= png.size()) {
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(png[i])); };
    const size_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    names.push_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  return names;
}

TEST(PreviewPicture, isTheSameFileOnEveryRun) {
  const PictureRun first = previewPicture({});
  const PictureRun second = previewPicture({});
  ASSERT_FALSE(first.bytes.empty()) << first.result.output();
  EXPECT_EQ(first.bytes, second.bytes);
  // No time stamp nor text that could differ from run to run.
  const std::vector<std::string> expected = {"IHDR", "sRGB", "PLTE", "IDAT", "IEND"};
  EXPECT_EQ(chunkNames(first.bytes), expected);
}

// With --png=-, standard output holds the picture alone and the text goes
// to standard error.
TEST(PreviewPicture, goesToStandardOutputForADash) {
  proc::scratchDir dir;
  proc::writeFile(dir.file("complr.out"), pictureProgram);
  const proc::processResult run = proc::runProcess(
      {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR, "--png=-", "--scale=1", "complr.out"},
      dir.path());
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::string problem;
  const Picture picture = decode(run.out, problem);
  EXPECT_EQ(problem, "");
  ASSERT_EQ(picture.width, 128);
  EXPECT_EQ(cell(picture, 1, 2), glyphH);
  EXPECT_NE(run.err.find("+-PIC-"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("returned after"), std::string::npos) << run.err;
  // The same bytes as a picture written to a file.
  const PictureRun file = previewPicture({"--scale", "1"});
  EXPECT_EQ(run.out, file.bytes);
}

// A program that never returns still leaves a final screen to draw.
TEST(PreviewPicture, isDrawnWhenTheBudgetRunsOut) {
  const PictureRun run = previewPicture({"--keys", "01", "--steps", "500"});
  EXPECT_EQ(run.result.exitStatus, 1) << run.result.output();
  std::string problem;
  EXPECT_EQ(cell(decode(run.bytes, problem), 1, 2, 4), glyphH) << problem;
}

struct BadPicture {
  const char* name;
  std::vector<std::string> arguments;  // after the program's other options
  std::string message;                 // part of the output
  bool onFullDevice = false;           // wants a private full device named full
};

void PrintTo(const BadPicture& bad, std::ostream* out) { *out << bad.name; }

class PreviewBadPicture : public testing::TestWithParam<BadPicture> {};

TEST_P(PreviewBadPicture, isAnError) {
  proc::scratchDir dir;
  proc::writeFile(dir.file("complr.out"), pictureProgram);
  proc::writeFile(dir.file("plain-file"), "");
  if (GetParam().onFullDevice &&
      mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "no device node can be made here: " << strerror(errno);
  std::vector<std::string> arguments = {ZORVEL_PREVIEW, "--include", ZORVEL_EMU_INCLUDE_DIR};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  arguments.push_back("complr.out");
  const proc::processResult result = proc::runProcess(arguments, dir.path());
  EXPECT_EQ(result.exitStatus, 2) << result.output();
  EXPECT_NE(result.output().find(GetParam().message), std::string::npos) << result.output();
}

const std::string badScale = "--scale wants a whole number from 1 to 32";

INSTANTIATE_TEST_SUITE_P(
    Preview, PreviewBadPicture,
    testing::Values(BadPicture{"scaleZero", {"--png", "p.png", "--scale", "0"}, badScale},
                    BadPicture{"scaleTooLarge", {"--png", "p.png", "--scale", "33"}, badScale},
                    BadPicture{"scaleNegative", {"--png", "p.png", "--scale", "-2"}, badScale},
                    BadPicture{"scaleFraction", {"--png", "p.png", "--scale", "2.5"}, badScale},
                    BadPicture{"scaleEmpty", {"--png", "p.png", "--scale", ""}, badScale},
                    BadPicture{"scaleWithoutPng", {"--scale", "2"}, "--scale goes with --png FILE"},
                    BadPicture{"pngWithAnEmptyName", {"--png", ""}, "--png wants a file name"},
                    BadPicture{
                        "pngWithAnEmptyNameAfterEquals", {"--png="}, "--png wants a file name"},
                    BadPicture{"pngInAMissingDirectory",
                               {"--png", "no-such-dir/p.png"},
                               "cannot write the picture no-such-dir/p.png: No such file or "
                               "directory"},
                    // The file opens, but what is written does not fit.
                    BadPicture{"pngOnAFullDevice",
                               {"--png", "full"},
                               "cannot write the picture full: No space left on device",
                               true},
                    BadPicture{"pngBelowAPlainFile",
                               {"--png", "plain-file/p.png"},
                               "cannot write the picture plain-file/p.png: Not a directory"}),
    [](const testing::TestParamInfo<BadPicture>& info) { return info.param.name; });

}  // namespace

// Text pictures of a run for zorvel-preview: the framed 21 by 8 screen, the
// one-line status, and the warnings' words: the keys never read, and the
// program line a warning's address stands for, from the listing.
#ifndef ZORVEL_EMU_RENDER_H
#define ZORVEL_EMU_RENDER_H

#include <optional>
#include <string>
#include <vector>

#include "calculator.h"

namespace emu {

// With reverseVideo, inverse cells are drawn with terminal escapes; without
// it a second frame beside the screen marks each inverse cell with '#'. The
// title stands in the top edge of the screen's frame.
std::string renderScreen(const runRecord& run, bool reverseVideo);

// "returned after 42 instructions and 1 key read", and the like.
std::string statusLine(const runRecord& run);

// "the keys F1 and EXIT given with --keys were never read: the program asked
// for 1 of 3", when the program read fewer keys than names holds.
std::optional<std::string> unreadKeys(const std::vector<std::string>& names, int keyReads);

// A line of the assembler's listing that has an address: "  15 0009 22 0C
// 80 \t     ld (CURSOR_ROW),hl" is address 9 (counted from the origin, 0),
// line 15 and its text without the blanks before it.
struct listedLine {
  unsigned address;
  long line;
  std::string text;
};
std::vector<listedLine> listedLines(const std::string& listing);

// A warning that ends "at $900E", with the program line that the address
// stands for once the binary lies at binaryStart: "at $900E (complr.out:15:
// ld (CURSOR_ROW),hl)". Any other warning is returned as it is.
std::string withSourceLine(const std::string& warning, const std::vector<listedLine>& lines,
                           const std::string& program, unsigned binaryStart);

}  // namespace emu

#endif

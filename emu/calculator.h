// The stand-in calculator: its memory map, its text screen and the record of
// one run. The entry points and RAM locations are the documented ZShell 4.0
// values that include/ti-85.h gives the assembler; the load address, the
// return sentinel and the stack are our own choosing.
//
// Memory map (64 KiB):
//   $0000-$7FFF  read-only ROM, filled with $FF; GET_KEY at $01BE, the
//                return sentinel at $0060
//   $800C,$800D  cursor row, cursor column
//   $8346        the flag area IY points at; bit 3 of IY+5 draws inverse
//   $8C09        ZShell's ROM_CALL entry
//   $8C3C        word: the address of the program's first byte (its title)
//   $9000        where the program's string lies by default: its 2-byte
//                length, then $00 $FD, the title's length, the flat binary
//                and the checksum, so that the binary starts at $9005
//   $FFF0        initial stack pointer, the return address on it a sentinel
#ifndef ZORVEL_EMU_CALCULATOR_H
#define ZORVEL_EMU_CALCULATOR_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen.h"

namespace emu {

constexpr uint16_t romCallTrap = 0x8C09;
constexpr uint16_t getKeyTrap = 0x01BE;
// A program's final ret lands here; nothing else jumps to it.
constexpr uint16_t returnSentinel = 0x0060;
constexpr uint16_t romEnd = 0x8000;

constexpr uint8_t clearLcdIndex = 0x08;
constexpr uint8_t displayStringIndex = 0x0B;

constexpr uint16_t cursorRowAddress = 0x800C;
constexpr uint16_t cursorColumnAddress = 0x800D;
constexpr uint16_t programAddressWord = 0x8C3C;
constexpr uint16_t flagArea = 0x8346;
constexpr uint16_t textFlagsOffset = 5;
constexpr uint8_t inverseTextBit = 3;
// Where the program's string lies unless a run asks for another place: any
// address from lowestStringAddress, above the shell's words, will do, as
// long as the string ends below stackLimit.
constexpr uint16_t defaultStringAddress = 0x9000;
constexpr uint16_t lowestStringAddress = programAddressWord + 2;
constexpr uint16_t initialStackPointer = 0xFFF0;
// The stack grows down from the sentinel's slot; keep the program clear of it.
constexpr uint16_t stackLimit = 0xFF00;
// A ZShell string: its length word, $00 $FD and the title's length before
// the binary, the checksum after it.
constexpr uint16_t stringLengthBytes = 2;
constexpr uint16_t zshellHeaderBytes = 3;

constexpr int screenRows = screenRules::rows;
constexpr int screenColumns = screenRules::columns;

// The key the generated wait loop waits for; the default key script.
constexpr uint8_t enterKey = 0x09;

struct textScreen {
  std::array<std::array<uint8_t, screenColumns>, screenRows> text{};
  std::array<std::array<bool, screenColumns>, screenRows> inverse{};

  textScreen() { clear(); }
  void clear();
  // Row as text; bytes outside printable ASCII show as '?'.
  std::string row(int r) const;
};

// What D_ZT_STR does with one character: the screen scrolls and the cursor
// moves by screenRules::placeCharacter, and the cell is written. Returns the
// number of rows the screen scrolled.
int putCharacter(textScreen& screen, uint8_t& row, uint8_t& column, uint8_t code, bool inverse);

enum class runOutcome { returned, budgetExhausted, fault };

struct runRecord {
  runOutcome outcome = runOutcome::fault;
  std::string fault;  // what went wrong when outcome is fault
  uint64_t instructions = 0;
  int keyReads = 0;
  textScreen screen;
  int cursorRow = 0;
  int cursorColumn = 0;
  // The calculator's inverse-text flag as the program left it: set, its own
  // screens may draw inverse text after the program returns.
  bool inverseAtEnd = false;
  std::string title;
  // When the budget ran out in a loop that reads keys: the key it compares
  // GET_KEY's result with and did not get.
  std::optional<uint8_t> waitsFor;
  // Text the user will not see, or keys the script did not have: one line
  // each, without the "warning: " that the tool puts before it.
  std::vector<std::string> warnings;
};

}  // namespace emu

#endif

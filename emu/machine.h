// Runs a program's flat binary on the stand-in calculator (a z80ex Z80 with
// 64 KiB of memory and the traps of calculator.h) and records the result.
#ifndef ZORVEL_EMU_MACHINE_H
#define ZORVEL_EMU_MACHINE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calculator.h"

namespace emu {

// Runs a ZShell string (its bytes after the length word: $00 $FD, the
// title's length, the flat binary, the checksum) the way the shell does: the
// string lies at stringAddress, PROGRAM_ADDR holds the address of the
// binary's first byte (the title's), IY points at the flag area, and
// execution starts at the byte after the title's zero. It stops when the
// program returns to the sentinel, faults, or has executed stepBudget
// instructions. GET_KEY hands out the keys in order and 0 ("no key") once
// they are used up.
//
// With a trace, each executed instruction is handed over as one line:
// "9017  CD BE 01      CALL #01BE          GET_KEY gave ENTER ($09)  A=09", its
// address, bytes, disassembly, the routine a trap served for it, and the
// registers whose value it changed.
using traceSink = std::function<void(const std::string& line)>;

// Where the binary's first byte (the title's) lies when its string is at
// stringAddress: after the string's length word and the shell's three bytes.
// An address the assembler gives from 0 is this much lower.
constexpr uint16_t binaryAddressOf(uint16_t stringAddress) {
  return static_cast<uint16_t>(stringAddress + stringLengthBytes + zshellHeaderBytes);
}

runRecord runString(const std::vector<uint8_t>& string, const std::vector<uint8_t>& keys,
                    uint64_t stepBudget, const traceSink& trace = nullptr,
                    uint16_t stringAddress = defaultStringAddress);

// A flat binary (the title, its zero, then the code) made into the ZShell
// string that zorvel-pack writes, and run as runString runs it.
runRecord runImage(const std::vector<uint8_t>& image, const std::vector<uint8_t>& keys,
                   uint64_t stepBudget, const traceSink& trace = nullptr,
                   uint16_t stringAddress = defaultStringAddress);

}  // namespace emu

#endif

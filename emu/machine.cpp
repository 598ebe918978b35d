// The z80ex glue: owns the CPU context and the 64 KiB of memory for one run,
// serves the traps (ROM_CALL, GET_KEY, the return sentinel) at instruction
// boundaries, and fills in the runRecord record. All of z80ex stays in this file.
#include "machine.h"

#include <z80ex/z80ex.h>
#include <z80ex/z80ex_dasm.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "keys.h"
#include "ti85file.h"

namespace emu {
namespace {

// The digits alone: a trace line shows them bare, a message after a '$'.
std::string hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value & 0xFFFFu);
  return text;
}

std::string dollarHex(unsigned value, int digits) { return "$" + hex(value, digits); }

// The registers a trace line reports when an instruction changed them; R and
// PC change with every instruction and are left out.
struct tracedRegister {
  const char* name;
  Z80_REG_T reg;
  enum registerPart { whole, high, low } part;
};
const tracedRegister tracedRegisters[] = {
    {"A", regAF, tracedRegister::high},     {"F", regAF, tracedRegister::low},
    {"BC", regBC, tracedRegister::whole},   {"DE", regDE, tracedRegister::whole},
    {"HL", regHL, tracedRegister::whole},   {"IX", regIX, tracedRegister::whole},
    {"IY", regIY, tracedRegister::whole},   {"SP", regSP, tracedRegister::whole},
    {"AF'", regAF_, tracedRegister::whole}, {"BC'", regBC_, tracedRegister::whole},
    {"DE'", regDE_, tracedRegister::whole}, {"HL'", regHL_, tracedRegister::whole},
};
using registerValues = std::array<unsigned, std::size(tracedRegisters)>;

// "A=09 F=44"; empty when nothing changed.
std::string changedRegisters(const registerValues& before, const registerValues& after) {
  std::string out;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const bool isByte = tracedRegisters[i].part != tracedRegister::whole;
    const std::string value = hex(after[i], isByte ? 2 : 4);
    out += std::string(out.empty() ? "" : " ") + tracedRegisters[i].name + "=" + value;
  }
  return out;
}

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string romRoutineName(uint8_t index) {
  if (index == clearLcdIndex) return "CLEARLCD";
  if (index == displayStringIndex) return "D_ZT_STR";
  return dollarHex(index, 2);
}

// Where the parts of a ZShell string lie once it is in memory.
struct loadedString {
  uint16_t at;            // the string's length word
  uint16_t programStart;  // the binary's first byte, the title's first character
  size_t programSize;     // the binary's bytes
  uint16_t entry;         // the byte after the title's zero
};

class calculatorMachine {
 public:
  calculatorMachine(const std::vector<uint8_t>& string, const loadedString& place,
                    const std::vector<uint8_t>& keys, const traceSink& trace)
      : keys_(keys), trace_(trace), place_(place) {
    // Unused memory reads as $FF, so a string without its zero or a jump
    // outside the program never meets a lucky zero or a run of nops.
    memory_.fill(0xFF);
    for (size_t a = romEnd; a < place.at; ++a) memory_[a] = 0;
    writeWord(place.at, static_cast<uint16_t>(string.size()));
    for (size_t i = 0; i < string.size(); ++i)
      memory_[place.at + stringLengthBytes + i] = string[i];
    // The shell tells the program where it lies.
    writeWord(programAddressWord, place.programStart);
    cpu_.reset(z80ex_create(readMemory, this, writeMemory, this, readPort, this, writePort, this,
                            readInterruptVector, this));
  }

  runRecord run(uint16_t start, uint64_t stepBudget) {
    runRecord result;
    z80ex_set_reg(cpu(), regPC, start);
    z80ex_set_reg(cpu(), regIY, flagArea);
    z80ex_set_reg(cpu(), regSP, initialStackPointer - 2);
    writeWord(initialStackPointer - 2, returnSentinel);
    result.outcome = runOutcome::budgetExhausted;
    while (fault_.empty()) {
      const uint16_t pc = z80ex_get_reg(cpu(), regPC);
      if (pc == returnSentinel) {
        // A ret pops the sentinel pushed at the start; a jump there, or a
        // ret with the stack not as it began, is no return to the caller.
        const uint16_t sp = z80ex_get_reg(cpu(), regSP);
        if (sp != initialStackPointer)
          fault_ = "reached the return address with the stack pointer at " + dollarHex(sp, 4) +
                   ", not " + dollarHex(initialStackPointer, 4) +
                   " where a ret from the start would leave it";
        else
          result.outcome = runOutcome::returned;
        break;
      }
      if (!inImage(pc)) {
        fault_ = "execution left the program at " + dollarHex(pc, 4);
        break;
      }
      if (result.instructions == stepBudget) break;
      execute(pc);
      ++result.instructions;
    }
    if (!fault_.empty()) result.outcome = runOutcome::fault;
    if (result.outcome == runOutcome::budgetExhausted && keyTested_ && !keyTestMatched_)
      result.waitsFor = testedKey_;
    finishWarnings();
    result.warnings = warnings_;
    result.fault = fault_;
    result.keyReads = keyReads_;
    result.screen = screen_;
    result.cursorRow = memory_[cursorRowAddress];
    result.cursorColumn = memory_[cursorColumnAddress];
    result.inverseAtEnd = (memory_[flagArea + textFlagsOffset] >> inverseTextBit) & 1;
    return result;
  }

 private:
  struct cpuDeleter {
    void operator()(Z80EX_CONTEXT* context) const { z80ex_destroy(context); }
  };

  Z80EX_CONTEXT* cpu() { return cpu_.get(); }

  bool inImage(uint16_t address) const {
    return address >= place_.programStart &&
           static_cast<size_t>(address - place_.programStart) < place_.programSize;
  }

  void writeWord(uint16_t address, uint16_t value) {
    memory_[address] = static_cast<uint8_t>(value & 0xFF);
    memory_[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
  }

  uint16_t readWord(uint16_t address) const {
    return static_cast<uint16_t>(memory_[address] | memory_[static_cast<uint16_t>(address + 1)]
                                                        << 8);
  }

  // One whole instruction: z80ex returns after each prefix byte.
  void step() {
    do z80ex_step(cpu());
    while (z80ex_last_op_type(cpu()) != 0);
  }

  // The instruction at pc, together with the ROM routine it calls: the trap
  // runs at once, so that the routine's work belongs to the call's line.
  void execute(uint16_t pc) {
    noteKeyTest(pc);
    const registerValues before = trace_ ? registers() : registerValues{};
    cursorWritten_ = false;
    step();
    const std::string routine = serveTraps();
    if (cursorWritten_) noteCursor(pc);
    if (trace_) trace_(traceLine(pc, routine, before));
  }

  // The routines the traps stand for; empty when the instruction reached none.
  std::string serveTraps() {
    std::string served;
    while (fault_.empty()) {
      const uint16_t pc = z80ex_get_reg(cpu(), regPC);
      if (pc == romCallTrap)
        served = romCall();
      else if (pc == getKeyTrap)
        served = getKey();
      else
        break;
    }
    return served;
  }

  registerValues registers() {
    registerValues values{};
    for (size_t i = 0; i < values.size(); ++i) {
      const unsigned value = z80ex_get_reg(cpu(), tracedRegisters[i].reg);
      switch (tracedRegisters[i].part) {
        case tracedRegister::whole: values[i] = value; break;
        case tracedRegister::high: values[i] = value >> 8; break;
        case tracedRegister::low: values[i] = value & 0xFF; break;
      }
    }
    return values;
  }

  // z80ex_dasm counts a DD CB or FD CB instruction as five bytes; it has four.
  int instructionLength(uint16_t pc, std::string& text) {
    char out[64];
    int tStates = 0, branchTStates = 0;
    int length =
        z80ex_dasm(out, sizeof out, 0, &tStates, &branchTStates, readForDisassembler, pc, this);
    text = out;
    const uint8_t first = memory_[pc];
    if ((first == 0xDD || first == 0xFD) && memory_[static_cast<uint16_t>(pc + 1)] == 0xCB)
      length = 4;
    return length;
  }

  std::string traceLine(uint16_t pc, const std::string& routine, const registerValues& before) {
    std::string disassembly;
    int length = instructionLength(pc, disassembly);
    // A ROM call's index byte follows the call; the trap steps over it.
    if (routine.rfind("ROM_CALL", 0) == 0) ++length;
    std::string bytes;
    for (int i = 0; i < length; ++i)
      bytes += (i ? " " : "") + hex(memory_[static_cast<uint16_t>(pc + i)], 2);
    std::string line =
        hex(pc, 4) + "  " + padded(bytes, 12) + "  " + padded(disassembly, 18) + "  " + routine;
    const std::string changed = changedRegisters(before, registers());
    if (!changed.empty()) line += (routine.empty() ? "" : "  ") + changed;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }

  // Does what the ret at the end of a ROM routine would do.
  uint16_t popReturnAddress() {
    const uint16_t sp = z80ex_get_reg(cpu(), regSP);
    z80ex_set_reg(cpu(), regSP, static_cast<uint16_t>(sp + 2));
    return readWord(sp);
  }

  // Returns what it did for a trace line: "ROM_CALL(CLEARLCD)".
  std::string romCall() {
    const uint16_t indexAddress = popReturnAddress();
    z80ex_set_reg(cpu(), regPC, static_cast<uint16_t>(indexAddress + 1));
    const uint8_t index = memory_[indexAddress];
    if (index == clearLcdIndex)
      screen_.clear();
    else if (index == displayStringIndex)
      displayString(z80ex_get_reg(cpu(), regHL));
    else
      fault_ = "unknown ROM call " + dollarHex(index, 2) + " at " + dollarHex(indexAddress, 4);
    return "ROM_CALL(" + romRoutineName(index) + ")";
  }

  // D_ZT_STR: the string must lie in the program, zero included, so that a
  // wrong address or a missing zero shows as a fault, not as odd text.
  void displayString(uint16_t address) {
    uint8_t row = memory_[cursorRowAddress];
    uint8_t column = memory_[cursorColumnAddress];
    const bool inverse = (memory_[flagArea + textFlagsOffset] >> inverseTextBit) & 1;
    for (uint16_t at = address;; ++at) {
      if (!inImage(at)) {
        fault_ = "D_ZT_STR read " + dollarHex(at, 4) + " outside the program (string at " +
                 dollarHex(address, 4) + ", no terminating zero?)";
        break;
      }
      if (memory_[at] == 0) break;
      rowsScrolled_ += putCharacter(screen_, row, column, memory_[at], inverse);
    }
    memory_[cursorRowAddress] = row;
    memory_[cursorColumnAddress] = column;
  }

  // A "cp n" right after GET_KEY tells which key the program looks for.
  void noteKeyTest(uint16_t pc) {
    const uint8_t compareImmediate = 0xFE;
    if (keyJustRead_ && memory_[pc] == compareImmediate) {
      keyTested_ = true;
      testedKey_ = memory_[static_cast<uint16_t>(pc + 1)];
      keyTestMatched_ = (z80ex_get_reg(cpu(), regAF) >> 8) == testedKey_;
    }
    keyJustRead_ = false;
  }

  // Returns what it did for a trace line: "GET_KEY gave ENTER ($09)".
  std::string getKey() {
    const uint8_t key = keyReads_ < keys_.size() ? keys_[keyReads_] : 0;
    ++keyReads_;
    keyJustRead_ = true;
    z80ex_set_reg(cpu(), regAF,
                  static_cast<uint16_t>(key << 8 | (z80ex_get_reg(cpu(), regAF) & 0xFF)));
    z80ex_set_reg(cpu(), regPC, popReturnAddress());
    return key == 0 ? "GET_KEY gave no key ($00)" : "GET_KEY gave " + describeKey(key);
  }

  // Only the program's own writes count: D_ZT_STR leaves the cursor below the
  // screen after a string that fills the last row, and that is no mistake.
  void noteCursor(uint16_t pc) {
    const int row = memory_[cursorRowAddress];
    const int column = memory_[cursorColumnAddress];
    if (row < screenRows && column < screenColumns) return;
    warnOnce("the program moved the cursor off the 21x8 screen, to column " +
             std::to_string(column) + ", row " + std::to_string(row) +
             " (columns 0-20, rows 0-7), at " + dollarHex(pc, 4));
  }

  void warnOnce(const std::string& text) {
    if (warned_.insert(text).second) warnings_.push_back(text);
  }

  void finishWarnings() {
    if (rowsScrolled_ > 0)
      warnings_.push_back("the screen scrolled " + std::to_string(rowsScrolled_) +
                          (rowsScrolled_ == 1 ? " row" : " rows") +
                          ": text ran past the bottom row and pushed the top rows off");
    if (keyReads_ > keys_.size())
      warnings_.push_back("GET_KEY was asked for a key after the key script ran out (" +
                          std::to_string(keyReads_ - keys_.size()) +
                          (keyReads_ - keys_.size() == 1 ? " time" : " times") +
                          "); it got no key ($00)");
  }

  static Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* self) {
    return static_cast<calculatorMachine*>(self)->memory_[address];
  }

  static Z80EX_BYTE readForDisassembler(Z80EX_WORD address, void* self) {
    return static_cast<calculatorMachine*>(self)->memory_[address];
  }

  static void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* self) {
    calculatorMachine& machine = *static_cast<calculatorMachine*>(self);
    if (address < romEnd) {
      if (machine.fault_.empty())
        machine.fault_ =
            "write of " + dollarHex(value, 2) + " to read-only " + dollarHex(address, 4);
      return;
    }
    if (address == cursorRowAddress || address == cursorColumnAddress)
      machine.cursorWritten_ = true;
    machine.memory_[address] = value;
  }

  // The calculator has no devices the generated code talks to.
  static Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
  static void writePort(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
  static Z80EX_BYTE readInterruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }

  std::array<uint8_t, 0x10000> memory_{};
  textScreen screen_;
  const std::vector<uint8_t>& keys_;
  size_t keyReads_ = 0;
  // Set by GET_KEY until the next instruction has run.
  bool keyJustRead_ = false;
  // The key of the last "cp n" after GET_KEY, and whether A held it.
  bool keyTested_ = false;
  uint8_t testedKey_ = 0;
  bool keyTestMatched_ = false;
  const traceSink& trace_;
  // Set when the current instruction wrote the cursor row or column.
  bool cursorWritten_ = false;
  int rowsScrolled_ = 0;
  std::vector<std::string> warnings_;
  std::set<std::string> warned_;  // the warnings given once only
  loadedString place_;
  std::string fault_;
  std::unique_ptr<Z80EX_CONTEXT, cpuDeleter> cpu_;
};

// Where string goes at address, or why it cannot run there.
std::optional<std::string> placeString(const std::vector<uint8_t>& string, uint16_t address,
                                       loadedString& place) {
  if (address < lowestStringAddress)
    return "the string cannot lie at " + dollarHex(address, 4) + ", below " +
           dollarHex(lowestStringAddress, 4) + " where the shell keeps its words";
  const size_t end = size_t{address} + stringLengthBytes + string.size();
  if (end > stackLimit)
    return "the string of " + std::to_string(string.size()) + " bytes at " + dollarHex(address, 4) +
           " runs into the stack at " + dollarHex(stackLimit, 4);
  if (string.size() < zshellHeaderBytes + 1u || string[0] != 0x00 || string[1] != 0xFD)
    return "the string is no ZShell program: it does not start with $00 $FD";
  const size_t title = string[2];
  const size_t programSize = string.size() - zshellHeaderBytes - 1;
  if (title >= programSize || string[zshellHeaderBytes + title] != 0)
    return "the binary has no zero-terminated title of the " + std::to_string(title) +
           " characters the string gives";
  place.at = address;
  place.programStart = binaryAddressOf(address);
  place.programSize = programSize;
  place.entry = static_cast<uint16_t>(place.programStart + title + 1);
  return std::nullopt;
}

}  // namespace

runRecord runString(const std::vector<uint8_t>& string, const std::vector<uint8_t>& keys,
                    uint64_t stepBudget, const traceSink& trace, uint16_t stringAddress) {
  runRecord result;
  loadedString place{};
  if (auto problem = placeString(string, stringAddress, place)) {
    result.fault = *problem;
    return result;
  }
  auto machine = std::make_unique<calculatorMachine>(string, place, keys, trace);
  result = machine->run(place.entry, stepBudget);
  const auto title = string.begin() + zshellHeaderBytes;
  result.title.assign(title, title + string[2]);
  return result;
}

runRecord runImage(const std::vector<uint8_t>& image, const std::vector<uint8_t>& keys,
                   uint64_t stepBudget, const traceSink& trace, uint16_t stringAddress) {
  std::vector<uint8_t> string;
  if (auto problem = calculator::makeZshellString(image, string)) {
    runRecord result;
    result.fault = *problem;
    return result;
  }
  return runString(string, keys, stepBudget, trace, stringAddress);
}

}  // namespace emu

// Helpers shared by the emulator's tests: the demo's assembly fixture,
// writing an assembly file into a scratch directory and running it, views of
// the screen, and the expected screen of a list of text cells.
#ifndef ZORVEL_EMU_TESTS_EMU_TEST_SUPPORT_H
#define ZORVEL_EMU_TESTS_EMU_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "calculator.h"
#include "machine.h"
#include "pipeline.h"
#include "process.h"

namespace emutest {

inline emu::pipelineOptions options(std::vector<uint8_t> keys = {emu::enterKey},
                                    uint64_t budget = 100000) {
  emu::pipelineOptions result;
  result.includeDir = ZORVEL_EMU_INCLUDE_DIR;
  result.keys = std::move(keys);
  result.stepBudget = budget;
  return result;
}

// What zorvel writes for the demo program (clrscr, gotoxy(3,4),
// nputs("Hello"), settextstyle(W_ON_B), nputs("World")): the golden
// fixture's complr.out.
inline const std::string& demoAssembly() {
  static const std::string text = [] {
    std::string contents;
    proc::readFile(ZORVEL_DEMO_ASSEMBLY, contents);
    return contents;
  }();
  return text;
}

// What the pipeline made of a program and, when it made a binary, how the
// binary ran on the stand-in.
struct programRun : emu::pipelineResult {
  emu::runRecord run;
};

// The stages to the binary, then the binary on the stand-in.
inline programRun runProgram(const std::string& programPath, const emu::pipelineOptions& opts) {
  std::vector<uint8_t> binary;
  programRun result{emu::assembleProgram(programPath, opts, binary), {}};
  if (result.verdict == emu::pipelineVerdict::ran)
    result.run = emu::runImage(binary, opts.keys, opts.stepBudget, opts.trace);
  return result;
}

inline programRun runText(const std::string& assembly,
                          const emu::pipelineOptions& opts = options()) {
  proc::scratchDir dir;
  proc::writeFile(dir.file("complr.out"), assembly);
  return runProgram(dir.file("complr.out"), opts);
}

// Compiles ZorvelLang source text with the zorvel binary (run in a scratch
// directory as "zorvel program.zv") and runs the complr.out it writes.
inline programRun compileAndRun(const std::string& compiler, const std::string& source,
                                const emu::pipelineOptions& opts) {
  programRun failed;
  failed.verdict = emu::pipelineVerdict::compileFailed;
  proc::scratchDir scratch;
  if (scratch.path().empty() || !proc::writeFile(scratch.file("program.zv"), source)) {
    failed.message = "cannot write the source into a scratch directory";
    return failed;
  }
  const proc::processResult process = proc::runProcess({compiler, "program.zv"}, scratch.path());
  if (!process.succeeded()) {
    failed.message = "zorvel failed (exit status " + std::to_string(process.exitStatus) +
                     "): " + process.startError + "\n" + process.output();
    return failed;
  }
  if (!std::filesystem::exists(scratch.file("complr.out"))) {
    failed.message = "zorvel wrote no complr.out:\n" + process.output();
    return failed;
  }
  return runProgram(scratch.file("complr.out"), opts);
}

// text with its first from replaced by to; a from that is not there fails
// the test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A row as '#' for an inverse cell and '.' for a normal one.
inline std::string inverseRow(const emu::textScreen& screen, int r) {
  std::string out;
  for (bool cell : screen.inverse.at(static_cast<size_t>(r))) out += cell ? '#' : '.';
  return out;
}

inline std::vector<std::string> rows(const emu::textScreen& screen) {
  std::vector<std::string> out;
  for (int r = 0; r < emu::screenRows; ++r) out.push_back(screen.row(r));
  return out;
}

inline std::vector<std::string> inverseRows(const emu::textScreen& screen) {
  std::vector<std::string> out;
  for (int r = 0; r < emu::screenRows; ++r) out.push_back(inverseRow(screen, r));
  return out;
}

// Text placed on the screen: row, column, the text, and whether inverse.
struct cell {
  int row, column;
  std::string text;
  bool inverse;
};

// The whole screen as rows of text and rows of '#'/'.' inverse marks.
struct picture {
  std::vector<std::string> rows, inverse;
  bool operator==(const picture& other) const {
    return rows == other.rows && inverse == other.inverse;
  }
};

inline picture pictureOf(const std::vector<cell>& cells) {
  picture out{std::vector<std::string>(emu::screenRows, std::string(emu::screenColumns, ' ')),
              std::vector<std::string>(emu::screenRows, std::string(emu::screenColumns, '.'))};
  for (const cell& c : cells)
    for (size_t i = 0; i < c.text.size(); ++i) {
      out.rows.at(static_cast<size_t>(c.row)).at(static_cast<size_t>(c.column) + i) = c.text[i];
      out.inverse.at(static_cast<size_t>(c.row)).at(static_cast<size_t>(c.column) + i) =
          c.inverse ? '#' : '.';
    }
  return out;
}

inline picture pictureOf(const emu::textScreen& screen) {
  return {rows(screen), inverseRows(screen)};
}

inline std::ostream& operator<<(std::ostream& out, const picture& p) {
  for (size_t r = 0; r < p.rows.size(); ++r) out << "\n|" << p.rows[r] << "|  " << p.inverse[r];
  return out;
}

// Everything a run should end with, for one table entry.
struct expected {
  std::vector<cell> cells;
  int cursorRow, cursorColumn;
  int keyReads;
};

inline std::string describe(const programRun& result) {
  return result.verdict == emu::pipelineVerdict::ran ? "fault: " + result.run.fault
                                                     : result.message;
}

}  // namespace emutest

#endif

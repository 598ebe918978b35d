// The pipeline of zorvel-preview, zorvel-pack and the tests: a "complr.out"
// is checked for a single title and origin, given the stand-in include
// file's text, assembled and linked to a flat binary, which the
// caller then runs on the stand-in calculator (machine.h) or packs. Each
// stage runs in a private scratch directory.
#ifndef ZORVEL_EMU_PIPELINE_H
#define ZORVEL_EMU_PIPELINE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calculator.h"
#include "machine.h"

namespace emu {

// Each tool's limits, many times what the largest program takes: for a
// complr.out of a million lines (far beyond the calculator's memory) the
// assembler takes 1.2 seconds and 100 MiB of address space. Past them a tool is stopped: a hang, or
// a file without end that it reads.
constexpr unsigned toolTimeLimitSeconds = 30;
constexpr uint64_t toolMemoryLimitBytes = uint64_t{2} << 30;
// The largest file a tool may write: the largest binary a calculator holds
// is 28,220 bytes, and the listing of such a program well under a MiB, so
// that only a program that asks for a huge block (.space 200000000) meets
// it.
constexpr uint64_t toolFileSizeLimitBytes = uint64_t{16} << 20;

struct pipelineOptions {
  std::string includeDir;  // the directory holding our ti-85.h
  // A file to read as ti-85.h instead, whatever its name: a user's own.
  std::string includeFile;
  std::vector<uint8_t> keys{enterKey};
  uint64_t stepBudget = 1000000;
  bool listing = false;  // keep the assembler's listing of the program
  bool symbols = false;  // look up the program's labels
  traceSink trace;       // when set, receives a line per executed instruction
  std::string assembler = "z80-unknown-coff-as";
  std::string linker = "z80-unknown-coff-ld";
  std::string nm = "z80-unknown-coff-nm";
  unsigned timeLimitSeconds = toolTimeLimitSeconds;      // for each tool
  uint64_t memoryLimitBytes = toolMemoryLimitBytes;      // each tool's address space
  uint64_t fileSizeLimitBytes = toolFileSizeLimitBytes;  // each file a tool writes
};

enum class pipelineVerdict {
  ran,            // the flat binary was made
  notRunnable,    // no single title and origin: no calculator can start it
  zorvelSource,   // a ZorvelLang source handed over instead of its complr.out
  incomplete,     // a complr.out that zorvel left unfinished at an error
  missingInput,   // the assembly file or the include file cannot be read
  toolMissing,    // a tool could not be started
  rejected,       // the assembler or the linker reported errors
  compileFailed,  // the compiler did not write complr.out
  refused,        // it would read another file or build directives of its own
  toolLimit,      // a tool ran past its time or file-size limit, or out of its memory
};

struct pipelineResult {
  pipelineVerdict verdict = pipelineVerdict::missingInput;
  std::string message;  // why no binary was made; tool output is kept verbatim
  // With options.listing, once the assembler has run: its listing, in the
  // line numbers of the program, without the include file's lines.
  std::string listing;
  // With options.symbols, once the program is linked: "0012 LibWaitKey", a
  // line per label in the order of their addresses, as assembled from 0.
  std::string symbols;
};

// "30 seconds or 2048 MiB of address space": the default limits, as the
// programs' summaries state them.
std::string toolLimitsText();

// Why an assembly text has no single title and origin at its start, if it
// has not.
std::optional<std::string> runnableProblem(const std::string& assembly);

// Why a program file is not read, if it is not: a directory, or a file that
// is not regular. Looked at before it is opened: a FIFO would block the
// open, and a device such as /dev/zero has no end.
std::optional<std::string> unreadableProgram(const std::string& path);

// The stages up to the flat binary; verdict is ran when binary was made.
pipelineResult assembleProgram(const std::string& programPath, const pipelineOptions& options,
                               std::vector<uint8_t>& binary);

// The same for assembly text already read; programPath names it in the
// messages and, as far as it can, in the tools' own.
pipelineResult assembleText(const std::string& assembly, const std::string& programPath,
                            const pipelineOptions& options, std::vector<uint8_t>& binary);

}  // namespace emu

#endif

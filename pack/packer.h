// zorvel-pack's core: from a ZorvelLang source or a complr.out to the .85s
// file a TI-85 running ZShell 4 takes. A source is compiled by zorvel's own
// stages in this process (check/checker.h), its complr.out written in a
// private scratch directory; the assembly goes through the
// preview's pipeline against ti-85.h, and the binary is wrapped by the .85s
// library and written atomically. Nothing is written but the output file and
// the kept assembly, so that runs in one directory never collide.
#ifndef ZORVEL_PACK_PACKER_H
#define ZORVEL_PACK_PACKER_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pack {

struct packRequest {
  std::string input;                  // a ZorvelLang source or a complr.out
  std::string output;                 // the .85s file
  std::string name;                   // the variable's name; empty: output's base name
  std::string includeDir;             // the directory of the shipped ti-85.h
  std::string includeFile;            // the user's own include file; empty: the shipped one
  std::string keepAsm;                // where the assembly is kept; empty: nowhere
  std::string comment;                // the file's comment
  std::vector<std::string> silenced;  // the warning kinds -Wno-KIND leaves out
  bool werror = false;                // a source's warnings count as errors
};

// The largest input read, as zorvel-check reads: 64 MiB, far more than a
// calculator holds; a larger file is refused by its size before it is read,
// and a pipe or device after one byte past the limit.
constexpr std::size_t maxInputBytes = std::size_t{64} << 20;

// OUT when -o is not given: the input's base name with .85s for its
// extension, in the current directory ("examples/menu.zv" gives
// "menu.85s"); empty for standard input.
std::string defaultOutput(const std::string& input);

// Why the input cannot be read, if it cannot: a regular file is refused by
// its size before it is read; a pipe or device (and "-", standard input) is
// read to its end or one byte past maxInputBytes. The reason is the
// system's own where there is one.
std::optional<std::string> readInput(const std::string& path, std::string& text);

// Whether the file at path is the very file at other (the same device and
// inode), if it is: writing one would overwrite the other.
bool sameFile(const std::string& path, const std::string& other);

// The variable's name for request: --name, or the output's base name
// without .85s. Why there is none, if there is none.
std::optional<std::string> variableName(const packRequest& request, std::string& name);

// Packs request.input into request.output. A source's diagnostics go to
// diagnostics as zorvel-check prints them; a failure is returned as one
// message, and leaves the output as it was.
std::optional<std::string> packProgram(const packRequest& request, FILE* diagnostics);

// Writes bytes to path through a temporary file beside it, synced, and a
// rename, so that path is either what it was or the whole new file; the
// termination signals wait while the temporary exists, so that none leaves
// it behind. A character device or a FIFO already at path is written in
// place, opened without waiting (a FIFO needs its reader), and never
// replaced; any other file that is not regular is refused.
std::optional<std::string> writeOutput(const std::string& path, const std::string& bytes);

}  // namespace pack

#endif

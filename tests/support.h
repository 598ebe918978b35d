// Helpers shared by the tests: scratch directories, whole files, streams in
// memory, the errors of a console, and running the zorvel binary as a user
// would.
#ifndef ZORVEL_TESTS_SUPPORT_H
#define ZORVEL_TESTS_SUPPORT_H

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "io.h"
#include "process.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEL_ADDRESS_SANITIZER 1
#endif
#endif

namespace test {

// A fresh directory, removed with everything in it on destruction: the
// programs' own, so that the tests and the tools make them one way.
using ScratchDir = proc::scratchDir;

// Makes a scratch directory the current directory for as long as it lives;
// the stages read and write their files in the current directory.
class InScratchDir {
 public:
  InScratchDir();
  ~InScratchDir();
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
  std::string previous_;
};

bool fileExists(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// A stream whose bytes stay in memory: made empty, it keeps what is written
// to it; made from bytes, it reads them.
class MemoryStream {
 public:
  MemoryStream();
  explicit MemoryStream(const std::string& bytes);
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  FILE* file() const { return file_; }
  // What has been written so far.
  std::string text();

 private:
  std::string bytes_;
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* file_ = nullptr;
};

// What write puts through an output buffer into a memory stream. The
// buffer's block is small, so that a longer text crosses blocks, but holds
// the most room a writer makes at once (a token record's).
template <typename Write>
std::string throughOutputBuffer(Write write) {
  MemoryStream stream;
  char block[128];
  outputBuffer out = {stream.file(), block, sizeof block, 0};
  write(out);
  flushOutput(out);
  return stream.text();
}

// The texts of a console's "Error: " lines, in order, without the prefix.
// Inline, so that the fuzz targets, which link no test library, share it.
inline std::vector<std::string> errorLines(const std::string& console) {
  const std::string prefix = "Error: ";
  std::vector<std::string> errors;
  for (size_t start = 0; start < console.size();) {
    size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    if (console.compare(start, prefix.size(), prefix) == 0)
      errors.push_back(console.substr(start + prefix.size(), end - start - prefix.size()));
    start = end + 1;
  }
  return errors;
}

struct RunResult {
  std::string output;       // standard output
  int status;               // exit status, or 128 + signal
  std::string errors = {};  // standard error
};

// Runs the zorvel binary with args in dir. limitBytes, when not 0, caps the
// child's address space; fileLimitBytes, when not 0, the size of every file
// it writes, as a full disk would (SIGXFSZ is left as a shell leaves it, so
// that zorvel must make a write past the limit fail rather than end it).
RunResult runZorvel(const std::string& dir, const std::vector<std::string>& args,
                    unsigned long limitBytes = 0, unsigned long fileLimitBytes = 0);

// A run of the zorvel binary going on in the background: its process, the
// read end of its standard output, and what has been read from it so far.
struct StartedRun {
  pid_t pid;
  int outputPipe;
  std::string output;
  int errorFile;  // what it writes on standard error
};

// Starts the zorvel binary as runZorvel does and returns at once.
constexpr const char* closedConsole = "<closed>";
StartedRun startZorvel(const std::string& dir, const std::vector<std::string>& args,
                       unsigned long limitBytes = 0, unsigned long fileLimitBytes = 0);
// Runs the binary as runZorvel does with its standard output on the file at
// outputPath (a private device node, say), which must exist; with
// closedConsole, standard input and output are both closed.
RunResult runZorvelWithOutput(const std::string& dir, const std::vector<std::string>& args,
                              const std::string& outputPath);
// Reads once from the run's standard output; false when the run has closed it.
bool readOutput(StartedRun& run);
// Reads the rest of the run's output and waits for it to end.
RunResult finishZorvel(StartedRun& run);

// The names in a directory, sorted, without those that begin with a dot.
std::vector<std::string> namesIn(const std::string& path);

// The file descriptors open in this process.
int openDescriptors();

// The console text every run starts with.
std::string banner();

}  // namespace test

#endif

// Child programs started from argument vectors, never through a shell, and
// the private scratch directories they work in. A library of its own, so
// that the programs and every test suite start processes the same way
// whether or not the test bench is built.
#ifndef ZORVEL_PROCESS_PROCESS_H
#define ZORVEL_PROCESS_PROCESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace proc {

struct directorySlot;

// A directory made with mkdtemp under $TMPDIR (or /tmp), removed with all it
// holds when the object goes, or when cleanUpOnTermination's signals end the
// process first.
class scratchDir {
 public:
  scratchDir();
  ~scratchDir();
  scratchDir(const scratchDir&) = delete;
  scratchDir& operator=(const scratchDir&) = delete;
  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  directorySlot* slot_ = nullptr;  // where the signal handler finds it
};

struct processRequest {
  std::vector<std::string> argv;     // argv[0] is looked up in PATH
  std::string workDir;               // empty: this process's own
  std::optional<std::string> input;  // standard input; none: /dev/null
  // 0: none; past it the child's group is killed. The child is given a
  // processor time limit a little longer, which ends it even when this
  // process is killed first and cannot.
  unsigned timeLimitSeconds = 0;
  // 0: none; the address space the child may map, from its first
  // instruction on, and every process it starts with it.
  uint64_t memoryLimitBytes = 0;
  // 0: none; the largest file the child may write. Past it the child is
  // ended by SIGXFSZ, and leaves no core file.
  uint64_t fileSizeLimitBytes = 0;
};

struct processResult {
  bool started = false;    // false: the program could not be run at all
  std::string startError;  // why not, e.g. "No such file or directory"
  bool exitedNormally = false;
  int exitStatus = -1;  // when it exited normally
  int signal = 0;       // the signal that ended it, if one did
  bool timedOut = false;
  std::string out;  // what it wrote on standard output
  std::string err;  // and on standard error
  // The largest resident size of the child, or of a process it waited for.
  long peakMemoryKilobytes = 0;
  bool succeeded() const { return started && exitedNormally && exitStatus == 0; }
  // Both streams, standard output first.
  std::string output() const { return out + err; }
};

// Each child leads a process group of its own, which is killed at the time
// limit and once the child has ended, so that nothing it started outlives it.
processResult runProcess(const processRequest& request);

// argv run in workDir with standard input from /dev/null.
processResult runProcess(const std::vector<std::string>& argv, const std::string& workDir);

// From now on SIGINT, SIGTERM and SIGHUP kill the process groups of the
// children running, remove the scratch directories and then end this process
// by the same signal. A signal that is ignored stays ignored.
void cleanUpOnTermination();

bool readFile(const std::string& path, std::string& contents);
bool writeFile(const std::string& path, const std::string& contents);
// Writes all length bytes to the descriptor, going on after an interrupted
// or partial write; false, with errno set, when a write fails.
bool writeAll(int descriptor, const char* data, size_t length);
// Standard output flushed and closed, as coreutils do: a write that failed
// (a full disk, a closed pipe) makes the run fail. False, with
// "PROGRAM: write error on standard output: REASON" on standard error, when
// it did.
bool closedStandardOutput(const char* program);

}  // namespace proc

#endif

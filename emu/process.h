// Child processes started from argument vectors (never through a shell) and
// the private scratch directories they work in.
#ifndef ZORVEL_EMU_PROCESS_H
#define ZORVEL_EMU_PROCESS_H

#include <string>
#include <vector>

namespace emu {

// A directory made with mkdtemp under $TMPDIR (or /tmp), removed with all it
// holds when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ProcessResult {
  bool started = false;    // false: the program could not be run at all
  std::string startError;  // why not, e.g. "No such file or directory"
  bool exitedNormally = false;
  int exitStatus = -1;
  std::string output;  // what it wrote on stdout and stderr, in that order
  bool succeeded() const { return started && exitedNormally && exitStatus == 0; }
};

// Runs argv[0] (looked up in PATH) in workDir with stdin from /dev/null;
// stdout and stderr go to files in captureDir and are read back.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& captureDir);

bool readFile(const std::string& path, std::string& contents);
bool writeFile(const std::string& path, const std::string& contents);

}  // namespace emu

#endif

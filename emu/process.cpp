// Starts child programs with fork/execvp, capturing their output in files,
// and makes and removes the scratch directories. A close-on-exec pipe tells
// the parent why a program could not be started.
#include "process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace emu {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorvel-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool readFile(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  contents = text.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return static_cast<bool>(out.flush());
}

namespace {

// Only async-signal-safe calls between fork and exec: the child reports a
// failure by writing errno to the pipe and leaving with _exit.
[[noreturn]] void execChild(char* const* argv, const char* workDir, const char* stdoutPath,
                            const char* stderrPath, int reportFd) {
  int input = open("/dev/null", O_RDONLY);
  int output = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int errors = open(stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (input >= 0 && output >= 0 && errors >= 0 && dup2(input, 0) >= 0 && dup2(output, 1) >= 0 &&
      dup2(errors, 2) >= 0 && chdir(workDir) == 0)
    execvp(argv[0], argv);
  int error = errno;
  ssize_t ignored = write(reportFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const std::string& captureDir) {
  ProcessResult result;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const std::string stdoutPath = captureDir + "/.stdout";
  const std::string stderrPath = captureDir + "/.stderr";

  int report[2];
  if (argv.empty() || pipe2(report, O_CLOEXEC) != 0) {
    result.startError = argv.empty() ? "no program given" : std::strerror(errno);
    return result;
  }
  const pid_t child = fork();
  if (child == 0)
    execChild(args.data(), workDir.c_str(), stdoutPath.c_str(), stderrPath.c_str(), report[1]);
  close(report[1]);
  if (child < 0) {
    result.startError = std::strerror(errno);
    close(report[0]);
    return result;
  }
  int childError = 0;
  ssize_t got;
  do got = read(report[0], &childError, sizeof childError);
  while (got < 0 && errno == EINTR);
  close(report[0]);

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof childError)) {
    result.startError = std::strerror(childError);
  } else {
    result.started = true;
    result.exitedNormally = WIFEXITED(status);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string text;
  if (readFile(stdoutPath, text)) result.output += text;
  if (readFile(stderrPath, text)) result.output += text;
  std::remove(stdoutPath.c_str());
  std::remove(stderrPath.c_str());
  return result;
}

}  // namespace emu

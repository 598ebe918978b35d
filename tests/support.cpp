#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

InScratchDir::InScratchDir() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) throw std::runtime_error("getcwd failed");
  previous_ = cwd;
  if (dir_.path().empty()) throw std::runtime_error("mkdtemp failed");
  if (chdir(dir_.path().c_str()) != 0) throw std::runtime_error("chdir failed");
}

InScratchDir::~InScratchDir() {
  if (chdir(previous_.c_str()) != 0) perror("chdir");
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

MemoryStream::MemoryStream() : file_(open_memstream(&data_, &size_)) {
  if (file_ == nullptr) throw std::runtime_error("open_memstream failed");
}

// An empty stream cannot be made in memory; /dev/null reads as one.
MemoryStream::MemoryStream(const std::string& bytes) : bytes_(bytes) {
  file_ = bytes_.empty() ? fopen("/dev/null", "r") : fmemopen(bytes_.data(), bytes_.size(), "r");
  if (file_ == nullptr) throw std::runtime_error("fmemopen failed");
}

MemoryStream::~MemoryStream() {
  fclose(file_);
  free(data_);
}

std::string MemoryStream::text() {
  fflush(file_);
  return data_ != nullptr ? std::string(data_, size_) : "";
}

namespace {

// Starts the binary as startZorvel does; standard output goes to the file
// outputPath names when it is not empty (the run's pipe then gives nothing).
StartedRun start(const std::string& dir, const std::vector<std::string>& args,
                 unsigned long limitBytes, unsigned long fileLimitBytes,
                 const std::string& outputPath) {
  // Close-on-exec: a run started later must not hold this one's pipe open.
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Standard error is kept in memory, never in a file of the machine.
  int errorFile = memfd_create("zorvel-errors", MFD_CLOEXEC);
  if (errorFile < 0) throw std::runtime_error("memfd_create failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (outputPath == closedConsole) {
      close(0);
      close(1);
    } else {
      int output =
          outputPath.empty() ? pipeEnds[1] : open(outputPath.c_str(), O_WRONLY | O_CLOEXEC);
      if (output < 0) _exit(126);
      dup2(output, 1);
    }
    dup2(errorFile, 2);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (limitBytes != 0) {
      struct rlimit limit = {limitBytes, limitBytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    // SIGXFSZ as a shell leaves it: zorvel itself must turn an over-limit
    // write into a write error.
    signal(SIGXFSZ, SIG_DFL);
    if (fileLimitBytes != 0) {
      struct rlimit limit = {fileLimitBytes, fileLimitBytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // A run that never ends (say, reading a device that never runs dry)
    // is killed, so that it fails its test instead of hanging the suite.
    alarm(120);
    std::vector<char*> argv;
    std::string program = ZORVEL_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  return StartedRun{child, pipeEnds[0], "", errorFile};
}

std::string readErrors(int errorFile) {
  std::string errors;
  char chunk[4096];
  ssize_t got;
  for (off_t at = 0; (got = pread(errorFile, chunk, sizeof chunk, at)) > 0; at += got)
    errors.append(chunk, static_cast<size_t>(got));
  close(errorFile);
  return errors;
}

}  // namespace

StartedRun startZorvel(const std::string& dir, const std::vector<std::string>& args,
                       unsigned long limitBytes, unsigned long fileLimitBytes) {
  return start(dir, args, limitBytes, fileLimitBytes, "");
}

RunResult runZorvelWithOutput(const std::string& dir, const std::vector<std::string>& args,
                              const std::string& outputPath) {
  StartedRun run = start(dir, args, 0, 0, outputPath);
  return finishZorvel(run);
}

bool readOutput(StartedRun& run) {
  char chunk[4096];
  ssize_t got = read(run.outputPipe, chunk, sizeof chunk);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;
  run.output.append(chunk, static_cast<size_t>(got));
  return true;
}

RunResult finishZorvel(StartedRun& run) {
  while (readOutput(run)) {
  }
  close(run.outputPipe);
  int status = 0;
  waitpid(run.pid, &status, 0);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return RunResult{run.output, code, readErrors(run.errorFile)};
}

RunResult runZorvel(const std::string& dir, const std::vector<std::string>& args,
                    unsigned long limitBytes, unsigned long fileLimitBytes) {
  StartedRun run = startZorvel(dir, args, limitBytes, fileLimitBytes);
  return finishZorvel(run);
}

std::string banner() { return "\nZorvel Version 0.97\nCopyright (C) 2026 The Zorvel authors\n\n"; }

int openDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test

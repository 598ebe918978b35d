// From source or assembly to the .85s file; see packer.h.
#include "packer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "assembly.h"
#include "checker.h"
#include "pipeline.h"
#include "process.h"
#include "records.h"
#include "ti85file.h"

namespace pack {
namespace {

constexpr char fileSuffix[] = ".85s";
constexpr char stringFileSignature[] = "**TI85**";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string cannotWrite(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

std::string cannotRead(const std::string& shown, int error) {
  return "cannot read " + shown + ": " + std::strerror(error);
}

std::string limitText() { return std::to_string(maxInputBytes >> 20) + " MiB"; }

// The termination signals wait while an object of this class lives: what
// it guards (a temporary file, a scratch directory being made) is then
// either not there yet or known to whoever removes it.
class signalsHeld {
 public:
  signalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, number);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~signalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  signalsHeld(const signalsHeld&) = delete;
  signalsHeld& operator=(const signalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Reads what descriptor gives up to its end, or one byte past the limit.
std::optional<std::string> readBounded(int descriptor, const std::string& shown,
                                       std::string& text) {
  std::vector<char> block(size_t{1} << 16);
  text.clear();
  while (text.size() <= maxInputBytes) {
    const size_t wanted = std::min(block.size(), maxInputBytes + 1 - text.size());
    const ssize_t got = read(descriptor, block.data(), wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return cannotRead(shown, errno);
    if (got == 0) return std::nullopt;
    text.append(block.data(), static_cast<size_t>(got));
  }
  return shown + " gives more than " + limitText() + ", the most zorvel-pack reads";
}

std::optional<std::string> readOpened(int descriptor, const std::string& path, std::string& text) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return cannotRead(path, errno);
  if (S_ISDIR(info.st_mode)) return cannotRead(path, EISDIR);
  if (S_ISREG(info.st_mode) && static_cast<uintmax_t>(info.st_size) > maxInputBytes)
    return path + " is " + std::to_string(info.st_size) + " bytes, more than the " + limitText() +
           " zorvel-pack reads";
  return readBounded(descriptor, path, text);
}

// The reason the generator could not write the assembly text into the
// scratch directory: a full file system or the file-size limit.
std::string scratchWriteReason(const std::string& directory) {
  struct statvfs space {};
  if (statvfs(directory.c_str(), &space) == 0 && space.f_bavail == 0) return std::strerror(ENOSPC);
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    return "the file-size limit (ulimit -f) is " + std::to_string(limit.rlim_cur) + " bytes";
  return "the file system refused it";
}

std::string temporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

std::string inTemporaryDirectory(const std::string& what, const std::string& reason) {
  return "cannot " + what + " in TMPDIR (" + temporaryDirectory() + "): " + reason;
}

// Writes a new file whole; the system's error number when it cannot.
std::optional<int> writeCopy(const std::string& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return errno;
  int error = 0;
  if (!proc::writeAll(descriptor, bytes.data(), bytes.size())) error = errno != 0 ? errno : EIO;
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error != 0) return error;
  return std::nullopt;
}

// The generator's errors for a complr.out it could not write: the scratch
// directory's fault, not the source's.
bool failedToWrite(const check::fileReport& report) {
  for (const check::diagnostic& d : report.diagnostics)
    if (d.kind == check::severity::error && d.line == 0 &&
        (d.text.rfind("Unable to open output file", 0) == 0 ||
         d.text.rfind("Unable to write output file", 0) == 0))
      return true;
  return false;
}

// The source's assembly text, or the reason there is none. A source with
// errors has them printed to diagnostics. The source is compiled from a
// copy in a private directory, where the generator writes its file too, so
// that a pipe's text is compiled as a file's is; the directory goes with
// it.
std::optional<std::string> compileSource(const packRequest& request, const std::string& shown,
                                         FILE* diagnostics, std::string& text) {
  std::optional<proc::scratchDir> scratch;
  {
    const signalsHeld held;
    scratch.emplace();
  }
  if (scratch->path().empty())
    return inTemporaryDirectory("make a scratch directory", std::strerror(errno));
  const std::string source = scratch->file("source.zv");
  const std::string output = scratch->file("complr.out");
  if (auto error = writeCopy(source, text))
    return inTemporaryDirectory("copy " + shown, std::strerror(*error));
  check::fileReport report = check::compileFile(source.c_str(), output.c_str());
  if (failedToWrite(report))
    return inTemporaryDirectory("write the assembly text of " + shown,
                                scratchWriteReason(scratch->path()));
  check::silenceWarnings(report, request.silenced);
  check::printSettings settings{};
  settings.werror = request.werror;
  check::printReport(diagnostics, shown.c_str(), report, settings);
  if (check::hasErrors(report))
    return shown + " has errors; zorvel would not compile it, so there is nothing to pack";
  if (request.werror && check::hasWarnings(report))
    return shown + " has warnings, and --werror makes them errors; nothing is packed";
  if (!proc::readFile(output, text))
    return inTemporaryDirectory("read back the assembly text of " + shown,
                                scratchWriteReason(scratch->path()));
  return std::nullopt;
}

const char* kindOfFile(mode_t mode) {
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  return "not a regular file";
}

// The kind of entry at path, not followed; 0 when there is none.
mode_t entryType(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// Only a regular file or a symbolic link (replaced, not followed) gives its
// name up to the new file.
bool isReplaceable(mode_t type) { return type == 0 || S_ISREG(type) || S_ISLNK(type); }

std::string takenMeanwhile(const std::string& path, mode_t type) {
  return "cannot write " + path + ": it became " + kindOfFile(type) +
         " while the new file was written, and is left as it is";
}

// Puts the temporary file at path. An exchange puts it in place and the
// entry it displaces under the temporary name in one step, so that what the
// name gave at that moment is looked at, not what writeOutput saw before:
// what may not be replaced is exchanged back. Where there is nothing to
// exchange with, the name is taken only while it is free. A file system
// without exchanges has the entry looked at just before the rename. The
// temporary name is gone afterwards, unless it holds an entry that could
// not be put back.
std::optional<std::string> renameIntoPlace(const std::string& temporary, const std::string& path) {
  const char* from = temporary.c_str();
  const char* to = path.c_str();
  int error = EEXIST;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
      const mode_t displaced = entryType(from);
      if (!isReplaceable(displaced)) {
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0)
          return cannotWrite(path, errno) + " (what took its name is left as " + temporary + ")";
        unlink(from);
        return takenMeanwhile(path, displaced);
      }
      unlink(from);
      return std::nullopt;
    }
    error = errno;
    if (error == ENOENT) {
      if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return std::nullopt;
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    if (error != EINVAL && error != ENOSYS) break;
    const mode_t present = entryType(to);
    if (!isReplaceable(present)) {
      unlink(from);
      return takenMeanwhile(path, present);
    }
    if (rename(from, to) == 0) return std::nullopt;
    error = errno;
    break;
  }
  unlink(from);
  return cannotWrite(path, error);
}

// A character device or a FIFO, written where it is: opened without
// waiting for a FIFO's reader, then written whole.
std::optional<std::string> writeInPlace(const std::string& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENXIO) return cannotWrite(path, errno) + " (a FIFO that no one reads)";
    return cannotWrite(path, errno);
  }
  int error = 0;
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      !proc::writeAll(descriptor, bytes.data(), bytes.size()))
    error = errno != 0 ? errno : EIO;
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error != 0) return cannotWrite(path, error);
  return std::nullopt;
}

std::optional<std::string> writeAtomically(const std::string& path, const std::string& bytes) {
  const std::filesystem::path target(path);
  const std::filesystem::path directory =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string pattern = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  const signalsHeld held;
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) return cannotWrite(path, errno);
  int error = 0;
  if (fchmod(descriptor, newFileMode()) != 0 ||
      !proc::writeAll(descriptor, bytes.data(), bytes.size()) || fsync(descriptor) != 0)
    error = errno != 0 ? errno : EIO;
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0) return renameIntoPlace(pattern, path);
  unlink(pattern.c_str());
  return cannotWrite(path, error);
}

}  // namespace

std::string defaultOutput(const std::string& input) {
  if (input == "-") return "";
  std::filesystem::path name = std::filesystem::path(input).filename();
  if (name.empty() || name == "." || name == "..") return "";
  return name.replace_extension(fileSuffix).string();
}

std::optional<std::string> readInput(const std::string& path, std::string& text) {
  if (path == "-") return readBounded(STDIN_FILENO, "standard input", text);
  // A FIFO waits here for its writer, as it does for cat.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return cannotRead(path, errno);
  std::optional<std::string> problem = readOpened(descriptor, path, text);
  close(descriptor);
  return problem;
}

bool sameFile(const std::string& path, const std::string& other) {
  struct stat first {
  }, second{};
  return stat(path.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<std::string> writeOutput(const std::string& path, const std::string& bytes) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return writeAtomically(path, bytes);
  if (S_ISDIR(info.st_mode)) return cannotWrite(path, EISDIR);
  if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return writeInPlace(path, bytes);
  return "cannot write " + path + ": it is " + kindOfFile(info.st_mode) +
         ", which zorvel-pack neither writes nor replaces";
}

std::optional<std::string> variableName(const packRequest& request, std::string& name) {
  if (!request.name.empty()) {
    name = request.name;
    if (auto problem = calculator::variableNameProblem(name))
      return "--name '" + name + "' cannot name a calculator variable: " + *problem;
    return std::nullopt;
  }
  name = std::filesystem::path(request.output).filename().string();
  if (endsWith(name, fileSuffix)) name.resize(name.size() - (sizeof fileSuffix - 1));
  if (auto problem = calculator::variableNameProblem(name))
    return "the name '" + name + "' taken from " + request.output +
           " cannot name a calculator variable (" + *problem + "); give one with --name NAME";
  return std::nullopt;
}

std::optional<std::string> packProgram(const packRequest& request, FILE* diagnostics) {
  std::string name;
  if (auto problem = variableName(request, name)) return problem;
  const std::string shown = request.input == "-" ? "<stdin>" : request.input;
  std::string text;
  if (auto problem = readInput(request.input, text)) return problem;
  if (text.rfind(stringFileSignature, 0) == 0)
    return shown +
           " is a TI-85 file (.85s) already; zorvel-pack makes one of a ZorvelLang source or "
           "a complr.out";

  if (calculator::looksLikeSource(text))
    if (auto problem = compileSource(request, shown, diagnostics, text)) return problem;
  emu::pipelineOptions options;
  options.includeDir = request.includeDir;
  options.includeFile = request.includeFile;
  std::vector<uint8_t> binary;
  const emu::pipelineResult assembled = emu::assembleText(text, shown, options, binary);
  if (!request.keepAsm.empty())
    if (auto problem = writeOutput(request.keepAsm, text)) return problem;
  if (assembled.verdict != emu::pipelineVerdict::ran) {
    std::string message = assembled.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
  }

  std::vector<uint8_t> string, file;
  if (auto problem = calculator::makeZshellString(binary, string)) return shown + ": " + *problem;
  if (auto problem = calculator::writeStringFile(name, request.comment, string, file))
    return request.output + ": " + *problem;
  return writeOutput(request.output, std::string(file.begin(), file.end()));
}

}  // namespace pack

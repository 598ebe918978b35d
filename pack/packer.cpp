// From source or assembly to the .85s file; see packer.h.
#include "packer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "assembly.h"
#include "checker.h"
#include "pipeline.h"
#include "process.h"
#include "ti85file.h"

namespace pack {
namespace {

constexpr char fileSuffix[] = ".85s";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A new file gets the mode the user's umask gives, as one made by open(2)
// would; mkstemp makes it 0600.
mode_t newFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

std::string cannotWrite(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// The source's assembly text, or the reason there is none. A source with
// errors has them printed to diagnostics. The generator writes its file in
// a private directory, which goes with it.
std::optional<std::string> compileSource(const std::string& path, FILE* diagnostics,
                                         std::string& assembly) {
  proc::scratchDir scratch;
  if (scratch.path().empty()) return std::string("cannot make a scratch directory");
  const std::string output = scratch.file("complr.out");
  const check::fileReport report = check::compileFile(path.c_str(), output.c_str());
  check::printReport(diagnostics, path.c_str(), report, check::printSettings{false, false, false});
  if (check::hasErrors(report))
    return path + " has errors; zorvel would not compile it, so there is nothing to pack";
  if (!proc::readFile(output, assembly)) return "cannot read back the assembly of " + path;
  return std::nullopt;
}

}  // namespace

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

std::optional<std::string> writeAtomically(const std::string& path, const std::string& bytes) {
  const std::filesystem::path target(path);
  const std::filesystem::path directory =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string pattern = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) return cannotWrite(path, errno);
  int error = 0;
  if (fchmod(descriptor, newFileMode()) != 0 ||
      !proc::writeAll(descriptor, bytes.data(), bytes.size()) || fsync(descriptor) != 0)
    error = errno != 0 ? errno : EIO;
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && rename(pattern.c_str(), path.c_str()) != 0) error = errno;
  if (error == 0) return std::nullopt;
  unlink(pattern.c_str());
  return cannotWrite(path, error);
}

std::optional<std::string> packProgram(const packRequest& request, FILE* diagnostics) {
  std::string name;
  if (auto problem = variableName(request, name)) return problem;
  std::string text;
  if (!proc::readFile(request.input, text)) return "cannot read " + request.input;

  if (calculator::looksLikeSource(text))
    if (auto problem = compileSource(request.input, diagnostics, text)) return problem;
  emu::pipelineOptions options;
  options.includeDir = request.includeDir;
  options.includeFile = request.includeFile;
  std::vector<uint8_t> binary;
  const emu::pipelineResult assembled = emu::assembleText(text, request.input, options, binary);
  if (!request.keepAsm.empty())
    if (auto problem = writeAtomically(request.keepAsm, text)) return problem;
  if (assembled.verdict != emu::pipelineVerdict::ran) {
    std::string message = assembled.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message;
  }

  std::vector<uint8_t> string, file;
  if (auto problem = calculator::makeZshellString(binary, string))
    return request.input + ": " + *problem;
  if (auto problem = calculator::writeStringFile(name, request.comment, string, file))
    return request.output + ": " + *problem;
  return writeAtomically(request.output, std::string(file.begin(), file.end()));
}

}  // namespace pack

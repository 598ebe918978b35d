// Checks, assembles and links one assembly file into a flat binary. Reads
// the file and the include file; writes only into its scratch directory. No
// preprocessor runs: the include file's text takes the place of the one
// include line, so that no directive of a program reaches a tool.
#include "pipeline.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "assembly.h"
#include "machine.h"
#include "process.h"

namespace emu {
namespace {

// .db "TITLE",0 with any spacing around the comma.
bool isTitle(const std::string& statement) {
  if (!calculator::isDirective(statement, ".db")) return false;
  const std::string operands = calculator::trim(statement.substr(3));
  if (operands.empty() || operands[0] != '"') return false;
  const size_t close = operands.find('"', 1);
  if (close == std::string::npos) return false;
  const std::string rest = calculator::trim(operands.substr(close + 1));
  return rest.size() >= 2 && rest[0] == ',' && calculator::trim(rest.substr(1)) == "0";
}

// zorvel opens every file it writes with this line and ends it with .end,
// unless the code for a statement failed and it stopped there.
bool isIncomplete(const std::string& assembly, const std::vector<std::string>& lines) {
  if (assembly.rfind("; Compiled with Zorvel", 0) != 0) return false;
  for (const std::string& line : lines)
    if (calculator::isDirective(line, ".end")) return false;
  return true;
}

// The program's name in the assembler's line markers. No user file name
// reaches a tool's command line or a marker, where a leading '-' would be an
// option and a '"' would break the marker.
constexpr const char* programName = "program.out";

// The tools' messages name the program as the line markers do: they are
// told with the name the user gave.
std::string userNamed(const std::string& output, const std::string& userName) {
  const std::string scratchPrefix = std::string(programName) + ":";
  std::string out;
  size_t begin = 0;
  for (size_t at; (at = output.find(scratchPrefix, begin)) != std::string::npos;) {
    out += output.substr(begin, at - begin) + userName + ":";
    begin = at + scratchPrefix.size();
  }
  return out + output.substr(begin);
}

// A tool the pipeline runs, with the Debian package that has it.
struct stageTool {
  const char* role;
  const std::string& program;
  const char* package;
};

// "64 MiB", or the bytes when they are no whole number of MiB.
std::string sizeText(uint64_t bytes) {
  constexpr uint64_t mebibyte = uint64_t{1} << 20;
  if (bytes % mebibyte == 0) return std::to_string(bytes / mebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Why a failed tool failed by its limits, if it did. The address space is
// limited, so a tool that runs out of it fails as it pleases; one whose
// resident memory reached half its limit is taken to have run out.
std::optional<std::string> limitExceeded(const stageTool& tool, const proc::processResult& process,
                                         const pipelineOptions& limits,
                                         const std::string& fileName) {
  if (process.timedOut || process.signal == SIGXCPU)
    return std::string("the ") + tool.role + " did not finish " + fileName +
           " within its time limit of " + std::to_string(limits.timeLimitSeconds) +
           (limits.timeLimitSeconds == 1 ? " second" : " seconds") + " and was stopped";
  if (process.signal == SIGXFSZ)
    return std::string("the ") + tool.role + " wrote past its file-size limit of " +
           sizeText(limits.fileSizeLimitBytes) + " on " + fileName + " and was stopped";
  const auto peakBytes = static_cast<uint64_t>(std::max(process.peakMemoryKilobytes, 0L)) * 1024;
  if (!process.started || limits.memoryLimitBytes == 0 || peakBytes < limits.memoryLimitBytes / 2)
    return std::nullopt;
  const std::string output = userNamed(process.output(), fileName);
  return std::string("the ") + tool.role + " ran out of memory on " + fileName + ": its limit is " +
         sizeText(limits.memoryLimitBytes) + " of address space" +
         (output.empty() ? "" : ":\n" + output);
}

// Runs one stage under the options' limits; an empty result means it
// succeeded, and then output, if given, receives what the tool printed.
std::optional<pipelineResult> runStage(const stageTool& tool, std::vector<std::string> arguments,
                                       const proc::scratchDir& scratch, const std::string& fileName,
                                       const pipelineOptions& limits,
                                       std::string* output = nullptr) {
  arguments.insert(arguments.begin(), tool.program);
  proc::processRequest request;
  request.argv = std::move(arguments);
  request.workDir = scratch.path();
  request.timeLimitSeconds = limits.timeLimitSeconds;
  request.memoryLimitBytes = limits.memoryLimitBytes;
  request.fileSizeLimitBytes = limits.fileSizeLimitBytes;
  const proc::processResult process = proc::runProcess(request);
  if (process.succeeded()) {
    if (output) *output = process.output();
    return std::nullopt;
  }
  pipelineResult result;
  if (auto exceeded = limitExceeded(tool, process, limits, fileName)) {
    result.verdict = pipelineVerdict::toolLimit;
    result.message = *exceeded;
  } else if (!process.started) {
    result.verdict = pipelineVerdict::toolMissing;
    result.message = std::string("cannot run the ") + tool.role + " '" + tool.program +
                     "': " + process.startError + " (Debian package " + tool.package + ")";
  } else {
    result.verdict = pipelineVerdict::rejected;
    const std::string output = userNamed(process.output(), fileName);
    result.message = std::string("the ") + tool.role + " rejected " + fileName +
                     (output.empty() ? " without a message" : ":\n" + output);
  }
  return result;
}

pipelineResult failure(pipelineVerdict verdict, std::string message) {
  pipelineResult result;
  result.verdict = verdict;
  result.message = std::move(message);
  return result;
}

// Splits text into its lines, without the line breaks.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

// A run of decimal digits at text[at], moving at past them. Longer runs
// than a line number needs are none: the value then always fits.
std::optional<long long> lineNumber(const std::string& text, size_t& at) {
  constexpr size_t maxDigits = 10;
  const size_t begin = at;
  long long value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    if (at - begin < maxDigits) value = value * 10 + (text[at] - '0');
    ++at;
  }
  if (at == begin || at - begin > maxDigits) return std::nullopt;
  return value;
}

// A line marker '# 12 "name" flags': the line the next one is, and the file
// it is in.
struct lineMarker {
  std::optional<long long> line;  // none when it is out of range
  std::string file;
};

std::optional<lineMarker> markerIn(const std::string& line) {
  if (line.rfind("# ", 0) != 0 || line.size() < 3 ||
      !std::isdigit(static_cast<unsigned char>(line[2])))
    return std::nullopt;
  size_t at = 2;
  lineMarker marker;
  marker.line = lineNumber(line, at);
  if (line.compare(at, 2, " \"") != 0) return std::nullopt;
  const size_t close = line.find('"', at + 2);
  if (close == std::string::npos) return std::nullopt;
  marker.file = line.substr(at + 2, close - at - 2);
  return marker;
}

// For each line of the assembler's text (from 1), the line of the program
// it came from; 0 for the line markers and the include file.
std::vector<long long> programLines(const std::string& assembled, const std::string& name) {
  std::vector<long long> out{0};
  bool inProgram = false;
  long long next = 0;
  for (const std::string& line : lines(assembled)) {
    if (auto marker = markerIn(line)) {
      inProgram = marker->line && marker->file == name;
      next = marker->line.value_or(0);
      out.push_back(0);
    } else {
      out.push_back(inProgram ? next : 0);
      ++next;
    }
  }
  return out;
}

// The assembler lists the text it was given: its line numbers become the
// program's, and the include file's lines go.
std::string programListing(const std::string& listing, const std::string& assembled,
                           const std::string& name) {
  const std::vector<long long> programLine = programLines(assembled, name);
  std::string out;
  for (const std::string& line : lines(listing)) {
    // "  12 rest": the line number of the assembler's text.
    size_t at = line.find_first_not_of(' ');
    const std::optional<long long> number =
        at == std::string::npos ? std::nullopt : lineNumber(line, at);
    if (!number || at >= line.size() || line[at] != ' ') {
      out += line + "\n";
      continue;
    }
    const auto index = static_cast<unsigned long long>(*number);
    if (index >= programLine.size() || programLine[index] == 0) continue;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%4lld ", programLine[index]);
    out += prefix + line.substr(at + 1) + "\n";
  }
  return out;
}

// nm's "00000012 t LibWaitKey" as "0012 LibWaitKey"; the sections' own
// symbols and the include file's values are no labels.
std::string labels(const std::string& nmOutput) {
  std::string out;
  for (const std::string& line : lines(nmOutput)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0 || line.size() < space + 4) continue;
    const std::string value = line.substr(0, space);
    if (value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    const size_t significant = std::min(value.find_first_not_of('0'), value.size() - 1);
    std::string address = value.substr(significant);
    const char type = line[space + 1];
    const bool label = std::string("tTdDbB").find(type) != std::string::npos;
    if (address.size() > 4 || !label || line[space + 2] != ' ' || line[space + 3] == '.') continue;
    for (char& c : address) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out += std::string(4 - address.size(), '0') + address + " " + line.substr(space + 3) + "\n";
  }
  return out;
}

std::string listingIn(const proc::scratchDir& scratch, const std::string& assembled) {
  std::string listing;
  if (!proc::readFile(scratch.file("program.lst"), listing)) return "";
  return programListing(listing, assembled, programName);
}

// The line without the blanks at its end, so that the listing shows a line
// as it always has.
std::string withoutTrailingBlanks(const std::string& line) {
  const size_t end = line.find_last_not_of(" \t");
  return end == std::string::npos ? "" : line.substr(0, end + 1);
}

// The text the assembler reads: the prepared program with the include
// file's text in place of its include line, between line markers, so that
// the assembler's messages and listing count the program's own lines.
std::string withIncludeFile(const std::string& prepared, const std::string& header) {
  std::string out = std::string("# 1 \"") + programName + "\"\n";
  out.reserve(prepared.size() + header.size() + 64);
  size_t begin = 0;
  for (long long number = 1; begin < prepared.size(); ++number) {
    size_t end = prepared.find('\n', begin);
    if (end == std::string::npos) end = prepared.size();
    const std::string line = prepared.substr(begin, end - begin);
    begin = end + 1;
    if (!calculator::isIncludeLine(line)) {
      out += withoutTrailingBlanks(line) + '\n';
      continue;
    }
    out += "# 1 \"ti-85.h\" 1\n" + header;
    if (!header.empty() && header.back() != '\n') out += '\n';
    out += "# " + std::to_string(number + 1) + " \"" + programName + "\" 2\n";
  }
  return out;
}

}  // namespace

std::string toolLimitsText() {
  return std::to_string(toolTimeLimitSeconds) + " seconds or " + sizeText(toolMemoryLimitBytes) +
         " of address space";
}

std::optional<std::string> runnableProblem(const std::string& assembly) {
  const std::vector<std::string> lines = calculator::statements(assembly);
  size_t origins = 0;
  for (const std::string& line : lines) origins += calculator::isOrigin(line);
  if (origins == 0)
    return "it has no main statement, so no title and origin (.org 0 and "
           ".db \"TITLE\",0): a calculator cannot run it";
  if (origins > 1)
    return "it has " + std::to_string(origins) +
           " main statements, so as many titles and origins: a calculator "
           "runs a program with exactly one";
  if (!calculator::isOrigin(lines[0]))
    return "it does not start with main: \"" + lines[0] +
           "\" comes before the title and origin, where a calculator cannot run it";
  if (calculator::trim(lines[0].substr(4)) != "0")
    return "its origin is \"" + lines[0] + "\", not .org 0";
  if (lines.size() < 2 || !isTitle(lines[1]))
    return "the origin is not followed by a zero-terminated title (.db \"TITLE\",0)";
  return std::nullopt;
}

std::optional<std::string> unreadableProgram(const std::string& path) {
  std::error_code error;
  const auto type = std::filesystem::status(path, error).type();
  if (type == std::filesystem::file_type::directory)
    return "cannot read " + path + ": is a directory";
  if (!error && type != std::filesystem::file_type::regular)
    return "cannot read " + path + ": not a regular file";
  return std::nullopt;
}

pipelineResult assembleProgram(const std::string& programPath, const pipelineOptions& options,
                               std::vector<uint8_t>& binary) {
  if (auto problem = unreadableProgram(programPath))
    return failure(pipelineVerdict::missingInput, *problem);
  std::string assembly;
  if (!proc::readFile(programPath, assembly))
    return failure(pipelineVerdict::missingInput, "cannot read " + programPath);
  return assembleText(assembly, programPath, options, binary);
}

pipelineResult assembleText(const std::string& assembly, const std::string& programPath,
                            const pipelineOptions& options, std::vector<uint8_t>& binary) {
  const std::vector<std::string> lines = calculator::statements(assembly);
  if (calculator::looksLikeSource(assembly))
    return failure(pipelineVerdict::zorvelSource,
                   programPath +
                       " looks like a ZorvelLang source: compile it with zorvel first, then "
                       "preview complr.out");
  if (isIncomplete(assembly, lines))
    return failure(pipelineVerdict::incomplete,
                   programPath +
                       " is incomplete: zorvel stopped at an error; fix the source and compile "
                       "again");
  if (auto problem = runnableProblem(assembly))
    return failure(pipelineVerdict::notRunnable, programPath + " is not runnable: " + *problem);

  const std::string prepared = calculator::prepareForGnuAs(assembly);
  if (auto refused = calculator::refusalOf(prepared))
    return failure(pipelineVerdict::refused,
                   programPath + ":" + std::to_string(refused->line) +
                       ": refused: " + refused->reason +
                       "; a program may read no file but the include file ti-85.h");

  std::error_code error;
  const std::string includeDir = std::filesystem::absolute(options.includeDir, error).string();
  std::string header;
  if (!options.includeFile.empty()) {
    if (!proc::readFile(options.includeFile, header))
      return failure(pipelineVerdict::missingInput,
                     "cannot read the include file " + options.includeFile);
  } else if (options.includeDir.empty() || !proc::readFile(includeDir + "/ti-85.h", header)) {
    return failure(pipelineVerdict::missingInput, "the stand-in include file ti-85.h is not in '" +
                                                      options.includeDir +
                                                      "' (use --include DIR or ZORVEL_INCLUDE)");
  }

  proc::scratchDir scratch;
  if (scratch.path().empty())
    return failure(pipelineVerdict::missingInput, "cannot make a scratch directory");
  const std::string assembled = withIncludeFile(prepared, header);
  if (!proc::writeFile(scratch.file("program.s"), assembled))
    return failure(pipelineVerdict::missingInput, "cannot write into " + scratch.path());

  struct pipelineStage {
    stageTool tool;
    std::vector<std::string> arguments;
  };
  pipelineStage stages[] = {
      // A warning (say, a value that does not fit its byte) is a fault of the
      // compiler's output, not something to run anyway.
      {{"assembler", options.assembler, "binutils-z80"},
       {"-z80", "--fatal-warnings", "-o", "program.o", "program.s"}},
      // The linker resolves the labels: an undefined one is an error here,
      // where the assembler alone would leave a zero in its place. It
      // writes the flat binary itself, the bytes objcopy -O binary would
      // make of a linked file, without a tool more.
      {{"linker", options.linker, "binutils-z80"},
       {"-Ttext=0", "-e", "0", "--oformat", "binary", "-o", "program.bin", "program.o"}},
  };
  pipelineStage& assembler = stages[0];
  // n: no page headers.
  if (options.listing) assembler.arguments.push_back("-aln=program.lst");
  std::string listing;
  for (const pipelineStage& stage : stages) {
    auto failed = runStage(stage.tool, stage.arguments, scratch, programPath, options);
    if (&stage == &assembler && options.listing) listing = listingIn(scratch, assembled);
    if (failed) {
      failed->listing = listing;
      return *failed;
    }
  }

  std::string bytes;
  if (!proc::readFile(scratch.file("program.bin"), bytes))
    return failure(pipelineVerdict::rejected, "the linker wrote no binary");
  binary.assign(bytes.begin(), bytes.end());
  pipelineResult result;
  result.verdict = pipelineVerdict::ran;
  result.listing = listing;
  if (options.symbols) {
    const stageTool nm{"symbol lister", options.nm, "binutils-z80"};
    std::string nmOutput;
    if (auto failed = runStage(nm, {"-n", "program.o"}, scratch, programPath, options, &nmOutput))
      return *failed;
    result.symbols = labels(nmOutput);
  }
  return result;
}

}  // namespace emu

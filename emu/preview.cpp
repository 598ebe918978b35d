// zorvel-preview: runs an existing "complr.out", or the .85s file that
// zorvel-pack made of it, on the stand-in calculator and prints the final
// screen and one status line, with warnings for what the user of a
// calculator would not see. Reads the assembly file and the
// stand-in include file; writes into its own scratch directory and the file
// named by --listing.
//
// Exit status: 0 when the program returned, 1 when it did not (budget,
// fault, not runnable, rejected by the assembler), 2 for usage errors,
// missing files or tools, a tool stopped at its time or memory limit, a program that would read
// another file, a ZorvelLang source handed over instead of its complr.out, a complr.out that zorvel
// left incomplete, a .85s file that is damaged (or given with --listing or --symbols), a program
// that cannot be read, and a --png picture that cannot be written. A screen that cannot be written
// to standard output makes it 1.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "keys.h"
#include "lcd.h"
#include "pipeline.h"
#include "process.h"
#include "render.h"
#include "shipped.h"
#include "ti85file.h"

namespace {

constexpr int statusUsage = 2;
constexpr int statusFailed = 1;

// The largest program read, as zorvel-check reads a source: 64 MiB, far
// more than a calculator holds. A larger file is refused by its size before
// it is read, standard input after one byte past the limit.
constexpr size_t maxProgramBytes = size_t{64} << 20;

const char* const usage =
    "usage: zorvel-preview [--keys EXIT,F1,09] [--steps N] [--include DIR] [--plain]\n"
    "                      [--trace] [--symbols] [--listing FILE] [--png FILE [--scale N]]\n"
    "                      complr.out | FILE.85s\n"
    "       zorvel-preview --help | -V, --version\n"
    "With complr.out -, read the assembly text from standard input (at most\n"
    "64 MiB). A .85s file (zorvel-pack's), known by its first bytes whatever\n"
    "its name, is checked whole and its program run as ZShell runs it.\n"
    "  --keys     keys that GET_KEY returns in turn, by name or hex code; default\n"
    "             ENTER, the key a compiled program waits for: ENTER ($09); the\n"
    "             keys the program never read are named in a warning\n"
    "  --steps    instruction budget, at most 18446744073709551615; default 1000000\n"
    "  --trace    before the screen, a line per executed instruction: address,\n"
    "             bytes, disassembly, ROM routine or key, changed registers\n"
    "  --symbols  before the screen, each label with its address (not for a .85s\n"
    "             file, which holds no labels)\n"
    "  --listing  write to FILE what the assembler made of the program: each\n"
    "             line with its address and bytes (not for a .85s file)\n"
    "  -V, --version  print the version and exit\n"
    "  --include  directory with ti-85.h (or set ZORVEL_INCLUDE)\n"
    "  --plain    mark inverse cells in a second frame, not in reverse video\n"
    "  --png      also write the final screen as the 128x64 LCD to FILE (PNG);\n"
    "             with FILE -, to standard output, and the text to standard error\n"
    "  --scale    size of an LCD pixel in the picture, 1 to 32; default 4\n"
    "  --help     print this summary and exit\n"
    "A warning names the instruction's address and, for a complr.out, its line\n"
    "and text. A screen or picture that cannot be written to standard output\n"
    "is an error.\n"
    "On SIGINT, SIGTERM or SIGHUP the tool running is killed and the scratch\n"
    "directory removed. Each tool (the Z80 assembler, linker and nm) is\n"
    "stopped past ";

// What the command line asks for: a run, or only the summary or version.
enum class action { run, help, version };

struct commandLine {
  action wanted = action::run;
  std::vector<std::string> keyNames;  // --keys as given; empty: not given
  bool trace = false;
  std::string listingFile;  // empty: no listing
  emu::pipelineOptions options;
  std::string includeDir;
  std::string program;  // the assembly file to run; "-" for standard input
  bool plain = false;
  std::string picture;  // --png: where the LCD picture goes; "-" for standard output
  int scale = 0;        // --scale, 0 when not given
};

// "EXIT,F1,09"; an empty text is an empty script (GET_KEY then never finds a
// key). Returns the entry that is no key, if one is not.
std::optional<std::string> parseKeys(const std::string& text, std::vector<uint8_t>& keys,
                                     std::vector<std::string>& names) {
  keys.clear();
  names.clear();
  if (text.empty()) return std::nullopt;
  size_t begin = 0;
  while (true) {
    const size_t comma = text.find(',', begin);
    const std::string entry = text.substr(begin, comma - begin);
    const std::optional<uint8_t> key = emu::parseKey(entry);
    if (!key) return entry;
    keys.push_back(*key);
    names.push_back(entry);
    if (comma == std::string::npos) return std::nullopt;
    begin = comma + 1;
  }
}

// A whole number up to the largest 64-bit count.
bool parseSteps(const std::string& text, uint64_t& steps) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  steps = value;
  return true;
}

bool parseScale(const std::string& text, int& scale) {
  uint64_t value = 0;
  if (!parseSteps(text, value) || value < 1 || value > emu::maxScale) return false;
  scale = static_cast<int>(value);
  return true;
}

enum {
  optionKeys = 1,
  optionSteps,
  optionInclude,
  optionPlain,
  optionTrace,
  optionSymbols,
  optionListing,
  optionPng,
  optionScale,
  optionHelp,
  optionVersion,
};

const option longOptions[] = {
    {"keys", required_argument, nullptr, optionKeys},
    {"steps", required_argument, nullptr, optionSteps},
    {"include", required_argument, nullptr, optionInclude},
    {"plain", no_argument, nullptr, optionPlain},
    {"trace", no_argument, nullptr, optionTrace},
    {"symbols", no_argument, nullptr, optionSymbols},
    {"listing", required_argument, nullptr, optionListing},
    {"png", required_argument, nullptr, optionPng},
    {"scale", required_argument, nullptr, optionScale},
    {"help", no_argument, nullptr, optionHelp},
    {"version", no_argument, nullptr, optionVersion},
    {nullptr, 0, nullptr, 0},
};

// Takes one option's value; returns an error text, empty when it is fine.
std::string takeValue(int option, const std::string& value, commandLine& args) {
  switch (option) {
    case optionKeys:
      if (auto entry = parseKeys(value, args.options.keys, args.keyNames))
        return "--keys wants key names or hex key codes separated by commas, like EXIT,F1,09; "
               "'" +
               *entry + "' is neither";
      break;
    case optionSteps:
      if (!parseSteps(value, args.options.stepBudget))
        return "--steps wants a whole number from 0 to " + std::to_string(UINT64_MAX);
      break;
    case optionScale:
      if (!parseScale(value, args.scale))
        return "--scale wants a whole number from 1 to " + std::to_string(emu::maxScale);
      break;
    case optionPng:
      if (value.empty()) return "--png wants a file name";
      args.picture = value;
      break;
    case optionInclude: args.includeDir = value; break;
    case optionListing: args.listingFile = value; break;
    default: break;
  }
  return "";
}

// What getopt_long refused: an option it does not know, or a value given to
// one that takes none.
std::string unknownOption(const std::string& argument) {
  if (optopt >= optionKeys && optopt <= optionVersion)
    return "option '" + argument + "' takes no value";
  if (optopt != 0) return "unknown option -" + std::string(1, static_cast<char>(optopt));
  return "unknown option " + argument;
}

// Returns an error text, empty when the arguments are fine.
std::string parseArguments(int argc, char** argv, commandLine& args) {
  opterr = 0;
  int option;
  // ':' first: a missing value is told apart from an unknown option.
  while ((option = getopt_long(argc, argv, ":hV", longOptions, nullptr)) != -1) {
    switch (option) {
      case optionPlain: args.plain = true; break;
      case optionTrace: args.trace = true; break;
      case optionSymbols: args.options.symbols = true; break;
      case 'h':
      case optionHelp: args.wanted = action::help; return "";
      case 'V':
      case optionVersion: args.wanted = action::version; return "";
      case ':': return std::string(argv[optind - 1]) + " needs a value";
      case '?': return unknownOption(argv[optind - 1]);
      default: {
        std::string problem = takeValue(option, optarg, args);
        if (!problem.empty()) return problem;
      }
    }
  }
  if (optind < argc) args.program = argv[optind++];
  if (optind < argc) return "only one assembly file, please";
  if (args.scale != 0 && args.picture.empty()) return "--scale goes with --png FILE";
  return args.program.empty() ? "no assembly file given (the complr.out that zorvel wrote)" : "";
}

// --include, then ZORVEL_INCLUDE, then the installed share/zorvel beside the
// tool's bin directory, then the build tree's copy.
std::string includeDirectory(const std::string& fromOption) {
  if (!fromOption.empty()) return fromOption;
  const char* fromEnvironment = std::getenv("ZORVEL_INCLUDE");
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  return emu::shippedIncludeDirectory();
}

int exitStatusFor(emu::pipelineVerdict verdict) {
  switch (verdict) {
    case emu::pipelineVerdict::ran: return 0;
    case emu::pipelineVerdict::notRunnable:
    case emu::pipelineVerdict::rejected:
    case emu::pipelineVerdict::compileFailed: return 1;
    case emu::pipelineVerdict::refused:
    case emu::pipelineVerdict::zorvelSource:
    case emu::pipelineVerdict::incomplete:
    case emu::pipelineVerdict::missingInput:
    case emu::pipelineVerdict::toolMissing:
    case emu::pipelineVerdict::toolLimit: break;
  }
  return 2;
}

// The listing shows where the assembler stopped, too, so it is written
// whether or not the program was assembled.
bool writeListing(const std::string& path, const std::string& listing) {
  if (listing.empty()) return true;
  std::ofstream out(path, std::ios::binary);
  out << listing;
  if (out.flush()) return true;
  std::cerr << "zorvel-preview: cannot write the listing to " << path << "\n";
  return false;
}

constexpr char stringFileSignature[] = "**TI85**";

// A .85s file by its name or by its first bytes.
bool isStringFile(const std::string& path, const std::string& contents) {
  std::string suffix = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".85s" || contents.rfind(stringFileSignature, 0) == 0;
}

std::string limitText() { return std::to_string(maxProgramBytes >> 20) + " MiB"; }

// What descriptor gives up to its end, or one byte past the limit.
std::optional<std::string> readBounded(int descriptor, const std::string& shown,
                                       std::string& contents) {
  std::vector<char> block(size_t{1} << 16);
  contents.clear();
  while (contents.size() <= maxProgramBytes) {
    const size_t wanted = std::min(block.size(), maxProgramBytes + 1 - contents.size());
    const ssize_t got = read(descriptor, block.data(), wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "cannot read " + shown + ": " + std::strerror(errno);
    if (got == 0) return std::nullopt;
    contents.append(block.data(), static_cast<size_t>(got));
  }
  return shown + " gives more than " + limitText() + ", the most zorvel-preview reads";
}

// The program's text or bytes, from the file or from standard input; why
// they cannot be read, with the system's reason, if they cannot.
std::optional<std::string> readProgram(const std::string& path, std::string& contents) {
  if (path == "-") return readBounded(STDIN_FILENO, "standard input", contents);
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return "cannot read " + path + ": " + std::strerror(errno);
  struct stat info {};
  std::optional<std::string> problem;
  if (fstat(descriptor, &info) != 0)
    problem = "cannot read " + path + ": " + std::strerror(errno);
  else if (static_cast<uintmax_t>(info.st_size) > maxProgramBytes)
    problem = path + " is " + std::to_string(info.st_size) + " bytes, more than the " +
              limitText() + " zorvel-preview reads";
  else
    problem = readBounded(descriptor, path, contents);
  close(descriptor);
  return problem;
}

// Checks a .85s file whole and runs its string's bytes; an empty result
// means it ran.
std::string runStringFile(const commandLine& args, const std::string& contents,
                          emu::runRecord& run) {
  const std::string shown = args.program == "-" ? "<stdin>" : args.program;
  if (args.options.listing || args.options.symbols)
    return "--listing and --symbols need the complr.out: " + shown +
           " is a .85s file, which holds the program's bytes alone";
  const std::vector<uint8_t> file(contents.begin(), contents.end());
  calculator::stringVariable variable;
  if (auto problem = calculator::readStringFile(file, variable)) return shown + ": " + *problem;
  run = emu::runString(variable.string, args.options.keys, args.options.stepBudget,
                       args.options.trace);
  return "";
}

int runPreview(int argc, char** argv) {
  commandLine args;
  const std::string problem = parseArguments(argc, argv, args);
  if (!problem.empty()) {
    std::cerr << "zorvel-preview: " << problem
              << "\nTry 'zorvel-preview --help' for more information.\n";
    return statusUsage;
  }
  if (args.wanted == action::help) {
    std::cout << usage << emu::toolLimitsText() << ".\n";
    return 0;
  }
  if (args.wanted == action::version) {
    std::cout << "zorvel-preview " << ZORVEL_VERSION_TEXT << "\n";
    return 0;
  }
  proc::cleanUpOnTermination();
  // A picture on standard output has it to itself: the text goes to standard
  // error instead.
  const bool pictureToStandardOutput = args.picture == "-";
  std::ostream& text = pictureToStandardOutput ? std::cerr : std::cout;
  args.options.includeDir = includeDirectory(args.includeDir);
  // The listing is kept for the warnings' lines, whether or not it is written.
  args.options.listing = true;
  if (args.trace) args.options.trace = [&text](const std::string& line) { text << line << '\n'; };
  emu::runRecord run;
  if (auto unreadable = args.program == "-" ? std::nullopt : emu::unreadableProgram(args.program)) {
    std::cerr << "zorvel-preview: " << *unreadable << "\n";
    return statusUsage;
  }
  std::string contents;
  if (auto problem = readProgram(args.program, contents)) {
    std::cerr << "zorvel-preview: " << *problem << "\n";
    return statusUsage;
  }
  std::vector<emu::listedLine> lines;
  const std::string shown = args.program == "-" ? "<stdin>" : args.program;
  if (isStringFile(args.program, contents)) {
    args.options.listing = !args.listingFile.empty();
    const std::string problem = runStringFile(args, contents, run);
    if (!problem.empty()) {
      std::cerr << "zorvel-preview: " << problem << "\n";
      return statusUsage;
    }
  } else {
    // Assembled first, so that the labels come before the trace.
    std::vector<uint8_t> binary;
    const emu::pipelineResult result = emu::assembleText(contents, shown, args.options, binary);
    if (!args.listingFile.empty() && !writeListing(args.listingFile, result.listing)) return 2;
    lines = emu::listedLines(result.listing);
    if (result.verdict != emu::pipelineVerdict::ran) {
      std::cerr << "zorvel-preview: " << result.message;
      if (result.message.empty() || result.message.back() != '\n') std::cerr << "\n";
      return exitStatusFor(result.verdict);
    }
    text << result.symbols;
    run = emu::runImage(binary, args.options.keys, args.options.stepBudget, args.options.trace);
  }
  const int textDescriptor = pictureToStandardOutput ? STDERR_FILENO : STDOUT_FILENO;
  const bool reverseVideo = !args.plain && isatty(textDescriptor);
  text << emu::renderScreen(run, reverseVideo) << emu::statusLine(run) << "\n";
  if (!args.keyNames.empty())
    if (auto unread = emu::unreadKeys(args.keyNames, run.keyReads)) run.warnings.push_back(*unread);
  for (const std::string& warning : run.warnings)
    std::cerr << "warning: "
              << emu::withSourceLine(warning, lines, shown,
                                     emu::binaryAddressOf(emu::defaultStringAddress))
              << "\n";
  if (!args.picture.empty()) {
    const std::string error =
        emu::writePng(run.screen, args.scale != 0 ? args.scale : emu::defaultScale, args.picture);
    if (!error.empty()) {
      std::cerr << "zorvel-preview: " << error << "\n";
      return 2;
    }
  }
  return run.outcome == emu::runOutcome::returned ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f) makes an over-long write fail with EFBIG,
  // a write error to report, instead of killing the process mid-file.
  signal(SIGXFSZ, SIG_IGN);
  const int status = runPreview(argc, argv);
  if (!proc::closedStandardOutput("zorvel-preview")) return status == 0 ? statusFailed : status;
  return status;
}

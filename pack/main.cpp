// zorvel-pack: makes the .85s file of a ZorvelLang program, the file a TI-85
// running ZShell 4 takes. The command line follows GNU conventions.
#include <getopt.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "packer.h"
#include "pipeline.h"
#include "process.h"
#include "shipped.h"

namespace {

constexpr int statusPacked = 0;
constexpr int statusFailed = 1;
constexpr int statusUsage = 2;

const char* const usageText =
    "Usage: zorvel-pack [OPTION]... FILE -o OUT.85s\n"
    "Make the TI-85 file OUT.85s of FILE, a ZorvelLang source or the complr.out\n"
    "zorvel wrote: one string variable holding the program as ZShell 4 runs it.\n"
    "A source is compiled in a private directory; nothing else is written here.\n"
    "\n"
    "  -o, --output=OUT      the .85s file to write; it is replaced only when\n"
    "                          the whole new file is ready\n"
    "      --name=NAME       the variable's name on the calculator: 1 to 8\n"
    "                          letters and digits, a letter first; by default\n"
    "                          OUT's base name without .85s\n"
    "      --include=FILE    assemble against FILE instead of the shipped\n"
    "                          ti-85.h\n"
    "      --keep-asm=FILE   also write the assembly text that was assembled\n"
    "      --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "A source's errors read FILE:LINE:COLUMN: error: TEXT, as zorvel-check\n"
    "prints them. The same input always gives the same bytes.\n"
    "\n"
    "Exit status: 0 when OUT.85s was written, 1 when it was not, 2 for a usage\n"
    "error. On SIGINT, SIGTERM or SIGHUP the tool running is killed and the\n"
    "private directory removed. Each tool (the Z80 assembler and linker) is\n"
    "stopped past ";

// What the command line asks for: a run, or only the summary or version.
enum class action { pack, help, version };

// Returns an error text, empty when the arguments are fine.
std::string parseArguments(int argc, char** argv, pack::packRequest& request, action& wanted) {
  enum { optionName = 1, optionInclude, optionKeepAsm, optionHelp, optionVersion };
  static const option options[] = {{"output", required_argument, nullptr, 'o'},
                                   {"name", required_argument, nullptr, optionName},
                                   {"include", required_argument, nullptr, optionInclude},
                                   {"keep-asm", required_argument, nullptr, optionKeepAsm},
                                   {"help", no_argument, nullptr, optionHelp},
                                   {"version", no_argument, nullptr, optionVersion},
                                   {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int option;
  // ':' first: a missing value is told apart from an unknown option.
  while ((option = getopt_long(argc, argv, ":o:", options, nullptr)) != -1) {
    switch (option) {
      case 'o': request.output = optarg; break;
      case optionName: request.name = optarg; break;
      case optionInclude: request.includeFile = optarg; break;
      case optionKeepAsm: request.keepAsm = optarg; break;
      case optionHelp: wanted = action::help; return "";
      case optionVersion: wanted = action::version; return "";
      case ':': return std::string("option '") + argv[optind - 1] + "' needs a value";
      default:
        if (optopt >= optionName && optopt <= optionVersion)
          return std::string("option '") + argv[optind - 1] + "' takes no value";
        if (optopt != 0) return "invalid option -" + std::string(1, static_cast<char>(optopt));
        return std::string("unrecognized option '") + argv[optind - 1] + "'";
    }
  }
  if (optind == argc) return "no input file (a ZorvelLang source or a complr.out)";
  request.input = argv[optind++];
  if (optind < argc) return std::string("only one input file, please; '") + argv[optind] + "' too";
  if (request.output.empty()) return "no output file given: add -o OUT.85s";
  for (const std::string* file : {&request.output, &request.keepAsm})
    if (*file == request.input) return "'" + *file + "' is the input; it would be overwritten";
  std::string name;
  if (auto problem = pack::variableName(request, name)) return *problem;
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  pack::packRequest request;
  action wanted = action::pack;
  const std::string problem = parseArguments(argc, argv, request, wanted);
  if (!problem.empty()) {
    std::cerr << "zorvel-pack: " << problem << "\nTry 'zorvel-pack --help' for more information.\n";
    return statusUsage;
  }
  if (wanted == action::help) {
    std::cout << usageText << emu::toolLimitsText() << ".\n";
    return statusPacked;
  }
  if (wanted == action::version) {
    std::cout << "zorvel-pack (Zorvel) " << ZORVEL_VERSION_TEXT << "\n";
    return statusPacked;
  }
  proc::cleanUpOnTermination();
  request.includeDir = emu::shippedIncludeDirectory();
  request.comment = "ZorvelLang program, zorvel-pack " ZORVEL_VERSION_TEXT;
  try {
    if (auto failure = pack::packProgram(request, stderr)) {
      std::cerr << "zorvel-pack: " << *failure << "\n";
      return statusFailed;
    }
  } catch (const std::bad_alloc&) {
    std::cerr << "zorvel-pack: out of memory\n";
    return statusFailed;
  }
  return statusPacked;
}

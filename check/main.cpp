// zorvel-check: tells what zorvel will do with each mistake in a ZorvelLang
// source, and where. The command line follows GNU conventions; the
// diagnostics go to standard output in the form compilers use, so that
// editors and CI jump to them.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "checker.h"
#include "records.h"

namespace {

constexpr int statusClean = 0;
constexpr int statusProblem = 1;
constexpr int statusUsage = 2;
constexpr size_t diagnosticsBuffer = size_t{1} << 18;

const char* const usageText =
    "Usage: zorvel-check [OPTION]... FILE...\n"
    "Tell what zorvel will do with each mistake in the ZorvelLang sources FILE...,\n"
    "and where: the errors zorvel reports, each at what caused it, and warnings\n"
    "for what zorvel accepts without a word. With FILE -, read standard input.\n"
    "\n"
    "      --brief    print the diagnostic lines alone, one a line, for tools:\n"
    "                   no source line, underline, fix-it or closing count\n"
    "      --werror   print warnings as errors and count them for the exit status\n"
    "  -Wno-KIND      leave out the warnings of KIND (-WKIND takes them back)\n"
    "      --color[=WHEN]  colour the diagnostics: WHEN is 'auto' (the default:\n"
    "                   on a terminal, unless NO_COLOR is set), 'always' or 'never'\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Each diagnostic reads FILE:LINE:COLUMN: error: TEXT[: CAUSE] or\n"
    "FILE:LINE:COLUMN: warning: TEXT [-WKIND] (COLUMN counts bytes from 1), or\n"
    "FILE: error: TEXT for the file as a whole, and may be followed by\n"
    "FILE:LINE:COLUMN: note: TEXT lines that say what was wanted and found.\n"
    "An error's TEXT is zorvel's own; the cause after it says what is wrong.\n"
    "Unless --brief, each is followed by its source line behind the line number\n"
    "(\"  8 | \"), the token underlined (^~~~), and the mend where there is one;\n"
    "a last line counts the errors and warnings (\"2 errors and 1 warning\").\n"
    "The kinds of warning: unknown-word, missing-main, before-main, extra-main,\n"
    "off-screen, scroll, wrap, inverse-at-exit, unclosed-string, non-ascii,\n"
    "long-line, tab, comment, backslash, nul.\n"
    "No file is written.\n"
    "\n"
    "Exit status: 0 when no file has an error, 1 when one has (or cannot be\n"
    "read, or standard output cannot be written), 2 for a usage error.\n";

// problem, then what it is about (an option, quoted, or "-- 'x'" for a
// short option, as getopt itself words it).
void usageError(const std::string& problem) {
  fprintf(stderr, "zorvel-check: %s\nTry 'zorvel-check --help' for more information.\n",
          problem.c_str());
}

// What the options ask for.
struct settings {
  check::printSettings print;
  std::vector<std::string> silenced;
};

// The report of the file checked last, held to the end of the run: the
// process ends without giving back a million diagnostics one by one.
check::checkedSource& heldReport() {
  static check::checkedSource& held = *new check::checkedSource;
  return held;
}

// The errors and warnings printed so far, for the closing line, which a
// report cut short by memory running out does without.
struct tally {
  size_t errors;
  size_t warnings;
  bool cutShort;
};

// Checks one file, prints what it found and tells whether it fails. Memory
// may also run out while the report is printed.
bool checkOne(const char* argument, const settings& chosen, tally& counted) {
  bool standardInput = std::string(argument) == "-";
  const char* shownName = standardInput ? "<stdin>" : argument;
  check::checkedSource& report = heldReport();
  report = check::checkedSource{};
  try {
    report = check::checkHeld(argument, standardInput);
    check::printedCounts printed =
        check::printChecked(stdout, shownName, report, chosen.silenced, chosen.print);
    counted.errors += printed.errors;
    counted.warnings += printed.warnings;
    // With --werror the warnings printed count as errors.
    return printed.errors != 0;
  } catch (const std::bad_alloc&) {
    report = check::checkedSource{};
    printf("%s: error: %s\n", shownName, check::outOfMemory);
    counted.cutShort = true;
    return true;
  }
}

// The reason the first failed write to standard output gave, caught right
// after it; 0 while every write succeeded.
int outputError = 0;

void noteOutputError() {
  if (outputError == 0 && ferror(stdout) != 0) outputError = errno != 0 ? errno : EIO;
}

// Standard output flushed and closed, as coreutils do: a write or close
// that failed (a full disk, a closed pipe) fails the run, with the reason
// on standard error.
int closedOutput(int status) {
  if (fflush(stdout) != 0 && outputError == 0) outputError = errno;
  noteOutputError();
  if (fclose(stdout) != 0 && outputError == 0) outputError = errno;
  if (outputError == 0) return status;
  fprintf(stderr, "zorvel-check: write error: %s\n", strerror(outputError));
  return statusProblem;
}

enum { optionBrief = 1, optionWerror, optionColor, optionHelp, optionVersion };

const option options[] = {{"brief", no_argument, nullptr, optionBrief},
                          {"werror", no_argument, nullptr, optionWerror},
                          {"color", optional_argument, nullptr, optionColor},
                          {"help", no_argument, nullptr, optionHelp},
                          {"version", no_argument, nullptr, optionVersion},
                          {nullptr, 0, nullptr, 0}};

// The name of the long option whose val is value.
const char* longName(int value) {
  for (const option* o = options; o->name != nullptr; ++o)
    if (o->val == value) return o->name;
  return "";
}

// What getopt_long found wrong with the argument it was at: a short option
// is named by its letter (optind may not have moved past a cluster such as
// -dM), a long one by the argument itself.
std::string optionProblem(int found, char** argv) {
  bool isShort = optopt > 0 && optopt < 256 && optopt >= ' ';
  if (isShort)
    return std::string(found == ':' ? "option requires an argument" : "invalid option") + " -- '" +
           static_cast<char>(optopt) + "'";
  if (optopt != 0)
    return std::string("option '--") + longName(optopt) + "' doesn't allow an argument";
  std::string argument = argv[optind - 1];
  return "unrecognized option '" + argument.substr(0, argument.find('=')) + "'";
}

// -Wno-KIND, -WKIND, -Werror; false for a kind there is none of.
bool takeWarningOption(const std::string& value, settings& chosen) {
  if (value == "error") {
    chosen.print.werror = true;
    return true;
  }
  bool silence = value.compare(0, 3, "no-") == 0;
  std::string kind = silence ? value.substr(3) : value;
  if (!check::isWarningKind(kind)) return false;
  std::vector<std::string>& silenced = chosen.silenced;
  silenced.erase(std::remove(silenced.begin(), silenced.end(), kind), silenced.end());
  if (silence) silenced.push_back(kind);
  return true;
}

// auto: a terminal, unless NO_COLOR is set to anything.
bool colorOnTerminal() {
  const char* noColor = getenv("NO_COLOR");
  return isatty(fileno(stdout)) && (noColor == nullptr || noColor[0] == '\0');
}

}  // namespace

int main(int argc, char** argv) {
  settings chosen{};
  std::string color = "auto";
  opterr = 0;
  int found;
  while ((found = getopt_long(argc, argv, ":W:", options, nullptr)) != -1) {
    switch (found) {
      case optionBrief: chosen.print.brief = true; break;
      case optionWerror: chosen.print.werror = true; break;
      case optionColor: color = optarg != nullptr ? optarg : "always"; break;
      case 'W': {
        std::string value = optarg != nullptr ? optarg : "";
        if (!takeWarningOption(value, chosen)) {
          usageError("unknown kind of warning in '-W" + value + "'");
          return statusUsage;
        }
        break;
      }
      case optionHelp: fputs(usageText, stdout); return closedOutput(statusClean);
      case optionVersion:
        printf("zorvel-check (Zorvel) %.2f\n", static_cast<double>(ZorvelVersion));
        return closedOutput(statusClean);
      default: usageError(optionProblem(found, argv)); return statusUsage;
    }
  }
  if (color != "auto" && color != "always" && color != "never") {
    usageError("invalid argument '" + color +
               "' for '--color'; valid arguments are 'auto', 'always' and 'never'");
    return statusUsage;
  }
  chosen.print.color = color == "always" || (color == "auto" && colorOnTerminal());
  // A file or a pipe takes the diagnostics in large writes: a million of
  // them are hundreds of megabytes. A terminal keeps its line buffering.
  if (isatty(fileno(stdout)) == 0) setvbuf(stdout, nullptr, _IOFBF, diagnosticsBuffer);
  if (optind == argc) {
    usageError("no input files");
    return statusUsage;
  }
  bool failed = false;
  tally counted{0, 0, false};
  for (int i = optind; i < argc && outputError == 0; ++i) {
    failed = checkOne(argv[i], chosen, counted) || failed;
    noteOutputError();
  }
  if (!chosen.print.brief && !counted.cutShort && outputError == 0) {
    // Memory that ran out while a report was printed may still be short.
    try {
      std::string summary = check::summaryLine(counted.errors, counted.warnings);
      if (!summary.empty()) printf("%s\n", summary.c_str());
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  }
  return closedOutput(failed ? statusProblem : statusClean);
}

// zorvel-check against zorvel on arbitrary source bytes: a run of the
// compiler, its console caught in memory, then the checker on the same file.
// The checker must report the same error texts in the same order, each
// printed as zorvel's text with at most a cause after a colon, and an error
// exactly when the run fails; otherwise the target aborts.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "checker.h"
#include "fuzz_support.h"
#include "support.h"

namespace {

// The compiler's console: standard output, held in an anonymous file.
int console = -1;

std::vector<std::string> consoleErrors() {
  fflush(stdout);
  std::string text;
  char chunk[4096];
  ssize_t got;
  for (off_t at = 0; (got = pread(console, chunk, sizeof chunk, at)) > 0; at += got)
    text.append(chunk, static_cast<size_t>(got));
  return test::errorLines(text);
}

void clearConsole() {
  fflush(stdout);
  if (ftruncate(console, 0) != 0 || lseek(fileno(stdout), 0, SEEK_SET) < 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::enterScratch(argc, argv);
  console = memfd_create("zorvel-fuzz-console", MFD_CLOEXEC);
  if (console < 0 || dup2(console, fileno(stdout)) < 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::writeInput("source.zv", data, size);
  clearConsole();
  char program[] = "zorvel";
  char source[] = "source.zv";
  char* arguments[] = {program, source, nullptr};
  int status = zorvelMain(2, arguments);
  std::vector<std::string> expected = consoleErrors();
  resetStages();

  check::fileReport report = check::checkFile("source.zv");
  std::vector<std::string> found;
  for (const check::diagnostic& d : report.diagnostics) {
    if (d.kind != check::severity::error) continue;
    found.push_back(d.text);
    // The first line printed is zorvel's text, and any cause after a colon.
    std::string line = check::headline(d);
    if (line.compare(0, d.text.size(), d.text) != 0 ||
        (line.size() != d.text.size() && line.compare(d.text.size(), 2, ": ") != 0)) {
      fprintf(stderr, "zorvel fuzz: \"%s\" does not begin with zorvel's \"%s\"\n", line.c_str(),
              d.text.c_str());
      abort();
    }
  }
  if (found != expected || (status != 0) != check::hasErrors(report)) {
    fprintf(stderr, "zorvel fuzz: zorvel-check reports %zu errors, zorvel %zu (status %d)\n",
            found.size(), expected.size(), status);
    for (const std::string& text : expected) fprintf(stderr, "  zorvel: %s\n", text.c_str());
    for (const std::string& text : found) fprintf(stderr, "  zorvel-check: %s\n", text.c_str());
    abort();
  }
  return 0;
}

// zorvel.preview compiles the document held in memory, as zorvel-check
// checks it, into a private scratch directory, and runs it through
// zorvel-preview's pipeline on the stand-in calculator; zorvel.pack makes
// the .85s file of the saved source beside it, as zorvel-pack does.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "commands.h"
#include "lcd.h"
#include "machine.h"
#include "packer.h"
#include "pipeline.h"
#include "process.h"
#include "render.h"
#include "shipped.h"

namespace lsp {

namespace {

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) group |= uint32_t{bytes[i + 1]} << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    out += digits[(group >> 18) & 63];
    out += digits[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[group & 63] : '=';
  }
  return out;
}

[[noreturn]] void fail(const std::string& why) { throw requestError{errors::requestFailed, why}; }

// The first error of the source, as zorvel-check names it.
void refuseErrors(const std::string& path, const check::fileReport& report) {
  for (const check::diagnostic* d : check::sourceOrder(report))
    if (d->kind == check::severity::error)
      fail(path +
           (d->line != 0 ? ":" + std::to_string(d->line) + ":" + std::to_string(d->column)
                         : std::string()) +
           ": error: " + d->text);
}

// The assembly zorvel writes for source, read back from a private scratch
// directory that goes with it; the source itself stays in memory.
std::string compiled(const std::string& path, const std::string& source) {
  int held = memfd_create("zorvel-lsp-source", MFD_CLOEXEC);
  if (held < 0) fail("cannot hold the source in memory");
  bool written = static_cast<size_t>(write(held, source.data(), source.size())) == source.size();
  proc::scratchDir dir;
  std::string assembly;
  if (written && !dir.path().empty()) {
    std::string name = "/proc/self/fd/" + std::to_string(held);
    check::fileReport report = check::compileFile(name.c_str(), dir.file("complr.out").c_str());
    close(held);
    refuseErrors(path, report);
    if (!proc::readFile(dir.file("complr.out"), assembly)) fail("zorvel wrote no complr.out");
    return assembly;
  }
  close(held);
  fail("cannot make a scratch directory for the compiler");
}

class runner : public commandRunner {
 public:
  json preview(const std::string& path, const std::string& source, bool png, int scale) override {
    emu::pipelineOptions options;
    options.includeDir = emu::shippedIncludeDirectory();
    std::vector<uint8_t> binary;
    emu::pipelineResult result = emu::assembleText(compiled(path, source), path, options, binary);
    if (result.verdict != emu::pipelineVerdict::ran) fail(result.message);
    emu::runRecord run = emu::runImage(binary, options.keys, options.stepBudget, options.trace);
    if (run.outcome != emu::runOutcome::returned) fail(emu::statusLine(run));
    json rows = json::array();
    for (int r = 0; r < emu::screenRows; ++r) rows.push_back(run.screen.row(r));
    json answer = {{"rows", rows}, {"summary", emu::statusLine(run)}};
    if (png) {
      std::string error;
      std::vector<uint8_t> picture = emu::encodePng(run.screen, scale, error);
      if (!error.empty()) fail(error);
      answer["png"] = base64(picture);
    }
    return answer;
  }

  json pack(const std::string& path, const std::string&) override {
    pack::packRequest request;
    request.input = path;
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    request.output =
        (dot != std::string::npos && dot > slash ? path.substr(0, dot) : path) + ".85s";
    request.includeDir = emu::shippedIncludeDirectory();
    char* printed = nullptr;
    size_t printedSize = 0;
    FILE* diagnostics = open_memstream(&printed, &printedSize);
    if (diagnostics == nullptr) fail("cannot hold the diagnostics in memory");
    std::optional<std::string> problem = pack::packProgram(request, diagnostics);
    fclose(diagnostics);
    std::string shown(printed, printedSize);
    free(printed);
    if (problem) fail(shown.empty() ? *problem : shown + *problem);
    return {{"path", request.output}};
  }
};

}  // namespace

std::unique_ptr<commandRunner> makeCommandRunner() { return std::make_unique<runner>(); }

}  // namespace lsp

// The screening of assembly text on arbitrary bytes: how a source is told
// from assembly, the statements the assembler acts on, the text the GNU
// assembler is given and the refusal of a program that would read another
// file or build a directive, whether it has a single title and origin, and
// the preview's reading of a listing for its warnings' lines.
// Each must end without a fault, give the same answer twice, and name a
// refused line that the text has.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assembly.h"
#if ZORVEL_FUZZ_RUNNABLE
#include "pipeline.h"
#include "render.h"
#endif

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "zorvel fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

std::size_t lineCount(const std::string& text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool source = calculator::looksLikeSource(text);
  if (calculator::looksLikeSource(text) != source) fail("looksLikeSource changed its mind", "");
  calculator::statements(text);
  const std::string prepared = calculator::prepareForGnuAs(text);
  if (lineCount(prepared) != lineCount(text))
    fail("prepareForGnuAs moved the lines", std::to_string(lineCount(prepared)));
  const auto refused = calculator::refusalOf(prepared);
  const auto again = calculator::refusalOf(prepared);
  if (refused.has_value() != again.has_value() ||
      (refused && (refused->line != again->line || refused->reason != again->reason)))
    fail("refusalOf changed its mind", "");
  if (refused && (refused->line < 1 || refused->line > lineCount(prepared)))
    fail("a refusal names a line the text has not", std::to_string(refused->line));
  if (refused && refused->reason.empty()) fail("a refusal without a reason", "");
#if ZORVEL_FUZZ_RUNNABLE
  emu::runnableProblem(text);
  // The same bytes as a listing, and its last line as a warning: the warning
  // keeps its words and only gains a line after them.
  const std::vector<emu::listedLine> lines = emu::listedLines(text);
  const std::string warning =
      text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  const std::string shown = emu::withSourceLine(warning, lines, "p", 0x9005);
  if (shown.compare(0, warning.size(), warning) != 0) fail("a warning lost its words", shown);
#endif
  return 0;
}

// The stand-in calculator on arbitrary bytes, as a flat binary and as a
// ZShell string, with a key script from the input's first byte: every run
// ends within its step budget, and one that ran out of it executed exactly
// as many instructions as the budget allows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine.h"

namespace {

constexpr std::uint64_t stepBudget = 20000;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "zorvel fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

void checkRun(const emu::runRecord& run, const char* how) {
  if (run.instructions > stepBudget)
    fail(how, "ran " + std::to_string(run.instructions) + " instructions past its budget");
  if (run.outcome == emu::runOutcome::budgetExhausted && run.instructions != stepBudget)
    fail(how, "ran out of its budget after " + std::to_string(run.instructions));
  if (run.outcome == emu::runOutcome::fault && run.fault.empty()) fail(how, "a fault unnamed");
  if (run.cursorRow < 0 || run.cursorColumn < 0) fail(how, "a cursor below zero");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte: how many keys the script has, each the next byte.
  const std::size_t keyCount = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::vector<std::uint8_t> keys(data + 1, data + 1 + keyCount);
  const std::vector<std::uint8_t> bytes(data + 1 + keyCount, data + size);
  checkRun(emu::runImage(bytes, keys, stepBudget), "runImage");
  checkRun(emu::runString(bytes, keys, stepBudget), "runString");
  return 0;
}

// Draws a runRecord as text: frames, inverse cells and the status line, and
// the words of the warnings the preview adds. Pure functions; writes
// nothing itself.
#include "render.h"

#include <cstdlib>
#include <cstring>

#include "keys.h"

namespace emu {
namespace {

const char* const reverseOn = "\x1b[7m";
const char* const reverseOff = "\x1b[0m";

std::string edge(const std::string& title) {
  std::string line = "+";
  if (!title.empty()) line += "-" + title.substr(0, screenColumns - 2) + "-";
  line.resize(screenColumns + 1, '-');
  return line + "+";
}

std::string reverseVideoRow(const textScreen& screen, int r) {
  const std::string text = screen.row(r);
  std::string out;
  bool inverse = false;
  for (int c = 0; c < screenColumns; ++c) {
    const bool cell = screen.inverse[static_cast<size_t>(r)][static_cast<size_t>(c)];
    if (cell != inverse) out += cell ? reverseOn : reverseOff;
    inverse = cell;
    out += text[static_cast<size_t>(c)];
  }
  if (inverse) out += reverseOff;
  return out;
}

std::string markedRow(const textScreen& screen, int r) {
  std::string out;
  for (bool cell : screen.inverse[static_cast<size_t>(r)]) out += cell ? '#' : ' ';
  return out;
}

std::string counted(uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The value of a hex digit; -1 for any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the count hex digits at text, if they all are.
std::optional<unsigned> hexValue(const char* text, size_t count) {
  unsigned value = 0;
  for (size_t i = 0; i < count; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

std::string renderScreen(const runRecord& run, bool reverseVideo) {
  const std::string gap = "  ";
  std::string out = edge(run.title);
  if (!reverseVideo) out += gap + edge("inverse");
  out += "\n";
  for (int r = 0; r < screenRows; ++r) {
    if (reverseVideo)
      out += "|" + reverseVideoRow(run.screen, r) + "|";
    else
      out += "|" + run.screen.row(r) + "|" + gap + "|" + markedRow(run.screen, r) + "|";
    out += "\n";
  }
  out += edge("");
  if (!reverseVideo) out += gap + edge("");
  return out + "\n";
}

std::string statusLine(const runRecord& run) {
  const std::string counts = counted(run.instructions, "instruction") + " and " +
                             counted(static_cast<uint64_t>(run.keyReads), "key read");
  switch (run.outcome) {
    case runOutcome::returned:
      return "returned after " + counts +
             (run.inverseAtEnd ? ", with the inverse-text flag still set (end the program with "
                                 "settextstyle(B_ON_W))"
                               : "");
    case runOutcome::budgetExhausted:
      return "step budget exhausted: no return after " + counts +
             (run.waitsFor ? "; waits for " + describeKey(*run.waitsFor) : "");
    case runOutcome::fault: break;
  }
  return "fault after " + counts + ": " + run.fault;
}

std::optional<std::string> unreadKeys(const std::vector<std::string>& names, int keyReads) {
  const size_t read = keyReads < 0 ? 0 : static_cast<size_t>(keyReads);
  if (read >= names.size()) return std::nullopt;
  const size_t left = names.size() - read;
  std::string listed;
  for (size_t i = read; i < names.size(); ++i)
    listed += (i == read ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return std::string(left == 1 ? "the key " : "the keys ") + listed + " given with --keys " +
         (left == 1 ? "was" : "were") + " never read: the program asked for " +
         std::to_string(read) + " of " + std::to_string(names.size());
}

std::vector<listedLine> listedLines(const std::string& listing) {
  std::vector<listedLine> lines;
  size_t begin = 0;
  while (begin < listing.size()) {
    size_t end = listing.find('\n', begin);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(begin, end - begin);
    begin = end + 1;
    char* after = nullptr;
    const long number = std::strtol(line.c_str(), &after, 10);
    if (after == line.c_str() || number <= 0 || *after != ' ') continue;
    const char* field = after + 1;
    if (std::strlen(field) < 5 || field[4] != ' ') continue;
    const std::optional<unsigned> address = hexValue(field, 4);
    if (!address) continue;
    const size_t tab = line.find('\t');
    std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
    text.erase(0, text.find_first_not_of(" \t"));
    lines.push_back({*address, number, text});
  }
  return lines;
}

std::string withSourceLine(const std::string& warning, const std::vector<listedLine>& lines,
                           const std::string& program, unsigned binaryStart) {
  const size_t at = warning.rfind(" at $");
  if (at == std::string::npos || warning.size() != at + 9) return warning;
  const std::optional<unsigned> address = hexValue(warning.c_str() + at + 5, 4);
  if (!address || *address < binaryStart) return warning;
  for (const listedLine& line : lines)
    if (line.address == *address - binaryStart) {
      std::string named = warning;
      named += " (" + program + ":";
      named += std::to_string(line.line) + ": ";
      named += line.text + ")";
      return named;
    }
  return warning;
}

}  // namespace emu

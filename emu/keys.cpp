// The key table, our own, written from the TI-85's published keycode chart.
// A code is the key's place in the keyboard matrix: below the function keys,
// the keys of one column have consecutive codes, and the columns lie 8 apart
// (CLEAR $0F down to ENTER $09, CUSTOM $17 down to (-) $11).
#include "keys.h"

#include <cstdio>

namespace emu {
namespace {

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(const std::string& text, const char* name) {
  size_t i = 0;
  for (; i < text.size() && name[i] != '\0'; ++i)
    if (upperCase(text[i]) != name[i]) return false;
  return i == text.size() && name[i] == '\0';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char upper = upperCase(c);
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return -1;
}

std::optional<uint8_t> parseHexByte(const std::string& text) {
  std::string digits = text;
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
    digits = digits.substr(2);
  else if (digits.rfind('$', 0) == 0)
    digits = digits.substr(1);
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

const std::vector<calculatorKey>& keyboard() {
  static const std::vector<calculatorKey> keys = {
      {"F1", 0x35},     {"F2", 0x34},   {"F3", 0x33},     {"F4", 0x32},     {"F5", 0x31},
      {"2ND", 0x36},    {"EXIT", 0x37}, {"MORE", 0x38},   {"UP", 0x04},     {"LEFT", 0x02},
      {"RIGHT", 0x03},  {"DOWN", 0x01}, {"ALPHA", 0x30},  {"XVAR", 0x28},   {"DEL", 0x20},
      {"GRAPH", 0x2F},  {"STAT", 0x27}, {"PRGM", 0x1F},   {"CUSTOM", 0x17}, {"CLEAR", 0x0F},
      {"LOG", 0x2E},    {"SIN", 0x26},  {"COS", 0x1E},    {"TAN", 0x16},    {"POWER", 0x0E},
      {"LN", 0x2D},     {"EE", 0x25},   {"LPAREN", 0x1D}, {"RPAREN", 0x15}, {"DIVIDE", 0x0D},
      {"SQUARE", 0x2C}, {"KEY7", 0x24}, {"KEY8", 0x1C},   {"KEY9", 0x14},   {"TIMES", 0x0C},
      {"COMMA", 0x2B},  {"KEY4", 0x23}, {"KEY5", 0x1B},   {"KEY6", 0x13},   {"MINUS", 0x0B},
      {"STO", 0x2A},    {"KEY1", 0x22}, {"KEY2", 0x1A},   {"KEY3", 0x12},   {"PLUS", 0x0A},
      {"KEY0", 0x21},   {"DOT", 0x19},  {"NEGATE", 0x11}, {"ENTER", 0x09},  // ON gives no code
  };
  return keys;
}

std::optional<uint8_t> parseKey(const std::string& text) {
  for (const calculatorKey& key : keyboard())
    if (sameName(text, key.name)) return key.code;
  return parseHexByte(text);
}

std::string describeKey(uint8_t code) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "$%02X", code);
  for (const calculatorKey& key : keyboard())
    if (key.code == code) return std::string(key.name) + " (" + hex + ")";
  return hex;
}

}  // namespace emu

// The block reader, the output buffer and decimal formatting.
#include "io.h"

// The blocks are as large as stdio's buffer is small: without that buffer,
// each block is one read of its own rather than a few more.
void startBlocks(blockReader& reader, FILE* file) {
  if (file != nullptr) setvbuf(file, nullptr, _IONBF, 0);
  reader.file = file;
  reader.next = reader.end = reader.data;
  memset(reader.data, 0, blockSlack);
  reader.atEnd = false;
  reader.failed = false;
}

namespace {

// The slack behind what was read holds terminators only.
void terminate(blockReader& reader, size_t count) {
  reader.next = reader.data;
  reader.end = reader.data + count;
  memset(reader.data + count, 0, blockSlack);
}

// fread comes back short only at the end of the file or on an error.
void endBlocks(blockReader& reader) {
  reader.atEnd = true;
  reader.failed = ferror(reader.file) != 0;
}

}  // namespace

bool refillBlocks(blockReader& reader) {
  if (reader.atEnd) return false;
  size_t count = fread(reader.data, 1, streamBufferSize, reader.file);
  if (count < streamBufferSize) endBlocks(reader);
  terminate(reader, count);
  return count != 0;
}

void shiftBlocks(blockReader& reader) {
  size_t left = static_cast<size_t>(reader.end - reader.next);
  memmove(reader.data, reader.next, left);
  size_t wanted = streamBufferSize - left;
  size_t got = fread(reader.data + left, 1, wanted, reader.file);
  if (got < wanted) endBlocks(reader);
  terminate(reader, left + got);
}

void flushOutput(outputBuffer& out) {
  if (out.used != 0 && fwrite(out.data, 1, out.used, out.out) != out.used) out.failed = true;
  out.used = 0;
}

void put(outputBuffer& out, const char* text, size_t length) {
  if (length > out.size - out.used) {
    flushOutput(out);
    if (length > out.size) {
      if (fwrite(text, 1, length, out.out) != length) out.failed = true;
      return;
    }
  }
  memcpy(out.data + out.used, text, length);
  out.used += length;
}

namespace {

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void twoDigits(uint32_t value, char* out) { memcpy(out, digitPairs + size_t{2} * value, 2); }

// A value below 10000 in four digits, leading zeros included.
void fourDigits(uint32_t value, char* out) {
  twoDigits(value / 100u, out);
  twoDigits(value % 100u, out + 2);
}

// A value below 10000 without leading zeros; returns its length. Type codes
// and keyword numbers are single digits, coordinates mostly two or three.
int shortDecimal(uint32_t value, char* out) {
  if (value < 10u) {
    out[0] = static_cast<char>('0' + value);
    return 1;
  }
  if (value < 100u) {
    twoDigits(value, out);
    return 2;
  }
  if (value < 1000u) {
    out[0] = static_cast<char>('0' + value / 100u);
    twoDigits(value % 100u, out + 1);
    return 3;
  }
  fourDigits(value, out);
  return 4;
}

}  // namespace

// Four digits at a time from a digit-pair table: the digits in front, then
// the groups of four behind them, each found by one division by a constant.
int formatDecimal(int32_t value, char* out) {
  if (static_cast<uint32_t>(value) < 10000u) return shortDecimal(static_cast<uint32_t>(value), out);
  // Unsigned arithmetic: the magnitude of INT32_MIN does not fit an int32_t.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int sign = value < 0 ? 1 : 0;
  out[0] = '-';  // overwritten by the first digit when there is no sign
  char* digits = out + sign;
  if (magnitude < 10000u) return sign + shortDecimal(magnitude, digits);
  if (magnitude < 100000000u) {
    int front = shortDecimal(magnitude / 10000u, digits);
    fourDigits(magnitude % 10000u, digits + front);
    return sign + front + 4;
  }
  uint32_t rest = magnitude % 100000000u;
  int front = shortDecimal(magnitude / 100000000u, digits);
  fourDigits(rest / 10000u, digits + front);
  fourDigits(rest % 10000u, digits + front + 4);
  return sign + front + 8;
}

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

// used + length cannot wrap: length is that of a text in memory.
void put(outputBuffer& out, const char* text, size_t length) {
  if (out.used + length > out.size) {
    flushOutput(out);
    if (length > out.size) {
      if (fwrite(text, 1, length, out.out) != length) out.failed = true;
      return;
    }
  }
  // Most texts are short: a call to memcpy would cost more than they.
  if (length <= longestShortCopy)
    copyShort(out.data + out.used, text, length);
  else
    memcpy(out.data + out.used, text, length);
  out.used += length;
}

namespace {

// The two digits of every value below 100, each pair one element, so that a
// pair is one load at a scaled index.
struct digitPairTable {
  char pair[100][2];
};

constexpr digitPairTable digitPairsOfValues() {
  digitPairTable table = {};
  for (int value = 0; value < 100; ++value) {
    table.pair[value][0] = static_cast<char>('0' + value / 10);
    table.pair[value][1] = static_cast<char>('0' + value % 10);
  }
  return table;
}

constexpr digitPairTable digitPairs = digitPairsOfValues();

}  // namespace

void twoDigits(uint32_t value, char* out) { memcpy(out, digitPairs.pair[value], 2); }

namespace {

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

// A value of the given number of digits, from its last pair of digits to
// its first: one division by a constant per pair, and no loop.
template <int length>
void digitsOfLength(uint32_t value, char* out) {
  if constexpr (length == 1) {
    out[0] = static_cast<char>('0' + value);
  } else if constexpr (length == 2) {
    twoDigits(value, out);
  } else {
    twoDigits(value % 100u, out + length - 2);
    digitsOfLength<length - 2>(value / 100u, out);
  }
}

template <int length>
int decimalOfLength(uint32_t value, char* out) {
  digitsOfLength<length>(value, out);
  return length;
}

// A value from 10000 on; returns its length. Its number of digits is found
// by comparisons, so that each length is written without a loop.
int longDecimal(uint32_t value, char* out) {
  if (value < 1000000u)
    return value < 100000u ? decimalOfLength<5>(value, out) : decimalOfLength<6>(value, out);
  if (value < 100000000u)
    return value < 10000000u ? decimalOfLength<7>(value, out) : decimalOfLength<8>(value, out);
  return value < 1000000000u ? decimalOfLength<9>(value, out) : decimalOfLength<10>(value, out);
}

}  // namespace

// The values below 10000, the most frequent (type codes, keyword numbers,
// coordinates), are tested for first; then those without a sign to place.
int formatDecimal(int32_t value, char* out) {
  if (static_cast<uint32_t>(value) < 10000u) return shortDecimal(static_cast<uint32_t>(value), out);
  if (value >= 0) return longDecimal(static_cast<uint32_t>(value), out);
  // Unsigned arithmetic: the magnitude of INT32_MIN does not fit an int32_t.
  uint32_t magnitude = 0u - static_cast<uint32_t>(value);
  out[0] = '-';
  return 1 +
         (magnitude < 10000u ? shortDecimal(magnitude, out + 1) : longDecimal(magnitude, out + 1));
}

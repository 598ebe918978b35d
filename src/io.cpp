// The block reader and the output buffer.
#include "io.h"

#include <charconv>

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
  memcpy(out.data + out.used, text, length);
  out.used += length;
}

void putDecimal(outputBuffer& out, int32_t value) {
  char* at = room(out, decimalRoom);
  written(out, static_cast<size_t>(std::to_chars(at, at + decimalRoom, value).ptr - at));
}

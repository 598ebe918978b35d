// The buffers under the stages' files: a block reader that hands out a file
// in large blocks, and an output buffer that gathers text and hands it to its
// stream in blocks. A stdio call per line or per record would cost more than
// the few characters it moves.
#ifndef ZORVEL_IO_H
#define ZORVEL_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The size of the blocks in which the stages read and write their files.
constexpr size_t streamBufferSize = size_t{1} << 17;

// A file read from start to end in large blocks. It ends at the end of the
// file or at a read error; failed tells the two apart, so that a stage can
// report a file it could not read to the end. Terminators always stand at
// end, blockSlack of them behind what was read, so that a scan that stops at
// a terminator needs no test of the end besides.
constexpr size_t blockSlack = 64;

struct blockReader {
  FILE* file;
  const char* next;  // the next character to read
  const char* end;   // behind the last character read from the file
  bool atEnd;        // the file has given all it has
  bool failed;       // and it ended at a read error
  char data[streamBufferSize + blockSlack];
};

void startBlocks(blockReader& reader, FILE* file);
// Moves what is left to the front of the block and reads behind it.
void shiftBlocks(blockReader& reader);
// Makes at least count characters (count at most a block), or all that are
// left of the file, readable from next on. Called once per line or record,
// so the test that the block holds enough is inline.
inline void fillBlocks(blockReader& reader, size_t count) {
  if (static_cast<size_t>(reader.end - reader.next) < count && !reader.atEnd) shiftBlocks(reader);
}
// Reads the next block; false when nothing is left.
bool refillBlocks(blockReader& reader);

// Text gathered in a block and handed to the stream when the block is full
// and on flushOutput. failed is set by the first block the stream does not
// take whole, so that a stage stops there rather than producing text for a
// file that no longer grows; the stream's error state still tells whether
// any of it failed to be written.
struct outputBuffer {
  FILE* out;
  char* data;
  size_t size;
  size_t used;
  bool failed = false;
};

void flushOutput(outputBuffer& out);

// Room for length more characters (at most a block); written takes them.
// Every writer makes its own room with this one compare, so that no text is
// spelled twice and no reservation can fall short.
inline char* room(outputBuffer& out, size_t length) {
  if (out.used > out.size - length) flushOutput(out);
  return out.data + out.used;
}

inline void written(outputBuffer& out, size_t length) { out.used += length; }

// Any text; one longer than the block goes to the stream directly.
void put(outputBuffer& out, const char* text, size_t length);
inline void put(outputBuffer& out, const char* text) { put(out, text, strlen(text)); }

// A string literal, whose length is known where it is written.
template <size_t size>
void literal(outputBuffer& out, const char (&text)[size]) {
  memcpy(room(out, size - 1), text, size - 1);
  written(out, size - 1);
}

// The longest decimal: "-2147483648".
constexpr size_t decimalRoom = 11;

// A value in signed decimal, as printf's %d writes it.
void putDecimal(outputBuffer& out, int32_t value);

#endif

// The buffers under the stages' files: a block reader that hands out a file
// in large blocks, an output buffer that gathers text and hands it to its
// stream in blocks, and the decimal formatting they share. A stdio call per
// line or per record would cost more than the few characters it moves.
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
// a terminator needs no test of the end besides, and a reader may take a
// word of up to blockSlack characters from any place before end.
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
// Tested as used against size - length: with the block's size known where
// it is inlined, that is a comparison with a constant.
inline char* room(outputBuffer& out, size_t length) {
  if (out.used > out.size - length) flushOutput(out);
  return out.data + out.used;
}

inline void written(outputBuffer& out, size_t length) { out.used += length; }

// Makes room for length more characters (at most a block), which a writer
// then fills with literal, putDecimal and its line breaks, none of which
// tests for room again: one test for all the fixed text of an emitter.
inline void reserve(outputBuffer& out, size_t length) { room(out, length); }

// Any text; one longer than the block goes to the stream directly. It makes
// its own room, and keeps none of a reservation made before it.
void put(outputBuffer& out, const char* text, size_t length);
inline void put(outputBuffer& out, const char* text) { put(out, text, strlen(text)); }

// A string literal, whose length is known where it is written, into room
// reserved for it.
template <size_t size>
void literal(outputBuffer& out, const char (&text)[size]) {
  memcpy(out.data + out.used, text, size - 1);
  written(out, size - 1);
}

// The room a literal takes.
template <size_t size>
constexpr size_t roomFor(const char (&)[size]) {
  return size - 1;
}

// Copies length characters, from size to twice size, as a move of size
// characters from each end, the two overlapping in the middle.
template <size_t size>
void copyFromBothEnds(char* to, const char* from, size_t length) {
  char head[size], tail[size];
  memcpy(head, from, size);
  memcpy(tail, from + length - size, size);
  memcpy(to, head, size);
  memcpy(to + length - size, tail, size);
}

// The longest text copyShort copies.
constexpr size_t longestShortCopy = 32;

// Copies a text of at most 32 characters, reading nothing outside
// from[0, length): a token or a record value is too short for a call to
// memcpy to pay.
// The shortest texts, the most frequent, are tested for first.
inline void copyShort(char* to, const char* from, size_t length) {
  if (length < 4) {
    if (length == 0) return;
    to[0] = from[0];
    to[length / 2] = from[length / 2];
    to[length - 1] = from[length - 1];
  } else if (length < 8) {
    copyFromBothEnds<4>(to, from, length);
  } else if (length < 16) {
    copyFromBothEnds<8>(to, from, length);
  } else {
    copyFromBothEnds<16>(to, from, length);
  }
}

// Writes value in signed decimal, as printf's %d does, into out (at least 11
// characters) and returns the number of characters written; no terminator.
int formatDecimal(int32_t value, char* out);

// The two digits of a value below 100, leading zero included.
void twoDigits(uint32_t value, char* out);

// The longest decimal: "-2147483648".
constexpr size_t decimalRoom = 11;

// A decimal into room reserved for it.
inline void putDecimal(outputBuffer& out, int32_t value) {
  written(out, static_cast<size_t>(formatDecimal(value, out.data + out.used)));
}

#endif

// The checked allocator behind getmem and allocateString: nodes, texts and
// the constant pool's entries are carved from chunks taken from the heap, so
// that a block costs its own size and no call into the heap. A small block
// given back is handed out again for the next request of its size; the
// chunks go with the process, or all at once in releaseAllMemory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "records.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEL_BLOCKS_FROM_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEL_BLOCKS_FROM_MALLOC 1
#endif
#endif

constexpr size_t blockAlignment = alignof(std::max_align_t);

// Every chunk is in a list, so that releaseAllMemory can give all of them
// back.
struct chunkHeader {
  chunkHeader* previous;
  chunkHeader* next;
};
constexpr size_t chunkHeaderSize =
    (sizeof(chunkHeader) + blockAlignment - 1) / blockAlignment * blockAlignment;

// The chunks and large blocks taken so far, the newest first.
chunkHeader* chunks = nullptr;

// Takes bytes behind a header that links them into chunks; null when the
// heap has no more.
char* linkedBlock(size_t bytes) {
  auto* chunk = static_cast<chunkHeader*>(malloc(chunkHeaderSize + bytes));
  if (chunk == nullptr) return nullptr;
  chunk->previous = nullptr;
  chunk->next = chunks;
  if (chunks != nullptr) chunks->previous = chunk;
  chunks = chunk;
  return reinterpret_cast<char*>(chunk) + chunkHeaderSize;
}

void freeChunks() {
  while (chunks != nullptr) {
    chunkHeader* next = chunks->next;
    free(chunks);
    chunks = next;
  }
}

char* checked(char* block) {
  if (block == nullptr) fatal("Could not allocate memory");
  return block;
}

#ifdef ZORVEL_BLOCKS_FROM_MALLOC

// Under AddressSanitizer every block is a heap block of its own, so that an
// overrun past its end is reported.
void release(void* block, size_t) {
  auto* chunk = reinterpret_cast<chunkHeader*>(static_cast<char*>(block) - chunkHeaderSize);
  if (chunk->previous != nullptr) chunk->previous->next = chunk->next;
  if (chunk->next != nullptr) chunk->next->previous = chunk->previous;
  if (chunks == chunk) chunks = chunk->next;
  free(chunk);
}

char* allocate(size_t bytes) { return checked(linkedBlock(bytes)); }

char* allocateText(size_t bytes) { return checked(linkedBlock(bytes)); }

void resetBlocks() { freeChunks(); }

#else

// Objects and texts come from chunks of their own, so that no text leaves
// the next node a gap to pad. The first chunk of each is small, so that a
// small program needs little memory; each new one is twice the last, up to
// 2 MiB.
constexpr size_t firstChunkSize = size_t{16} << 10;
constexpr size_t largestChunkSize = size_t{2} << 20;

// The chunks blocks of one kind are carved from: the size of the chunk to
// take next, and the unused part of the current one. Chunks are taken at the
// largest fundamental alignment and their sizes are multiples of it, so
// limit is aligned for every block.
struct region {
  size_t nextChunkSize;
  char* freeSpace;
  char* limit;
};
region objects = {firstChunkSize, nullptr, nullptr};
region texts = {firstChunkSize, nullptr, nullptr};

void newChunk(region& from) {
  size_t bytes = from.nextChunkSize;
  char* chunk = checked(linkedBlock(bytes - chunkHeaderSize));
  from.freeSpace = chunk;
  from.limit = chunk + (bytes - chunkHeaderSize);
  if (bytes < largestChunkSize) from.nextChunkSize *= 2;
}

// A block that does not fit the current chunk: a request larger than a
// quarter of the largest chunk gets a block of its own, any other one a new
// chunk.
char* carveFromNewChunk(region& from, size_t bytes) {
  if (bytes > largestChunkSize / 4) return checked(linkedBlock(bytes));
  newChunk(from);
  char* block = from.freeSpace;
  from.freeSpace = block + bytes;
  return block;
}

// Objects take whole grains, so that their free space stays aligned for
// every block that needs no more than a grain's alignment: a node needs no
// padding. Texts need no alignment at all.
constexpr size_t objectGrain = 8;

// A bump of the free space past the block; alignments are powers of two, so
// a mask, not a division, finds the padding. The aligned place is never past
// limit, which is aligned itself.
char* carve(region& from, size_t bytes, size_t alignment) {
  char* block = from.freeSpace;
  if (alignment > objectGrain) block += (0 - reinterpret_cast<uintptr_t>(block)) & (alignment - 1);
  if (bytes > static_cast<size_t>(from.limit - block)) return carveFromNewChunk(from, bytes);
  from.freeSpace = block + bytes;
  return block;
}

// An object's size is a multiple of its alignment, so the lowest set bit of
// a block's size bounds the alignment it can need, up to the largest
// fundamental one.
size_t alignmentFor(size_t bytes) {
  size_t lowestBit = bytes & (0 - bytes);
  return lowestBit < blockAlignment ? lowestBit : blockAlignment;
}

// Released blocks of each size up to the largest kept, each list threaded
// through its blocks: the generator releases every node once its lines are
// written and takes a constant pool entry of the same size at once, which
// so costs no new memory.
constexpr size_t largestKeptBlock = 64;
struct releasedBlock {
  releasedBlock* next;
};
releasedBlock* released[largestKeptBlock + 1] = {};

char* allocate(size_t bytes) {
  if (bytes <= largestKeptBlock && released[bytes] != nullptr) {
    releasedBlock* block = released[bytes];
    released[bytes] = block->next;
    return reinterpret_cast<char*>(block);
  }
  size_t grains = (bytes + objectGrain - 1) & (0 - objectGrain);
  return carve(objects, grains, alignmentFor(bytes));
}

// Texts need no alignment: they follow one another without padding.
char* allocateText(size_t bytes) { return carve(texts, bytes, 1); }

// A block that can hold the link of its list, at the alignment of one, is
// kept for the next request of its size; any other goes back with its chunk.
void release(void* block, size_t bytes) {
  if (bytes > largestKeptBlock || bytes < sizeof(releasedBlock) ||
      bytes % alignof(releasedBlock) != 0)
    return;
  auto* kept = static_cast<releasedBlock*>(block);
  kept->next = released[bytes];
  released[bytes] = kept;
}

void resetBlocks() {
  freeChunks();
  for (releasedBlock*& list : released) list = nullptr;
  objects = {firstChunkSize, nullptr, nullptr};
  texts = {firstChunkSize, nullptr, nullptr};
}

#endif

}  // namespace

// A size of zero or less gets the smallest block.
char* getmem(int size) { return allocate(size > 0 ? static_cast<size_t>(size) : 1); }

void releaseMem(void* block, int size) {
  if (block != nullptr) release(block, size > 0 ? static_cast<size_t>(size) : 1);
}

char* allocateString(const char* s) {
  if (s == nullptr) return nullptr;
  return allocateString(s, strlen(s));
}

// No text this long can be had; the test keeps the sum in range.
char* allocateString(const char* s, size_t length) {
  if (length >= SIZE_MAX / 2) fatal("Could not allocate memory");
  char* copy = allocateText(length + 1);
  memcpy(copy, s, length);
  copy[length] = '\0';
  return copy;
}

void releaseAllMemory() { resetBlocks(); }

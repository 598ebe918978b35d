// Preloaded into zorvel-check by its limits test: once the program has
// begun to print (its first fwrite to standard output, the first quoted
// source line), every malloc fails, so that memory runs out while the
// report is printed and at no other time.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>

extern "C" {

void* __libc_malloc(size_t size);  // NOLINT(bugprone-reserved-identifier): glibc's own

namespace {
bool printing = false;
}

void* malloc(size_t size) { return printing ? nullptr : __libc_malloc(size); }

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  using writer = size_t (*)(const void*, size_t, size_t, FILE*);
  static writer real = reinterpret_cast<writer>(dlsym(RTLD_NEXT, "fwrite"));
  if (stream == stdout) printing = true;
  return real(data, size, count, stream);
}
}

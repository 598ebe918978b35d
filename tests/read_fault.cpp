// Loaded into the zorvel binary with LD_PRELOAD by the tests of read errors:
// makes one read of a chosen file fail. It counts the fread calls on the
// stream whose file name ends in "/" ZORVEL_FAIL_READ_OF and, just before
// the one numbered ZORVEL_FAIL_READ_AT, puts a directory under the stream's
// descriptor: the system's read then fails, and fread comes back short with
// the stream's error state set, as it does for EIO from a failing disk.
// It also makes the fclose of a stream whose file name begins with
// ZORVEL_FAIL_CLOSE_OF (complr.out's temporary file included) fail, as a close that reports a late
// write error on a network file system does: the descriptor is closed under the stream first.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using freadFunction = size_t (*)(void*, size_t, size_t, FILE*);

// The reads of the chosen file so far.
long readsOfChosenFile = 0;

bool isChosen(FILE* stream) {
  const char* name = getenv("ZORVEL_FAIL_READ_OF");
  if (name == nullptr || stream == nullptr) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  char path[4096];
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  size_t nameLength = strlen(name);
  size_t pathLength = static_cast<size_t>(length);
  return pathLength > nameLength && path[pathLength - nameLength - 1] == '/' &&
         strcmp(path + pathLength - nameLength, name) == 0;
}

bool closesChosen(FILE* stream) {
  const char* name = getenv("ZORVEL_FAIL_CLOSE_OF");
  if (name == nullptr || *name == '\0' || stream == nullptr) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  char path[4096];
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  const char* slash = strrchr(path, '/');
  return slash != nullptr && strncmp(slash + 1, name, strlen(name)) == 0;
}

void failNextRead(FILE* stream) {
  int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  dup2(directory, fileno(stream));
  close(directory);
}

}  // namespace

extern "C" size_t fread(void* data, size_t size, size_t count, FILE* stream) {
  static auto next = reinterpret_cast<freadFunction>(dlsym(RTLD_NEXT, "fread"));
  if (isChosen(stream)) {
    const char* at = getenv("ZORVEL_FAIL_READ_AT");
    if (at != nullptr && ++readsOfChosenFile == atol(at)) failNextRead(stream);
  }
  return next(data, size, count, stream);
}

extern "C" int fclose(FILE* stream) {
  using fcloseFunction = int (*)(FILE*);
  static auto next = reinterpret_cast<fcloseFunction>(dlsym(RTLD_NEXT, "fclose"));
  if (closesChosen(stream)) close(fileno(stream));
  return next(stream);
}

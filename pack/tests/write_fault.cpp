// Loaded into zorvel-pack with LD_PRELOAD by the tests of its output: makes
// one kind of call on the file being written fail, or pause. With
// ZORVEL_FAIL_CALL set to write, fsync or rename, that call fails with EIO
// when its file's name (the descriptor's, or rename's new name) ends in
// ZORVEL_FAIL_NAME; with ZORVEL_PAUSE_FSYNC set to a file name, each fsync
// first writes the process id there and sleeps a second, so that a test
// can signal the program while its temporary file exists. With
// ZORVEL_SWAP_KIND set to fifo or device, the first rename onto a name that
// ends in ZORVEL_FAIL_NAME finds that name taken, just before, by a FIFO or
// a private null device node, as another process could have made it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool endsWithChosenName(const char* path) {
  const char* name = getenv("ZORVEL_FAIL_NAME");
  if (name == nullptr || path == nullptr) return false;
  const size_t nameLength = strlen(name);
  const size_t pathLength = strlen(path);
  return pathLength >= nameLength && strcmp(path + pathLength - nameLength, name) == 0;
}

// Whether the call named is the one to fail, for the file behind descriptor.
bool failsOn(const char* call, int descriptor) {
  const char* chosen = getenv("ZORVEL_FAIL_CALL");
  if (chosen == nullptr || strcmp(chosen, call) != 0) return false;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char path[4096];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  // A temporary's name goes on after the file's own: ".OUT.85s.XXXXXX".
  char* stem = strrchr(path, '.');
  if (stem != nullptr && strlen(stem) == 7) *stem = '\0';
  return endsWithChosenName(path);
}

void pauseInFsync() {
  const char* marker = getenv("ZORVEL_PAUSE_FSYNC");
  if (marker == nullptr) return;
  FILE* file = fopen(marker, "w");
  if (file == nullptr) return;
  fprintf(file, "%d\n", static_cast<int>(getpid()));
  fclose(file);
  timespec second{1, 0};
  while (nanosleep(&second, &second) != 0 && errno == EINTR) {
  }
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Whether a rename onto to is the one to fail; first takes the name when a
// swap is asked for.
bool renameFails(const char* to) {
  static bool swapped = false;
  const char* kind = getenv("ZORVEL_SWAP_KIND");
  if (kind != nullptr && !swapped && endsWithChosenName(to)) {
    swapped = true;
    unlink(to);
    if (strcmp(kind, "fifo") == 0)
      mkfifo(to, 0666);
    else
      mknod(to, S_IFCHR | 0666, makedev(1, 3));
  }
  const char* chosen = getenv("ZORVEL_FAIL_CALL");
  return chosen != nullptr && strcmp(chosen, "rename") == 0 && endsWithChosenName(to);
}

}  // namespace

extern "C" ssize_t write(int descriptor, const void* data, size_t length) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (failsOn("write", descriptor)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor, data, length);
}

extern "C" int fsync(int descriptor) {
  static auto real = next<int (*)(int)>("fsync");
  pauseInFsync();
  if (failsOn("fsync", descriptor)) {
    errno = EIO;
    return -1;
  }
  return real(descriptor);
}

extern "C" int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  if (renameFails(to)) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

extern "C" int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                         unsigned int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (renameFails(to)) {
    errno = EIO;
    return -1;
  }
  return real(fromDirectory, from, toDirectory, to, flags);
}

// The driver: prints the banner, runs the lexer, the parser and the generator
// one after another, prints the final error count and turns it into the
// process status. It also holds the diagnostics, the stages' banners, and
// the lock by which runs in one directory take turns with their output files.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "observer.h"
#include "records.h"

int ErrorCount = 0;
const float ZorvelVersion = 0.97f;
const char* const copyrightText = "Copyright (C) 2026 The Zorvel authors";
programNode* program = nullptr;
programNode* programHead = nullptr;
const stageObserver* observer = nullptr;
stageFileSettings stageFiles = {"token.out", true};

namespace {

// "token.out", open while this process holds the lock on the output files of
// its directory; -1 while it holds none.
int outputFilesLock = -1;

// The device and inode of the token file the lexer wrote; tokenFileNoted
// while there is one. While the lock is held, the lock's descriptor keeps the
// inode from going to another file.
struct stat writtenTokenFile;
bool tokenFileNoted = false;

// Whether name, not following a link, is the file open as descriptor.
bool namesFile(int descriptor, const char* name) {
  struct stat held, named;
  return fstat(descriptor, &held) == 0 && lstat(name, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Closing the last descriptor of the file lets go of the lock.
void unlockOutputFiles() {
  if (outputFilesLock >= 0) close(outputFilesLock);
  outputFilesLock = -1;
}

void printBanner() {
  printf("\nZorvel Version %.2f", static_cast<double>(ZorvelVersion));
  printf("\n%s\n\n", copyrightText);
}

}  // namespace

// The count stops at its largest value: a wrapped count could read as none.
void error(const char* errorstr) {
  if (!observeError(errorstr)) printf("Error: %s\n", errorstr);
  if (ErrorCount < INT_MAX) ++ErrorCount;
}

void banner(const char* text, const char* name) {
  if (observer == nullptr) printf("%s%s\n", text, name);
}

// The name is looked at before it is opened, so that a device is not even
// opened; the descriptor is tested as well, since the name may change in
// between.
int openRegularFile(const char* name, int flags) {
  struct stat info;
  if (lstat(name, &info) == 0 && !S_ISREG(info.st_mode)) return -1;
  int descriptor = open(name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (descriptor >= 0 && (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// The ordinary reasons (no such file, no permission) the error line says
// well enough; a lack of memory or descriptors it would hide.
void explainOpenFailure(const char* name) {
  int reason = errno;
  if (observer == nullptr && (reason == ENOMEM || reason == EMFILE || reason == ENFILE))
    fprintf(stderr, "zorvel: %s: %s\n", name, strerror(reason));
  errno = reason;
}

// Standard output may be a pipe or a file: the line is flushed by hand, since
// the process ends at once and pending file output must not be written.
void fatal(const char* errorstr) {
  discardOutput();
  error(errorstr);
  fflush(stdout);
  _Exit(EXIT_FAILURE);
}

// A lock already held is let go first: locking the same file through a
// second descriptor would wait for this process itself. A run that writes no
// file of this directory neither creates nor locks one. token.out is created if need be but never
// emptied, since the run that holds the lock may be reading it. When token.out was removed or
// replaced while this run waited, the lock it got is on a file no other run opens any more: it
// takes the lock of the file the name now gives instead.
void lockOutputFiles() {
  unlockOutputFiles();
  if (!stageFiles.takeLock) return;
  for (;;) {
    int descriptor = openRegularFile("token.out", O_WRONLY | O_CREAT);
    if (descriptor < 0) return;
    int locked = flock(descriptor, LOCK_EX);
    while (locked != 0 && errno == EINTR) locked = flock(descriptor, LOCK_EX);
    if (locked == 0 && namesFile(descriptor, "token.out")) {
      outputFilesLock = descriptor;
      return;
    }
    close(descriptor);
    if (locked != 0) return;
  }
}

int lockedTokenFile() {
  return outputFilesLock >= 0 ? fcntl(outputFilesLock, F_DUPFD_CLOEXEC, 0) : -1;
}

void rememberTokenFile(int descriptor) {
  tokenFileNoted = descriptor >= 0 && fstat(descriptor, &writtenTokenFile) == 0;
}

bool isWrittenTokenFile(int descriptor) {
  struct stat opened;
  bool same = !tokenFileNoted ||
              (fstat(descriptor, &opened) == 0 && opened.st_dev == writtenTokenFile.st_dev &&
               opened.st_ino == writtenTokenFile.st_ino);
  tokenFileNoted = false;
  return same;
}

void resetDriver() {
  rememberTokenFile(-1);
  unlockOutputFiles();
  ErrorCount = 0;
  program = nullptr;
  programHead = nullptr;
  releaseAllMemory();
}

void resetStages() {
  resetLexer();
  resetParser();
  resetGenerator();
  resetDriver();
}

// A console that cannot take the run's text fails the run, as a file would:
// the text is flushed and standard output closed, and a failure of either
// is told on standard error.
int closeConsole(int status) {
  bool failed = fflush(stdout) != 0;
  int reason = errno;
  failed = ferror(stdout) != 0 || failed;
  if (fclose(stdout) != 0) {
    reason = errno;
    failed = true;
  }
  if (!failed) return status;
  fprintf(stderr, "zorvel: write error: %s\n", strerror(reason));
  return 1;
}

// A standard descriptor the caller closed is opened on /dev/null for
// reading: no file this run opens then takes its number (and the console's
// text with it), and a write to a closed console fails as it should.
namespace {
void fillStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor)
    if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF &&
        open("/dev/null", O_RDONLY | O_NOCTTY) < 0)
      return;
}
}  // namespace

// Under a file-size limit, a write past it fails with EFBIG, which the
// stages report as a write error, rather than ending the process without a
// word or a chance to remove the temporary output.
int zorvelMain(int argc, char** argv) {
  fillStandardDescriptors();
  signal(SIGXFSZ, SIG_IGN);
  resetDriver();
  printBanner();
  if (argc != 2) {
    printf("USAGE: Zorvel <filename>\n");
    return 1;
  }
  printf("Source file - %s\n", argv[1]);
  if (!LexicalAnalyzer(argv[1])) return 1;
  programHead = ZorvelLangParser(program);
  if (programHead == nullptr) return 1;
  if (!CompileZorvelLang(programHead, "complr.out")) return 1;
  printf("\nCompleted with %i errors\n", ErrorCount);
  return ErrorCount != 0 ? 1 : 0;
}

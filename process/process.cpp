// Starts child programs with posix_spawnp, feeds their standard input and
// collects their standard output and error through pipes in one poll loop,
// and makes and removes the scratch directories. Keeps the process groups
// of the children running and the scratch directories that exist, for the
// signal handler that cleans up when the process is told to end.
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <new>
#include <sstream>

extern char** environ;

namespace proc {
namespace {
enum slotState : int { slotFree, slotFilling, slotReady };
}  // namespace

// A scratch directory that exists now, where the signal handler finds it.
struct directorySlot {
  std::atomic<int> state{slotFree};
  char path[PATH_MAX];
  directorySlot* next = nullptr;
};

namespace {

// Directories nested deeper than this in a scratch directory are left.
constexpr int maxTreeDepth = 16;

// The process group of a child running now; 0 in a free slot.
struct groupSlot {
  std::atomic<pid_t> group{0};
  groupSlot* next = nullptr;
};

// The slots, in lists that only grow, however many children and directories
// there are at once: a thread takes a free slot or adds one, and the signal
// handler walks the lists without a lock. No slot is ever freed, so that the
// handler never reads one that is gone.
std::atomic<groupSlot*> runningGroups{nullptr};
std::atomic<directorySlot*> scratchDirectories{nullptr};

template <typename Slot>
void addSlot(std::atomic<Slot*>& list, Slot* slot) {
  slot->next = list.load();
  while (!list.compare_exchange_weak(slot->next, slot)) {
  }
}

// The slot that now holds the group; null only when no memory is left.
groupSlot* trackGroup(pid_t group) {
  for (groupSlot* slot = runningGroups.load(); slot != nullptr; slot = slot->next) {
    pid_t none = 0;
    if (slot->group.compare_exchange_strong(none, group)) return slot;
  }
  auto* slot = new (std::nothrow) groupSlot;
  if (slot == nullptr) return nullptr;
  slot->group.store(group);
  addSlot(runningGroups, slot);
  return slot;
}

directorySlot* trackDirectory(const std::string& path) {
  if (path.size() >= sizeof directorySlot::path) return nullptr;
  directorySlot* slot = scratchDirectories.load();
  for (; slot != nullptr; slot = slot->next) {
    int free = slotFree;
    if (slot->state.compare_exchange_strong(free, slotFilling)) break;
  }
  const bool added = slot == nullptr;
  if (added) {
    slot = new (std::nothrow) directorySlot;
    if (slot == nullptr) return nullptr;
    slot->state.store(slotFilling);
  }
  std::memcpy(slot->path, path.c_str(), path.size() + 1);
  slot->state.store(slotReady);
  if (added) addSlot(scratchDirectories, slot);
  return slot;
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes all a directory holds, with calls that a signal handler may make.
// Entries removed while the directory is read can make the reading skip
// others: it is read again from the start until a pass removes nothing.
void removeInside(int directory, int depth) {
  alignas(dirent64) char buffer[2048];
  for (bool removed = true; removed;) {
    removed = false;
    if (lseek(directory, 0, SEEK_SET) < 0) return;
    ssize_t got;
    while ((got = getdents64(directory, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        unsigned short length = 0;
        std::memcpy(&length, buffer + at + offsetof(dirent64, d_reclen), sizeof length);
        const char* name = buffer + at + offsetof(dirent64, d_name);
        at += length;
        if (length == 0) return;
        if (isDotOrDotDot(name)) continue;
        if (unlinkat(directory, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (errno != EISDIR || depth >= maxTreeDepth) continue;
        const int inner = openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        removeInside(inner, depth + 1);
        close(inner);
        if (unlinkat(directory, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
  }
}

void removeTree(const char* path) {
  const int directory = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return;
  removeInside(directory, 0);
  close(directory);
  rmdir(path);
}

constexpr int terminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : terminationSignals) sigaddset(&set, number);
  return set;
}

// Blocks the termination signals in this thread, so that a child or a
// directory is tracked, or reaped and forgotten, before the handler can
// look.
struct terminationBlocked {
  sigset_t previous;
  terminationBlocked() {
    const sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, &previous);
  }
  ~terminationBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
  terminationBlocked(const terminationBlocked&) = delete;
  terminationBlocked& operator=(const terminationBlocked&) = delete;
};

// Kills what runs, removes what was made, and dies of the signal: it is
// raised again with its default action and taken when the handler returns.
void endOnSignal(int number) {
  for (groupSlot* slot = runningGroups.load(); slot != nullptr; slot = slot->next) {
    const pid_t id = slot->group.load();
    if (id > 0) kill(-id, SIGKILL);
  }
  for (directorySlot* slot = scratchDirectories.load(); slot != nullptr; slot = slot->next)
    if (slot->state.load() == slotReady) removeTree(slot->path);
  signal(number, SIG_DFL);
  raise(number);
}

}  // namespace

void cleanUpOnTermination() {
  for (int number : terminationSignals) {
    struct sigaction previous {};
    if (sigaction(number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    // One handler at a time: a second signal waits until the first has ended
    // the process.
    action.sa_mask = terminationSet();
    sigaction(number, &action, nullptr);
  }
}

scratchDir::scratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zorvel-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const terminationBlocked blocked;
  if (mkdtemp(buffer.data()) == nullptr) return;
  path_ = buffer.data();
  slot_ = trackDirectory(path_);
}

// Removed before the slot is given up: a signal in between removes it again,
// which finds nothing left.
scratchDir::~scratchDir() {
  if (path_.empty()) return;
  removeTree(path_.c_str());
  if (slot_ != nullptr) slot_->state.store(slotFree);
}

bool readFile(const std::string& path, std::string& contents) {
  // Only a regular file has an end that opening it does not wait for.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  contents = text.str();
  return true;
}

bool writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return static_cast<bool>(out.flush());
}

bool closedStandardOutput(const char* program) {
  errno = 0;
  std::cout.flush();
  const bool streamed = static_cast<bool>(std::cout);
  const bool flushed = std::fflush(stdout) == 0;
  // The first failure's reason: a stream that failed earlier has kept none.
  const int flushError = errno;
  const bool closed = close(STDOUT_FILENO) == 0 || errno == EBADF;
  if (streamed && flushed && closed) return true;
  const int error = flushError != 0 ? flushError : errno;
  std::cerr << program << ": write error on standard output"
            << (error != 0 && error != EBADF ? std::string(": ") + std::strerror(error) : "")
            << "\n";
  return false;
}

bool writeAll(int descriptor, const char* data, size_t length) {
  while (length != 0) {
    const ssize_t put = write(descriptor, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    data += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

namespace {

// A pipe whose ends close themselves; both are close-on-exec, so that only
// the descriptors the child is given with dup2 reach it.
struct pipeEnds {
  int read = -1, write = -1;
  bool open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  static void closeEnd(int& end) {
    if (end >= 0) close(end);
    end = -1;
  }
  ~pipeEnds() {
    closeEnd(read);
    closeEnd(write);
  }
};

// The spawn's file actions and attributes, released however the spawn ends,
// and the first of the calls that set them up that failed.
struct spawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actionsMade = false, attributesMade = false;
  std::string failure;  // "posix_spawn_file_actions_adddup2: Bad file descriptor"
  spawnSetup() {
    actionsMade = check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    attributesMade = check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");
  }
  ~spawnSetup() {
    if (actionsMade) posix_spawn_file_actions_destroy(&actions);
    if (attributesMade) posix_spawnattr_destroy(&attributes);
  }
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;
  // Whether the call succeeded; the first that did not is named.
  bool check(int error, const char* call) {
    if (error != 0 && failure.empty()) failure = std::string(call) + ": " + std::strerror(error);
    return error == 0;
  }
};

// Writes what fits of the input without blocking. SIGPIPE stays blocked
// around the write, so that a child that exits without reading its input
// ends the feeding with EPIPE instead of ending this process; a SIGPIPE
// the write raised is taken off again.
bool feed(int descriptor, const std::string& input, size_t& written) {
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t wrote = write(descriptor, input.data() + written, input.size() - written);
  const int error = errno;
  if (wrote < 0 && error == EPIPE) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (wrote > 0) written += static_cast<size_t>(wrote);
  return wrote >= 0 ? written < input.size() : error == EAGAIN || error == EINTR;
}

// Appends what one read gives; false at the end of the stream.
bool drain(int descriptor, std::string& into) {
  char chunk[4096];
  const ssize_t got = read(descriptor, chunk, sizeof chunk);
  if (got > 0) into.append(chunk, static_cast<size_t>(got));
  return got > 0 || (got < 0 && errno == EINTR);
}

using clock = std::chrono::steady_clock;

// Milliseconds left before the deadline, at least 0.
int millisecondsLeft(clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Runs the loop until both output streams end or the time limit passes;
// returns false when it passed.
bool exchange(const processRequest& request, clock::time_point deadline, pipeEnds& input,
              pipeEnds& output, pipeEnds& errors, processResult& result) {
  size_t written = 0;
  if (input.write >= 0) fcntl(input.write, F_SETFL, O_NONBLOCK);
  if (input.write >= 0 && request.input->empty()) pipeEnds::closeEnd(input.write);
  while (output.read >= 0 || errors.read >= 0) {
    pollfd watched[3];
    nfds_t count = 0;
    for (int descriptor : {output.read, errors.read})
      if (descriptor >= 0) watched[count++] = {descriptor, POLLIN, 0};
    if (input.write >= 0) watched[count++] = {input.write, POLLOUT, 0};
    int wait = -1;
    if (request.timeLimitSeconds != 0) {
      wait = millisecondsLeft(deadline);
      if (wait == 0) return false;
    }
    if (poll(watched, count, wait) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      const int descriptor = watched[i].fd;
      if (descriptor == input.write) {
        if (!feed(descriptor, *request.input, written)) pipeEnds::closeEnd(input.write);
      } else if (descriptor == output.read) {
        if (!drain(descriptor, result.out)) pipeEnds::closeEnd(output.read);
      } else if (!drain(descriptor, result.err)) {
        pipeEnds::closeEnd(errors.read);
      }
    }
  }
  return true;
}

// A descriptor that becomes readable when the child ends; -1 where the
// kernel has none.
int endSignal(pid_t child) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
  (void)child;
  return -1;
#endif
}

// Waits until the child has ended, and leaves it unreaped, so that its
// process group's number stays taken; false when the time limit passed first.
// A child may close its output streams and go on running. The wait is a
// poll on the child's descriptor where there is one: a sleep between looks
// would cost each tool its length on a machine of one core.
bool awaitEnd(pid_t child, const processRequest& request, clock::time_point deadline) {
  const bool limited = request.timeLimitSeconds != 0;
  if (limited) {
    const int ended = endSignal(child);
    if (ended >= 0) {
      pollfd watched{ended, POLLIN, 0};
      int ready = 0;
      while (true) {
        const int left = millisecondsLeft(deadline);
        ready = poll(&watched, 1, left);
        if (ready > 0 || left == 0 || (ready < 0 && errno != EINTR)) break;
      }
      close(ended);
      if (ready >= 0) return ready > 0;
    }
  }
  while (true) {
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (limited ? WNOHANG : 0);
    if (waitid(P_PID, static_cast<id_t>(child), &info, options) != 0) {
      if (errno == EINTR) continue;
      return true;
    }
    if (info.si_pid != 0) return true;
    const int left = millisecondsLeft(deadline);
    if (left == 0) return false;
    const timespec pause{0, std::min(left, 10) * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// What posix_spawnp would run for argv[0], found here when prlimit runs it,
// so that a program that cannot run is told as before; an errno when none.
// A relative name is relative to the work directory, where the child starts.
int runnable(const std::string& candidate, const std::string& workDir) {
  const std::string seen =
      candidate[0] == '/' || workDir.empty() ? candidate : workDir + "/" + candidate;
  struct stat info {};
  if (stat(seen.c_str(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EACCES;
  return access(seen.c_str(), X_OK) == 0 ? 0 : errno;
}

int findProgram(const std::string& name, const std::string& workDir, std::string& found) {
  if (name.empty()) return ENOENT;
  if (name.find('/') != std::string::npos) {
    found = name;
    return runnable(name, workDir);
  }
  const char* path = std::getenv("PATH");
  const std::string directories = path ? path : "/bin:/usr/bin";
  int error = ENOENT;
  size_t begin = 0;
  while (begin <= directories.size()) {
    size_t end = directories.find(':', begin);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = directories.substr(begin, end - begin);
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    const int problem = runnable(candidate, workDir);
    if (problem == 0) {
      found = candidate;
      return 0;
    }
    if (problem == EACCES) error = EACCES;
    begin = end + 1;
  }
  return error;
}

bool isLimited(const processRequest& request) {
  return request.memoryLimitBytes != 0 || request.fileSizeLimitBytes != 0 ||
         request.timeLimitSeconds != 0;
}

// The child's processor time limit: a second past its time limit, so that
// the time limit ends it while this process lives, and this one ends it if
// this process is killed first. What this process has used is added, since
// the limit is lowered here during the spawn and must stay above that.
uint64_t processorSeconds(const processRequest& request) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto used = static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
  return used + request.timeLimitSeconds + 1;
}

// The argument vector spawned through prlimit(1), which sets the limits
// and then runs the program. Returns an errno, 0 when the program was
// found.
int throughPrlimit(const processRequest& request, std::vector<std::string>& argv) {
  argv = request.argv;
  std::string program;
  if (const int error = findProgram(request.argv[0], request.workDir, program)) return error;
  argv[0] = program;
  std::vector<std::string> front{"prlimit"};
  if (request.memoryLimitBytes != 0)
    front.push_back("--as=" + std::to_string(request.memoryLimitBytes));
  if (request.fileSizeLimitBytes != 0)
    front.push_back("--fsize=" + std::to_string(request.fileSizeLimitBytes));
  if (request.timeLimitSeconds != 0)
    front.push_back("--cpu=" + std::to_string(processorSeconds(request)));
  front.insert(front.end(), {"--core=0", "--"});
  argv.insert(argv.begin(), front.begin(), front.end());
  return 0;
}

// A child starts with the limits of this process: they are lowered to the
// child's for the length of the spawn and then put back, so that no program
// stands between. The lock keeps two threads from putting back each other's
// lowered limits; another thread of this process runs under them meanwhile,
// which the programs that run tools, one thread each, never do.
std::mutex spawnLimitsLock;

class spawnLimits {
 public:
  explicit spawnLimits(const processRequest& request) {
    if (!isLimited(request)) return;
    hold_ = std::unique_lock<std::mutex>(spawnLimitsLock);
    if (request.memoryLimitBytes != 0) lower(RLIMIT_AS, request.memoryLimitBytes);
    if (request.fileSizeLimitBytes != 0) lower(RLIMIT_FSIZE, request.fileSizeLimitBytes);
    if (request.timeLimitSeconds != 0) lower(RLIMIT_CPU, processorSeconds(request));
    // A child ended by a limit's signal leaves no core file.
    lower(RLIMIT_CORE, 0);
  }
  ~spawnLimits() {
    for (int i = count_ - 1; i >= 0; --i) setrlimit(saved_[i].resource, &saved_[i].limit);
  }
  spawnLimits(const spawnLimits&) = delete;
  spawnLimits& operator=(const spawnLimits&) = delete;
  // An errno when a limit could not be set, else 0.
  int error() const { return error_; }

 private:
  struct savedLimit {
    __rlimit_resource_t resource;
    rlimit limit;
  };
  void lower(__rlimit_resource_t resource, uint64_t value) {
    rlimit current{};
    if (getrlimit(resource, &current) != 0) {
      error_ = errno;
      return;
    }
    rlimit lowered = current;
    lowered.rlim_cur = std::min<rlim_t>({current.rlim_cur, current.rlim_max, value});
    if (setrlimit(resource, &lowered) != 0) {
      error_ = errno;
      return;
    }
    saved_[count_++] = {resource, current};
  }
  std::unique_lock<std::mutex> hold_;
  savedLimit saved_[4];
  int count_ = 0;
  int error_ = 0;
};

// Starts the program with posix_spawnp; an errno when it could not.
int spawnProgram(const std::vector<std::string>& argv, const spawnSetup& setup, pid_t& child) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return posix_spawnp(&child, args[0], &setup.actions, &setup.attributes, args.data(), environ);
}

// Whether this process's own address space leaves room under the limit
// for what the spawn maps, and for its stack to grow, while the limit is
// lowered here.
bool roomUnder(uint64_t limit) {
  constexpr uint64_t room = uint64_t{8} << 20;
  const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (statm < 0) return false;
  char text[64] = {};
  const ssize_t got = read(statm, text, sizeof text - 1);
  close(statm);
  if (got <= 0) return false;
  const uint64_t pages = std::strtoull(text, nullptr, 10);
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) + room < limit;
}

// Starts the child under the request's limits: set here around the spawn,
// or by prlimit when this process's own address space is already near or
// past the child's limit, so that the spawn could map nothing under it.
int startChild(const processRequest& request, const spawnSetup& setup, pid_t& child) {
  if (!isLimited(request)) return spawnProgram(request.argv, setup, child);
  if (request.memoryLimitBytes == 0 || roomUnder(request.memoryLimitBytes)) {
    const spawnLimits limits(request);
    if (limits.error() == 0) {
      const int failed = spawnProgram(request.argv, setup, child);
      if (failed != ENOMEM || request.memoryLimitBytes == 0) return failed;
    }
  }
  std::vector<std::string> argv;
  if (const int missing = throughPrlimit(request, argv)) return missing;
  return spawnProgram(argv, setup, child);
}

}  // namespace

processResult runProcess(const processRequest& request) {
  processResult result;
  if (request.argv.empty()) {
    result.startError = "no program given";
    return result;
  }
  pipeEnds input, output, errors;
  if ((request.input && !input.open()) || !output.open() || !errors.open()) {
    result.startError = std::strerror(errno);
    return result;
  }
  spawnSetup setup;
  if (!setup.failure.empty()) {
    result.startError = setup.failure;
    return result;
  }
  if (request.input)
    setup.check(posix_spawn_file_actions_adddup2(&setup.actions, input.read, 0),
                "posix_spawn_file_actions_adddup2");
  else
    setup.check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0),
                "posix_spawn_file_actions_addopen");
  setup.check(posix_spawn_file_actions_adddup2(&setup.actions, output.write, 1),
              "posix_spawn_file_actions_adddup2");
  setup.check(posix_spawn_file_actions_adddup2(&setup.actions, errors.write, 2),
              "posix_spawn_file_actions_adddup2");
  if (!request.workDir.empty())
    setup.check(posix_spawn_file_actions_addchdir_np(&setup.actions, request.workDir.c_str()),
                "posix_spawn_file_actions_addchdir_np");
  // The child starts with SIGPIPE at its default, whatever this process does,
  // and SIGXFSZ and SIGXCPU too, so that a limit it reaches ends it.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGXCPU);
  setup.check(posix_spawnattr_setsigdefault(&setup.attributes, &defaults),
              "posix_spawnattr_setsigdefault");
  // A group of its own: killing it ends whatever the child started, and a
  // Ctrl-C at the terminal reaches this process alone, which then kills it.
  setup.check(posix_spawnattr_setpgroup(&setup.attributes, 0), "posix_spawnattr_setpgroup");
  setup.check(
      posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                      POSIX_SPAWN_SETPGROUP),
      "posix_spawnattr_setflags");

  pid_t child = 0;
  groupSlot* slot = nullptr;
  int failed = 0;
  {
    const terminationBlocked blocked;
    // The child starts with the signals unblocked, as they were here.
    setup.check(posix_spawnattr_setsigmask(&setup.attributes, &blocked.previous),
                "posix_spawnattr_setsigmask");
    if (!setup.failure.empty()) {
      result.startError = setup.failure;
      return result;
    }
    failed = startChild(request, setup, child);
    if (failed == 0) slot = trackGroup(child);
  }
  pipeEnds::closeEnd(input.read);
  pipeEnds::closeEnd(output.write);
  pipeEnds::closeEnd(errors.write);
  if (failed != 0) {
    result.startError = std::strerror(failed);
    return result;
  }
  result.started = true;
  const auto deadline = clock::now() + std::chrono::seconds(request.timeLimitSeconds);
  if (!exchange(request, deadline, input, output, errors, result) ||
      !awaitEnd(child, request, deadline)) {
    result.timedOut = true;
    kill(-child, SIGKILL);
  }
  // The child has ended (or is killed); what it left running in its group goes too.
  kill(-child, SIGKILL);
  int status = 0;
  rusage usage{};
  {
    const terminationBlocked blocked;
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (slot != nullptr) slot->group.store(0);
  }
  result.peakMemoryKilobytes = usage.ru_maxrss;
  result.exitedNormally = WIFEXITED(status);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

processResult runProcess(const std::vector<std::string>& argv, const std::string& workDir) {
  processRequest request;
  request.argv = argv;
  request.workDir = workDir;
  return runProcess(request);
}

}  // namespace proc

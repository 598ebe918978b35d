// Loaded with LD_PRELOAD into a program that runs children: the posix_spawn
// setup call that ZORVEL_FAIL_SPAWN_CALL names fails with EINVAL, and every
// other call goes on to the C library.
#include <dlfcn.h>
#include <spawn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool chosen(const char* call) {
  const char* name = getenv("ZORVEL_FAIL_SPAWN_CALL");
  return name != nullptr && std::strcmp(name, call) == 0;
}

// The C library's own function of that name.
template <typename Function>
Function next(const char* call) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, call));
}

}  // namespace

extern "C" {

int posix_spawn_file_actions_init(posix_spawn_file_actions_t* actions) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawn_file_actions_init)>(__func__)(actions);
}

int posix_spawn_file_actions_adddup2(posix_spawn_file_actions_t* actions, int from, int to) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawn_file_actions_adddup2)>(__func__)(actions, from, to);
}

int posix_spawn_file_actions_addopen(posix_spawn_file_actions_t* actions, int descriptor,
                                     const char* path, int flags, mode_t mode) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawn_file_actions_addopen)>(__func__)(actions, descriptor, path,
                                                                     flags, mode);
}

int posix_spawn_file_actions_addchdir_np(posix_spawn_file_actions_t* actions, const char* path) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawn_file_actions_addchdir_np)>(__func__)(actions, path);
}

int posix_spawnattr_init(posix_spawnattr_t* attributes) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawnattr_init)>(__func__)(attributes);
}

int posix_spawnattr_setsigdefault(posix_spawnattr_t* attributes, const sigset_t* signals) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawnattr_setsigdefault)>(__func__)(attributes, signals);
}

int posix_spawnattr_setsigmask(posix_spawnattr_t* attributes, const sigset_t* signals) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawnattr_setsigmask)>(__func__)(attributes, signals);
}

int posix_spawnattr_setpgroup(posix_spawnattr_t* attributes, pid_t group) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawnattr_setpgroup)>(__func__)(attributes, group);
}

int posix_spawnattr_setflags(posix_spawnattr_t* attributes, short flags) {
  if (chosen(__func__)) return EINVAL;
  return next<decltype(&posix_spawnattr_setflags)>(__func__)(attributes, flags);
}
}

// For the signal tests: makes as many scratch directories as its first
// argument says, each holding a file, with the termination signals handled
// as the programs that run tools handle them; then writes its process id to
// the file its second argument names and waits to be ended.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scratch_holder COUNT READY-FILE\n");
    return 2;
  }
  proc::cleanUpOnTermination();
  std::vector<std::unique_ptr<proc::scratchDir>> directories;
  for (long i = std::strtol(argv[1], nullptr, 10); i > 0; --i) {
    directories.push_back(std::make_unique<proc::scratchDir>());
    if (directories.back()->path().empty() ||
        !proc::writeFile(directories.back()->file("inside"), "x"))
      return 1;
  }
  const std::string ready = argv[2];
  if (!proc::writeFile(ready + ".new", std::to_string(getpid())) ||
      std::rename((ready + ".new").c_str(), ready.c_str()) != 0)
    return 1;
  // Ended by a signal; a minute at most.
  for (int second = 0; second < 60; ++second) sleep(1);
  return 3;
}

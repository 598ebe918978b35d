// For the tests of the spawn's setup: runs true in / (with the text "x" on
// its standard input when the first argument is "input") and prints
// "started", or why it could not start.
#include <cstdio>
#include <cstring>

#include "process.h"

int main(int argc, char** argv) {
  proc::processRequest request;
  request.argv = {"true"};
  request.workDir = "/";
  if (argc > 1 && std::strcmp(argv[1], "input") == 0) request.input = "x";
  const proc::processResult result = proc::runProcess(request);
  std::printf("%s\n", result.started ? "started" : result.startError.c_str());
  return 0;
}

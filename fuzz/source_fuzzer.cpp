// The whole compilation on arbitrary source bytes: lexer, parser and
// generator, as a run of the program performs them, twice for each input.
#include <unistd.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::enterScratch(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::writeInput("source.zv", data, size);
  fuzz::runTwiceAlike([] {
    unlink("token.out");
    return LexicalAnalyzer("source.zv") ? 1 + fuzz::parseAndGenerate() : 0;
  });
  return 0;
}

// The token reader and the parser on arbitrary token-file bytes, which the
// lexer never writes, and the generator on whatever list they build; twice
// for each input.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::enterScratch(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::writeInput("token.out", data, size);
  fuzz::runTwiceAlike(fuzz::parseAndGenerate);
  return 0;
}

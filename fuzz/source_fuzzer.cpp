// The whole compilation on arbitrary source bytes: lexer, parser and
// generator, as a run of the program performs them. Each input is compiled
// twice, with the resets in between; the second run must give the same
// results and files as the first, or some module kept state from one
// compilation into the next.
#include <string>

#include "fuzz_support.h"

namespace {

struct Outcome {
  int stagesPassed;
  int errors;
  std::string tokens;
  std::string output;

  bool operator==(const Outcome& other) const {
    return stagesPassed == other.stagesPassed && errors == other.errors && tokens == other.tokens &&
           output == other.output;
  }
};

std::string contentOf(const char* name) {
  std::string content;
  if (FILE* file = fopen(name, "rb")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
    fclose(file);
  }
  return content;
}

Outcome compile() {
  unlink("token.out");
  unlink("complr.out");
  int stages = 0;
  if (LexicalAnalyzer("source.zv")) {
    ++stages;
    programHead = ZorvelLangParser(program);
    if (programHead != nullptr) {
      ++stages;
      if (CompileZorvelLang(programHead, "complr.out")) ++stages;
    }
  }
  Outcome outcome{stages, ErrorCount, contentOf("token.out"), contentOf("complr.out")};
  fuzz::resetAll();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::enterScratch(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::writeInput("source.zv", data, size);
  if (!(compile() == compile())) {
    fprintf(stderr, "zorvel fuzz: a second compilation differs from the first\n");
    abort();
  }
  return 0;
}

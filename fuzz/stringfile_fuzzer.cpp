// The .85s reader on arbitrary bytes: a refusal names an offset inside the
// file (or its end, for a file cut short), and a file it accepts is written
// back byte for byte by the writer from what it read, but for the comment,
// which is text for people and not checked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ti85file.h"

namespace {

constexpr std::size_t commentStart = 0x0B;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "zorvel fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// "offset $0035: ..." with a hex offset no further than the file's end.
void checkRefusal(const std::string& message, std::size_t size) {
  const std::string prefix = "offset $";
  if (message.compare(0, prefix.size(), prefix) != 0 || message.size() < prefix.size() + 6 ||
      message.compare(prefix.size() + 4, 2, ": ") != 0)
    fail("a refusal without its offset", message);
  std::size_t offset = 0;
  for (std::size_t i = prefix.size(); i < prefix.size() + 4; ++i) {
    const char c = message[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) fail("a refusal's offset is no hex number", message);
    offset = offset * 16 + static_cast<std::size_t>(digit);
  }
  // Four digits hold offsets up to $FFFF; a longer file is refused before
  // any field past that could be named.
  if (offset > size) fail("a refusal names an offset past the file", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::uint8_t> file(data, data + size);
  calculator::stringVariable variable;
  if (auto problem = calculator::readStringFile(file, variable)) {
    checkRefusal(*problem, size);
    return 0;
  }
  std::vector<std::uint8_t> written;
  if (auto problem = calculator::writeStringFile(variable.name, "", variable.string, written))
    fail("the writer refuses what the reader took", *problem);
  if (written.size() != file.size()) fail("written back at another size", variable.name);
  for (std::size_t i = 0; i < file.size(); ++i) {
    const bool comment = i >= commentStart && i < commentStart + calculator::commentFieldLength;
    if (!comment && written[i] != file[i]) fail("written back otherwise", std::to_string(i));
  }
  calculator::stringVariable again;
  if (calculator::readStringFile(written, again) || again.name != variable.name ||
      again.string != variable.string || again.binary != variable.binary)
    fail("the file written back reads otherwise", variable.name);
  return 0;
}

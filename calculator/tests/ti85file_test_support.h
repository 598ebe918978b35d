// What the format's tests share: the bytes of a small program and its .85s
// file, spelled out from the layout by hand, and a file on disk for the
// tools that read one.
#ifndef ZORVEL_CALCULATOR_TESTS_TI85FILE_TEST_SUPPORT_H
#define ZORVEL_CALCULATOR_TESTS_TI85FILE_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace packtest {

using bytes = std::vector<std::uint8_t>;

// The title "Hello", its zero, then ld a,1 and ret.
inline bytes helloBinary() { return {'H', 'e', 'l', 'l', 'o', 0x00, 0x3E, 0x01, 0xC9}; }

inline const char* helloComment() { return "Zorvel hello"; }

// HELLO.85s holding helloBinary under the name HELLO with helloComment.
inline bytes helloFile() {
  bytes file = {'*', '*', 'T', 'I', '8', '5', '*', '*', 0x1A, 0x0C, 0x00};
  // $0B: the comment, zeros up to offset 50, then ZS4 at 50 to 52.
  const std::string comment = helloComment();
  file.insert(file.end(), comment.begin(), comment.end());
  file.resize(50, 0x00);
  file.insert(file.end(), {'Z', 'S', '4'});
  // $35: the data section is 28 bytes: 8 of the entry's own, 5 of the name,
  // 15 of data.
  file.insert(file.end(), {0x1C, 0x00});
  // $37: the entry: header length 4 + 5, data length 13 + 2, type string,
  // the name's length and the name, the data length again.
  file.insert(file.end(),
              {0x09, 0x00, 0x0F, 0x00, 0x0C, 0x05, 'H', 'E', 'L', 'L', 'O', 0x0F, 0x00});
  // $44: the data: the string's length, 9 + 4, then the string: $00 $FD,
  // the title's length 5, the binary, and (5 + 764) mod 256 = $01, 764 being
  // the sum of the binary's bytes (500 for the title, $3E + $01 + $C9).
  file.insert(file.end(), {0x0D, 0x00, 0x00, 0xFD, 0x05, 'H', 'e', 'l', 'l', 'o', 0x00, 0x3E, 0x01,
                           0xC9, 0x01});
  // $53: the sum of the 28 bytes from $37: 41 for the four header bytes, 372
  // for HELLO, 15 + 13, 253 + 5, 764 and 1, that is 1464 = $05B8.
  file.insert(file.end(), {0xB8, 0x05});
  return file;
}

// A file in a fresh directory under the test's temporary directory, removed
// with the directory at the end.
class ScratchFile {
 public:
  ScratchFile(const std::string& name, const bytes& contents) {
    std::string pattern = testing::TempDir() + "packXXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    path_ = dir_ + "/" + name;
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.data()),
              static_cast<std::streamsize>(contents.size()));
    written_ = !dir_.empty() && static_cast<bool>(out);
  }
  ~ScratchFile() {
    unlink(path_.c_str());
    unlink((dir_ + "/output").c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  bool written() const { return written_; }
  const std::string& path() const { return path_; }
  // A second file beside it, for what a tool writes.
  std::string outputPath() const { return dir_ + "/output"; }

 private:
  std::string dir_;
  std::string path_;
  bool written_ = false;
};

}  // namespace packtest

#endif

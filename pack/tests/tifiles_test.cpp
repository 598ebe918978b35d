// libtifiles, the library the calculator's link programs read files with,
// reads what we write as a TI-85 string variable with our name and data.
// Its headers use C's restrict, which C++ spells __restrict.
#define restrict __restrict
#include <tilp2/tifiles.h>
#undef restrict

#include <algorithm>
#include <filesystem>

#include "process.h"
#include "ti85file.h"
#include "ti85file_test_support.h"

namespace {

using packtest::bytes;

// The one variable libtifiles reads from a file, with its model and checksums.
struct readBack {
  int status = -1;
  CalcModel model = CALC_NONE;
  unsigned entries = 0;
  std::string name;
  int type = -1;
  bytes data;
  unsigned checksum = 0;
  unsigned storedChecksum = 0;
};

readBack readWithTifiles(const std::string& path) {
  readBack result;
  FileContent* content = tifiles_content_create_regular(CALC_TI85);
  result.status = tifiles_file_read_regular(path.c_str(), content);
  result.model = content->model;
  result.entries = content->num_entries;
  if (result.status == 0 && content->num_entries == 1) {
    const VarEntry* entry = content->entries[0];
    result.name = entry->name;
    result.type = entry->type;
    result.data.assign(entry->data, entry->data + entry->size);
  }
  result.checksum = content->checksum;
  result.storedChecksum = content->stored_checksum;
  tifiles_content_delete_regular(content);
  return result;
}

class Tifiles : public testing::Test {
 protected:
  static void SetUpTestSuite() { tifiles_library_init(); }
  static void TearDownTestSuite() { tifiles_library_exit(); }
};

TEST_F(Tifiles, readsOurFilesAsATi85StringWithOurNameAndData) {
  bytes large(2000, 0xA5);
  large[3] = 0x00;
  const struct {
    std::string name;
    bytes binary;
  } cases[] = {
      {"HELLO", packtest::helloBinary()},
      {"A", {0x00}},
      {"Prog2345", large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes string;
    ASSERT_FALSE(calculator::makeZshellString(c.binary, string));
    bytes file;
    ASSERT_FALSE(calculator::writeStringFile(c.name, "Zorvel", string, file));
    const packtest::ScratchFile written(c.name + ".85s", file);
    ASSERT_TRUE(written.written());
    const readBack read = readWithTifiles(written.path());
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.model, CALC_TI85);
    ASSERT_EQ(read.entries, 1u);
    EXPECT_EQ(read.name, c.name);
    EXPECT_EQ(read.type, 0x0C);
    // The variable's data: the string's length, then the string.
    bytes data(2 + string.size());
    data[0] = static_cast<std::uint8_t>(string.size() & 0xFF);
    data[1] = static_cast<std::uint8_t>(string.size() >> 8);
    std::copy(string.begin(), string.end(), data.begin() + 2);
    EXPECT_EQ(read.data, data);
    EXPECT_EQ(read.checksum, read.storedChecksum);
  }
}

#ifdef ZORVEL_PACK
// zorvel-pack's file of every example, as the link programs will read it:
// our name, the string's length and bytes, and a checksum that holds.
TEST_F(Tifiles, readsEveryPackedExample) {
  int packed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZORVEL_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".zv") continue;
    SCOPED_TRACE(entry.path().filename().string());
    proc::scratchDir dir;
    const proc::processResult run =
        proc::runProcess({ZORVEL_PACK, "--include", ZORVEL_INCLUDE_FILE, "--name", "EXAMPLE",
                          entry.path().string(), "-o", "example.85s"},
                         dir.path());
    ASSERT_TRUE(run.succeeded()) << run.output();
    std::string file;
    ASSERT_TRUE(proc::readFile(dir.file("example.85s"), file));
    calculator::stringVariable variable;
    ASSERT_FALSE(calculator::readStringFile(bytes(file.begin(), file.end()), variable));
    const readBack read = readWithTifiles(dir.file("example.85s"));
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.model, CALC_TI85);
    ASSERT_EQ(read.entries, 1u);
    EXPECT_EQ(read.name, "EXAMPLE");
    EXPECT_EQ(read.type, calculator::stringTypeCode);
    ASSERT_EQ(read.data.size(), 2 + variable.string.size());
    EXPECT_EQ(read.data[0] | read.data[1] << 8, static_cast<int>(variable.string.size()));
    EXPECT_TRUE(std::equal(variable.string.begin(), variable.string.end(), read.data.begin() + 2));
    EXPECT_EQ(read.checksum, read.storedChecksum);
    ++packed;
  }
  EXPECT_GE(packed, 3);
}
#endif

}  // namespace

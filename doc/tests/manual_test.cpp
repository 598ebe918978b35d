// zorvel(1) lists under DIAGNOSTICS every error text zorvel prints, as it
// prints it, and no other: each text a run can be led to is checked against
// the console of such a run, and the rest are named with why no plain run
// reaches them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// The words of a roff request's arguments: blank-separated, or in double
// quotes; "\-" is a hyphen.
std::vector<std::string> roffArguments(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const bool quoted = text[at] == '"';
    const size_t start = quoted ? at + 1 : at;
    size_t end = text.find(quoted ? '"' : ' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    for (size_t hyphen = word.find("\\-"); hyphen != std::string::npos;
         hyphen = word.find("\\-", hyphen))
      word.erase(hyphen, 1);
    words.push_back(word);
    at = end + 1;
  }
  return words;
}

// The tags of the DIAGNOSTICS section: the line after each .TP, a .B of one
// text or a .BR of texts parted by ", ".
std::vector<std::string> documentedDiagnostics() {
  std::istringstream manual(test::readFile(ZORVEL_MANUAL));
  std::vector<std::string> tags;
  bool inSection = false, tagNext = false;
  for (std::string line; std::getline(manual, line);) {
    if (line.rfind(".SH", 0) == 0) {
      inSection = line == ".SH DIAGNOSTICS";
      continue;
    }
    if (!inSection) continue;
    if (tagNext && line.rfind(".BR ", 0) == 0) {
      // Bold and roman alternate: the texts are the bold words.
      const std::vector<std::string> words = roffArguments(line.substr(4));
      for (size_t i = 0; i < words.size(); i += 2) tags.push_back(words[i]);
    } else if (tagNext && line.rfind(".B ", 0) == 0) {
      // One bold text, its words joined by blanks.
      std::string tag;
      for (const std::string& word : roffArguments(line.substr(3)))
        tag += (tag.empty() ? "" : " ") + word;
      tags.push_back(tag);
    } else if (tagNext) {
      ADD_FAILURE() << "zorvel(1): a DIAGNOSTICS tag that is neither .B nor .BR: " << line;
    }
    tagNext = line == ".TP";
  }
  return tags;
}

// A run and the error texts it prints, in order.
struct provokedCase {
  const char* what;
  std::string source;  // written as p.zv unless empty
  std::vector<std::string> args;
  std::vector<std::string> errors;
  const char* directory = nullptr;  // made before the run, in the way of an output
  unsigned long fileLimit = 0;
};

std::string linesOf(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

const std::vector<provokedCase>& provokedCases() {
  static const std::vector<provokedCase> cases = {
      {"a missing source", "", {"absent.zv"}, {"Cannot open source file"}},
      {"the source is the token file", "", {"token.out"}, {"Source file is an output file"}},
      {"a symbol that begins no token", "main(\"x\")\n?\n", {"p.zv"}, {"Unknow Symbol"}},
      {"a string of 39 characters",
       "main(\"x\")\nnputs(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\")\n",
       {"p.zv"},
       {"Token too long", "Unable to build (nputs) statement"}},
      {"main without its title",
       "main(x)\nclrscr()\n",
       {"p.zv"},
       {"Unable to build (main) statement"}},
      {"no statement at all",
       "nputs(x)\n",
       {"p.zv"},
       {"Unable to build (nputs) statement", "Unable to parse program"}},
      {"gotoxy without its comma",
       "main(\"x\")\ngotoxy(1 2)\n",
       {"p.zv"},
       {"Unable to build (gotoxy) statement"}},
      {"settextstyle with a string",
       "main(\"x\")\nsettextstyle(\"x\")\n",
       {"p.zv"},
       {"Unable to build (settextstyle) statement"}},
      {"an unknown style",
       "main(\"x\")\nsettextstyle(FOO)\n",
       {"p.zv"},
       {"Incorrect Paramater in call to SetTextStyle", "Compiler Error"}},
      {"a column past 255",
       "main(\"x\")\ngotoxy(300,1)\n",
       {"p.zv"},
       {"Cursor position out of range", "Compiler Error"}},
      {"complr.out a directory",
       "main(\"x\")\n",
       {"p.zv"},
       {"Unable to open output file"},
       "complr.out"},
      {"token.out a directory",
       "main(\"x\")\n",
       {"p.zv"},
       {"Unable to open output file (token)"},
       "token.out"},
      {"token.out past the file limit",
       "main(\"x\")\n" + linesOf("nputs(\"abc\")\n", 400),
       {"p.zv"},
       {"Unable to write token file"},
       nullptr,
       4096},
      {"complr.out past the file limit",
       "main(\"x\")\n" + linesOf("nputs(\"abc\")\n", 60),
       {"p.zv"},
       {"Unable to write output file"},
       nullptr,
       4096},
  };
  return cases;
}

// Texts no plain run reaches: they need a failing read, a token file that
// zorvel's own lexer never writes or that is replaced during the run, more
// than 2^31 records, or memory running out. The tests of the stages provoke
// them.
const std::vector<std::string> notProvokedHere = {
    "Unable to read source file",
    "Cannot open token file for input",
    "Token file was removed or replaced during the run",
    "Unable to read token file",
    "Unable to build(main) statement",
    "Too many tokens",
    "Could not allocate memory",
};

const std::string usageLine = "USAGE: Zorvel <filename>";

TEST(Manual, eachErrorARunPrintsIsListedUnderItsOwnText) {
  const std::vector<std::string> documented = documentedDiagnostics();
  for (const provokedCase& c : provokedCases()) {
    test::ScratchDir dir;
    if (!c.source.empty()) test::writeFile(dir.file("p.zv"), c.source);
    if (c.args[0] == "token.out") test::writeFile(dir.file("token.out"), "earlier\n");
    if (c.directory != nullptr) {
      ASSERT_EQ(0, mkdir(dir.file(c.directory).c_str(), 0755));
    }
    const test::RunResult run = test::runZorvel(dir.path(), c.args, 0, c.fileLimit);
    const std::vector<std::string> printed = test::errorLines(run.output);
    EXPECT_EQ(c.errors, printed) << c.what << ":\n" << run.output;
    for (const std::string& error : printed)
      EXPECT_NE(std::find(documented.begin(), documented.end(), error), documented.end())
          << c.what << ": zorvel(1) does not list \"" << error << "\"";
  }
}

TEST(Manual, theUsageLineIsListedAndHasNoErrorPrefix) {
  test::ScratchDir dir;
  const test::RunResult run = test::runZorvel(dir.path(), {});
  EXPECT_EQ(test::banner() + usageLine + "\n", run.output);
  const std::vector<std::string> documented = documentedDiagnostics();
  EXPECT_NE(std::find(documented.begin(), documented.end(), usageLine), documented.end());
}

TEST(Manual, listsNoTextZorvelDoesNotPrint) {
  std::set<std::string> known(notProvokedHere.begin(), notProvokedHere.end());
  known.insert(usageLine);
  for (const provokedCase& c : provokedCases()) known.insert(c.errors.begin(), c.errors.end());
  const std::vector<std::string> documented = documentedDiagnostics();
  const std::set<std::string> listed(documented.begin(), documented.end());
  EXPECT_EQ(listed.size(), documented.size()) << "a text is listed twice";
  for (const std::string& text : listed)
    EXPECT_EQ(known.count(text), 1u)
        << "zorvel(1) lists \"" << text << "\", which zorvel never prints";
  for (const std::string& text : known)
    EXPECT_EQ(listed.count(text), 1u) << "zorvel(1) does not list \"" << text << "\"";
}

}  // namespace

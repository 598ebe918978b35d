// What the checker finds in small sources: each warning at its place, each
// error at what caused it, nothing at all in a clean program. A diagnostic
// is shown as "LINE:COLUMN KIND TEXT" (KIND E or W, 0:0 for the whole file),
// each of its notes after it as "LINE:COLUMN N TEXT"; an expected row
// matches a line that begins with it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker.h"
#include "records.h"
#include "support.h"

namespace {

struct Case {
  const char* label;
  std::string source;
  std::vector<std::string> expected;  // in source order
};

std::string shown(const check::diagnostic& d) {
  return std::to_string(d.line) + ":" + std::to_string(d.column) +
         (d.kind == check::severity::error ? " E " : " W ") + d.text;
}

std::vector<std::string> checked(const std::string& source) {
  test::InScratchDir scratch;
  test::writeFile("t.zv", source);
  check::fileReport report = check::checkFile("t.zv");
  std::vector<std::string> lines;
  for (const check::diagnostic* d : check::sourceOrder(report)) {
    lines.push_back(shown(*d));
    for (const check::note& n : d->notes)
      lines.push_back(std::to_string(n.line) + ":" + std::to_string(n.column) + " N " + n.text);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool isNote(const std::string& line) { return line.find(" N ") == line.find(' '); }

// A case whose rows name no note is matched against the diagnostics alone.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::vector<std::string> found = checked(c.source);
    if (std::none_of(c.expected.begin(), c.expected.end(), isNote))
      found.erase(std::remove_if(found.begin(), found.end(), isNote), found.end());
    bool match = found.size() == c.expected.size();
    for (size_t i = 0; match && i < found.size(); ++i)
      match = found[i].compare(0, c.expected[i].size(), c.expected[i]) == 0;
    EXPECT_TRUE(match) << c.label << "\nexpected:\n"
                       << joined(c.expected) << "found:\n"
                       << joined(found);
  }
}

const std::string title = "main(\"T\")\n";

std::string repeatedWord(const std::string& word, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += word;
  return all;
}

TEST(CheckerWarnings, SkippedWordsAndRuns) {
  expectCases({
      {"a slip of nputs",
       title + "nptus(\"x\")\n",
       {"2:1 W 'nptus' starts no statement and is skipped, with the 1 token after it; did you "
        "mean 'nputs'?"}},
      {"a slip of gotoxy",
       title + "gotxy(1,1);\n",
       {"2:1 W 'gotxy' starts no statement and is skipped, with the 3 tokens after it; did you "
        "mean 'gotoxy'?"}},
      {"a run ends with its line",
       title + "x y\nz\n",
       {"2:1 W 'x' starts no statement and is skipped, with the 1 token after it",
        "3:1 W 'z' starts no statement and is skipped"}},
      {"arguments a statement does not take",
       title + "gotoxy(1,2,3) clrscr(5)\n",
       {"2:11 W ',' starts no statement and is skipped, with the 1 token after it",
        "2:22 W '5' starts no statement and is skipped"}},
      {"what a failed statement leaves of its line is its own",
       title + "nputs(12, 13)\nq\n",
       {"2:1 E Unable to build (nputs) statement", "3:1 W 'q' starts no statement"}},
  });
}

// Checked whole: a prefix would also match a text that goes on to suggest.
TEST(CheckerWarnings, NoSuggestionBeyondTwoEdits) {
  EXPECT_EQ(std::vector<std::string>{"2:1 W 'hello' starts no statement and is skipped; remove "
                                     "it, or begin the statement it belongs to with its keyword"},
            checked(title + "hello\n"));
  EXPECT_EQ(std::vector<std::string>{"2:1 W 'mn' starts no statement and is skipped; did you "
                                     "mean 'main'?"},
            checked(title + "mn\n"));
}

// Each source holds one skipped word; its warning must end as given, whole.
TEST(CheckerWarnings, SuggestionsAreForIdentifiersWithinTwoEdits) {
  const std::string none = "; remove it, or begin the statement it belongs to with its keyword";
  const struct {
    const char* source;
    std::string expected;
  } cases[] = {
      // Three edits from clrscr and from nputs: too far for either.
      {"clr\n", "2:1 W 'clr' starts no statement and is skipped" + none},
      {"print\n", "2:1 W 'print' starts no statement and is skipped" + none},
      // Two edits, whatever the letter case.
      {"NPTUS\n", "2:1 W 'NPTUS' starts no statement and is skipped; did you mean 'nputs'?"},
      {"GoToXi\n", "2:1 W 'GoToXi' starts no statement and is skipped; did you mean 'gotoxy'?"},
      // A string or a number is no slip of a keyword, however close its text.
      {"\"main\"\n", "2:1 W '\"main\"' starts no statement and is skipped" + none},
      {"\"nputs\"\n", "2:1 W '\"nputs\"' starts no statement and is skipped" + none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::vector<std::string>{c.expected}, checked(title + c.source)) << c.source;
}

TEST(CheckerWarnings, MainStatements) {
  expectCases({
      {"no main",
       "clrscr();\nnputs(\"a\")\n",
       {"1:1 W no main statement: the program has no title and no origin (.org 0), so a "
        "calculator cannot run it"}},
      {"a statement before main",
       "clrscr();\nmain(\"T\")\nclrscr();\n",
       {"1:1 W 'clrscr' comes before main: its code is written ahead of the title and origin, "
        "without indentation"}},
      {"a second and a third main",
       title + "clrscr()\n  main(\"B\")\nmain(\"C\")\n",
       {"3:3 W another main statement: it writes a second title and origin and switches the "
        "indentation of the lines after it, so the program is not runnable",
        "4:1 W another main statement"}},
  });
}

TEST(CheckerWarnings, CursorOffTheScreen) {
  expectCases({
      {"a column past 20, a row past 7",
       title + "gotoxy(21,0)\ngotoxy(0,8)\ngotoxy(255,255)\n",
       {"2:8 W gotoxy(21,0) puts the cursor off the 21x8 screen", "3:10 W gotoxy(0,8) puts",
        "4:8 W gotoxy(255,255) puts"}},
      {"the warning stands at the number off the screen, the column first",
       title + "gotoxy( 3 , 9 )\ngotoxy(30,9)\n",
       {"2:13 W gotoxy(3,9) puts", "3:8 W gotoxy(30,9) puts"}},
      {"the screen's corners", title + "gotoxy(20,7)\ngotoxy(0,0)\n", {}},
      {"out of range is zorvel's error, no warning",
       title + "gotoxy(256,0)\n",
       {"2:1 E Cursor position out of range", "2:1 E Compiler Error"}},
  });
}

TEST(CheckerWarnings, TextThatScrolls) {
  expectCases({
      {"the third character wraps below the last row",
       title + "gotoxy(19,7) nputs(\"abc\")\n",
       {"2:23 W this text runs past the end of the last row (row 7) and scrolls the screen"}},
      {"wrapping within the screen is a warning of its own",
       title + "gotoxy(19,0) nputs(\"abcdef\")\n",
       {"2:20 W this text reaches the right edge of the screen (column 20) after 2 characters, "
        "and \"cdef\" wraps onto row 1; start it further left with gotoxy, or shorten it"}},
      {"the last cell filled, nothing written below", title + "gotoxy(20,7) nputs(\"D\")\n", {}},
      {"the cursor carried from one statement to the next",
       title + "gotoxy(0,7)\nnputs(\"aaaaaaaaaaaaaaaaaaaaa\")\nclrscr() nputs(\"b\")\n",
       {"4:17 W this text runs past the end"}},
      {"eight full rows from the top",
       title + std::string(8, ' ') + "\n" +
           "nputs(\"aaaaaaaaaaaaaaaaaaaaa\")\n"
           "nputs(\"aaaaaaaaaaaaaaaaaaaaa\")\n"
           "nputs(\"aaaaaaaaaaaaaaaaaaaaa\")\n"
           "nputs(\"aaaaaaaaaaaaaaaaaaaaa\")\n"
           "nputs(\"aaaaaaaaaaaaaaaaaaaaa\")\n"
           "nputs(\"aaaaaaaaaaaaaaaaaaaaa\")\n"
           "nputs(\"aaaaaaaaaaaaaaaaaaaaa\")\n"
           "nputs(\"aaaaaaaaaaaaaaaaaaaaa\")\n"
           "nputs(\"x\")\n",
       {"11:8 W this text runs past the end"}},
  });
}

// The first character a full row sends onto the next row of the screen:
// one warning a text, at the string, naming what wraps and where to.
TEST(CheckerWarnings, TextThatWraps) {
  const std::string further = "; start it further left with gotoxy, or shorten it";
  expectCases({
      {"the last letter of a menu line",
       title + "gotoxy(2,4); nputs(\"F4 Options: SOUND ON\");\n",
       {"2:20 W this text reaches the right edge of the screen (column 20) after 19 characters, "
        "and \"N\" wraps onto row 5" +
        further}},
      {"from the first column, a whole row and more, warned once",
       title + "nputs(\"abcdefghijklmnopqrstuvwxyz0\")\n",
       {"2:7 W this text reaches the right edge of the screen (column 20) after 21 characters, "
        "and \"vwxyz0\" wraps onto row 1" +
        further}},
      {"from the last cell of a row",
       title + "gotoxy(20,6) nputs(\"ab\")\n",
       {"2:20 W this text reaches the right edge of the screen (column 20) after 1 character, "
        "and \"b\" wraps onto row 7" +
        further}},
      {"a text that ends at the edge does not wrap", title + "gotoxy(18,0) nputs(\"abc\")\n", {}},
      {"the next text starts the new row",
       title + "gotoxy(18,0) nputs(\"abc\") nputs(\"d\")\n",
       {}},
      {"onto the row below the last is a scroll, not a wrap",
       title + "gotoxy(20,7) nputs(\"ab\")\n",
       {"2:22 W this text runs past the end of the last row (row 7) and scrolls the screen"}},
      {"a cursor off the screen is the off-screen warning's",
       title + "gotoxy(25,1) nputs(\"ab\")\n",
       {"2:8 W gotoxy(25,1) puts the cursor off the 21x8 screen"}},
  });
  test::InScratchDir scratch;
  test::writeFile("t.zv", title + "gotoxy(19,0) nputs(\"abc\")\n");
  check::fileReport report = check::checkFile("t.zv");
  ASSERT_EQ(1u, report.diagnostics.size());
  EXPECT_STREQ("wrap", report.diagnostics[0].warningKind);
  EXPECT_EQ(5, report.diagnostics[0].length);
  check::silenceWarnings(report, {"wrap"});
  EXPECT_TRUE(report.diagnostics.empty());
}

// The inverse flag is left set when the last style a program sets is
// W_ON_B: a warning at that statement.
TEST(CheckerWarnings, InverseTextAtExit) {
  const std::string ends =
      " W the program ends in inverse text: the calculator's inverse flag is still set when it "
      "returns, so the calculator's own screens may then draw inverse text; end the program with "
      "settextstyle(B_ON_W)";
  expectCases({
      {"the last style inverse", title + "settextstyle(W_ON_B)\nnputs(\"x\")\n", {"2:1" + ends}},
      {"at the last of two",
       title + "settextstyle(W_ON_B) clrscr()\n  settextstyle(w_on_b)\n",
       {"3:3" + ends}},
      {"normal text after it", title + "settextstyle(W_ON_B) settextstyle(B_ON_W)\n", {}},
      {"normal text after it, in small letters",
       title + "settextstyle(W_ON_B) settextstyle(b_on_w)\n",
       {}},
      {"inverse again after normal text",
       title + "settextstyle(W_ON_B) settextstyle(B_ON_W)\nsettextstyle(W_ON_B)\n",
       {"3:1" + ends}},
      {"no style at all", title + "nputs(\"x\")\n", {}},
  });
}

TEST(CheckerWarnings, StringsAndTabs) {
  expectCases({
      {"an unclosed string",
       title + "nputs(\"abc\n",
       {"2:1 E Unable to build (nputs) statement",
        "2:7 N nputs wants a string; the string that begins here has no closing double quote, so "
        "zorvel drops it with the rest of the line"}},
      {"a byte of 128 or more",
       title + "nputs(\"caf\xc3\xa9\") nputs(\"\xff\xfe\")\n",
       {"2:11 W byte 0xC3 (195) in a string: the calculator's characters end at 127",
        "2:23 W byte 0xFF (255) in a string"}},
      {"a tab that begins a line",
       title + "\tclrscr();\n",
       {"2:1 E Unknow Symbol",
        "2:1 N a tab does not separate tokens, so the tab here is part of this token, and the "
        "clrscr statement in it is lost"}},
      {"a tab after a word",
       title + "clrscr\t();\n",
       {"2:1 W 'clrscr\t' starts no statement and is skipped; did you mean 'clrscr'?",
        "2:7 W tab: zorvel does not separate tokens at a tab"}},
      {"one tab warning a line",
       title + "x\ty\tz\n",
       {"2:1 W 'x\ty\tz' starts no statement", "2:2 W tab:"}},
      {"a tab inside a string is the string's", title + "nputs(\"a\tb\")\n", {}},
  });
}

// Shown whole, so that a second tab warning on a line is a row too many.
TEST(CheckerWarnings, OneTabWarningPerLine) {
  EXPECT_EQ((std::vector<std::string>{
                "2:1 W 'x\t' starts no statement and is skipped, with the 1 token after it; "
                "remove it, or begin the statement it belongs to with its keyword",
                "2:2 W tab: zorvel does not separate tokens at a tab, so it becomes part of the "
                "word beside it; separate and indent with blanks",
                "3:1 W 'z\t' starts no statement and is skipped; remove it, or begin the "
                "statement it belongs to with its keyword",
                "3:2 W tab: zorvel does not separate tokens at a tab, so it becomes part of the "
                "word beside it; separate and indent with blanks"}),
            checked(title + "x\t y\t\nz\t\n"));
}

// The lowest byte outside the 7-bit set is warned, the highest inside it not.
TEST(CheckerWarnings, HighBytesFrom128) {
  expectCases({
      {"byte 128", title + "nputs(\"a\x80\")\n", {"2:9 W byte 0x80 (128) in a string"}},
      {"byte 127", title + "nputs(\"a\x7f\")\n", {}},
  });
}

// TASM reads a backslash in a string as an escape: one warning a string, at
// its first backslash.
TEST(CheckerWarnings, BackslashInAString) {
  expectCases({
      {"at the start", title + "nputs(\"\\x\")\n", {"2:8 W backslash in a string"}},
      {"twice, warned once", title + "nputs(\"/\\/\\\")\n", {"2:9 W backslash in a string"}},
      {"in the title", "main(\"a\\\")\n", {"1:8 W backslash in a string"}},
      {"a slash alone", title + "nputs(\"/x/\")\n", {}},
  });
}

TEST(CheckerWarnings, LinesLongerThanAPiece) {
  const std::string blanks250(250, ' ');
  expectCases({
      {"a word cut in two",
       title + blanks250 + "abcdefgh\n",
       {"2:251 W 'abcd' starts no statement",
        "2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; the cut splits the token "
        "'abcdefgh' in two",
        "2:255 W 'efgh' starts no statement"}},
      {"a cut between tokens",
       title + std::string(254, ' ') + "clrscr()\n",
       {"2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; no token is split"}},
      {"a special character on either side",
       title + std::string(253, ' ') + "x,y\n",
       {"2:254 W 'x' starts no statement",
        "2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; no token is split",
        "2:255 W ',' starts no statement"}},
      {"a string cut in two",
       title + std::string(245, ' ') + "nputs(\"abcdef\")\n",
       {"2:246 E Unable to build (nputs) statement", "2:252 N nputs wants a string; the string",
        "2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; the cut splits the string that "
        "begins at column 252, which is dropped as unclosed",
        "2:255 W 'cdef\"' starts no statement"}},
      {"a token in the second piece keeps its column",
       title + std::string(260, ' ') + "?\n",
       {"2:255 W this line is longer", "2:261 E Unknow Symbol"}},
      {"a long token named by its beginning",
       title + std::string(300, 'a') + "\n",
       {"2:1 E Token too long", "2:255 E Token too long",
        "2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; the cut splits the token '" +
            std::string(40, 'a') + "...' in two; break"}},
      {"exactly 254 characters are one piece", title + std::string(254, ' ') + "\r\n", {}},
      {"the lines after one of exactly 254 characters keep their numbers",
       title + std::string(254, ' ') + "\n?\n" + std::string(250, ' ') + "abcd\n ?\n",
       {"3:1 E Unknow Symbol", "4:251 W 'abcd' starts no statement", "5:2 E Unknow Symbol"}},
      {"a cut right after a special character",
       title + std::string(253, ' ') + ",x\n",
       {"2:254 W ',' starts no statement",
        "2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; no token is split",
        "2:255 W 'x' starts no statement"}},
      {"a cut right after an operator",
       title + std::string(253, ' ') + "=x\n",
       {"2:254 W '=' starts no statement",
        "2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; no token is split",
        "2:255 W 'x' starts no statement"}},
      {"a token that ends at the cut, then an unclosed string",
       title + std::string(250, ' ') + "abcd\"xy\n",
       {"2:251 W 'abcd' starts no statement", "2:255 W unclosed string",
        "2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; the cut splits the token "
        "'abcd\"xy' in two"}},
      {"a long last line without a line break, nothing after the cut",
       title + "clrscr()" + std::string(300, ' '),
       {"2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; no token is split"}},
      {"a long last line, nothing after the cut",
       title + "clrscr()" + std::string(300, ' ') + "\n",
       {"2:255 W this line is longer than 254 characters and is read in pieces: a new piece "
        "begins here, read as if it began a line of its own; no token is split"}},
  });
}

TEST(CheckerErrors, EachAtWhatCausedIt) {
  expectCases({
      {"an unknown symbol", "main(\"T\") ?\n", {"1:11 E Unknow Symbol"}},
      {"a token too long", title + "  abcdefghijklmnopqrstuvwxyzABCD\n", {"2:3 E Token too long"}},
      {"a statement at its keyword",
       title + "clrscr() gotoxy(1 2)\n",
       {"2:10 E Unable to build (gotoxy) statement"}},
      {"a style the generator rejects",
       title + " settextstyle(RED)\n",
       {"2:2 E Incorrect Paramater in call to SetTextStyle", "2:2 E Compiler Error"}},
      {"after CR LF line breaks",
       "main(\"T\")\r\nnputs(1)\r\n ?\r\n",
       {"2:1 E Unable to build (nputs) statement", "3:2 E Unknow Symbol"}},
      {"nothing to parse",
       "main\n",
       {"1:1 E Unable to build (main) statement", "0:0 E Unable to parse program"}},
      {"an empty file", "", {"0:0 E Unable to parse program"}},
  });
}

// Each mistake with its error and the notes that follow it: what the
// statement wanted and found, the limit broken, the cause; a cause that is
// told in a note is no warning of its own.
TEST(CheckerNotes, WhatWasWantedAndFound) {
  const std::string form = "gotoxy wants a column, ',' and a row; ";
  const std::string stops =
      "zorvel stops here: complr.out holds the code of the statements before this one only, and "
      "nothing after it is compiled";
  expectCases({
      {"a missing comma",
       title + "gotoxy(3 4)\n",
       {"2:1 E Unable to build (gotoxy) statement",
        "2:10 N " + form + "found the integer '4' where ',' belongs"}},
      {"a negative column",
       title + "gotoxy(-1,0)\n",
       {"2:1 E Unable to build (gotoxy) statement",
        "2:8 N " + form +
            "found '-' where the column belongs; a negative number is two tokens, '-' and '1', "
            "and coordinates are 0 to 255"}},
      {"a negative row",
       title + "gotoxy(1,-2)\n",
       {"2:1 E Unable to build (gotoxy) statement",
        "2:10 N " + form + "found '-' where the row belongs; a negative number is two tokens"}},
      {"a real column",
       title + "gotoxy(2.5,1)\n",
       {"2:1 E Unable to build (gotoxy) statement",
        "2:8 N " + form +
            "found the real number '2.5' where the column belongs; coordinates are whole numbers, "
            "0 to 255"}},
      {"a text without quotes",
       title + "nputs(Hello)\n",
       {"2:1 E Unable to build (nputs) statement",
        "2:7 N nputs wants a string; found the word 'Hello' where the string belongs; a text is "
        "written in double quotes: \"Hello\""}},
      {"a style in quotes",
       title + "settextstyle(\"W_ON_B\")\n",
       {"2:1 E Unable to build (settextstyle) statement",
        "2:14 N settextstyle wants a style, B_ON_W or W_ON_B; found the string '\"W_ON_B\"' "
        "where the style belongs; a style is written without quotes: W_ON_B"}},
      {"a misspelt style",
       title + "settextstyle(W_ONB)\n",
       {"2:1 E Incorrect Paramater in call to SetTextStyle",
        "2:14 N the styles are B_ON_W, normal text, and W_ON_B, inverse text; did you mean "
        "'W_ON_B'?",
        "2:1 E Compiler Error", "2:1 N " + stops}},
      {"a style too far from both",
       title + "settextstyle(red)\n",
       {"2:1 E Incorrect Paramater in call to SetTextStyle",
        "2:14 N the styles are B_ON_W, normal text, and W_ON_B, inverse text", "2:1 E Compiler",
        "2:1 N zorvel stops here"}},
      {"a 31-character string",
       title + "nputs(\"" + std::string(29, 'a') + "\")\n",
       {"2:1 E Unable to build (nputs) statement",
        "2:7 N nputs wants a string; the token here is rejected as too long, and nputs finds the "
        "end of the line where the string belongs",
        "2:7 E Token too long",
        "2:7 N this token is 31 characters long, and a token holds at most 29 (a string counts "
        "both its quotes)"}},
      {"a column past 255",
       title + "gotoxy(300,1)\n",
       {"2:1 E Cursor position out of range",
        "2:8 N coordinates are 0 to 255, and the column given is 300", "2:1 E Compiler Error",
        "2:1 N " + stops}},
      {"a row that wraps at 16 bits",
       title + "gotoxy(1,40000)\n",
       {"2:1 E Cursor position out of range",
        "2:10 N coordinates are 0 to 255, and the row given is 40000, read as -25536 (integers "
        "are kept in 16 bits)",
        "2:1 E Compiler Error", "2:1 N " + stops}},
      {"an unclosed string",
       title + "nputs(\"abc\n",
       {"2:1 E Unable to build (nputs) statement",
        "2:7 N nputs wants a string; the string that begins here has no closing double quote, so "
        "zorvel drops it with the rest of the line, and nputs finds the end of the line where the "
        "string belongs"}},
      {"an unknown symbol behind the row",
       title + "gotoxy(1,?2)\n",
       {"2:1 E Unable to build (gotoxy) statement",
        "2:10 N " + form +
            "the token here is rejected as an unknown symbol, and gotoxy finds the end of the "
            "line where the row belongs",
        "2:10 E Unknow Symbol"}},
      {"a tab before a word: one error, its note, nothing more",
       title + "\tnputs(\"x\")\n",
       {"2:1 E Unknow Symbol",
        "2:1 N a tab does not separate tokens, so the tab here is part of this token, and the "
        "nputs statement in it is lost, its arguments skipped; separate and indent with blanks"}},
      {"the end of the file",
       title + "gotoxy(1",
       {"2:1 E Unable to build (gotoxy) statement",
        "2:9 N " + form + "found the end of the file where the row belongs"}},
      {"a title missing",
       "main()\nclrscr()\n",
       {"1:1 E Unable to build (main) statement",
        "1:7 N main wants a string, its title; found the end of the line where the title "
        "belongs",
        "2:1 W no main statement"}},
      {"a comment line: one warning, naming the statement it runs",
       title + "// now clrscr the screen\n",
       {"2:1 W ZorvelLang has no comments: zorvel reads the words of this line as tokens, and "
        "compiles its clrscr statement; remove the line, or keep the note outside the source"}},
      {"a comment line of words alone",
       title + "  /* a note */ \n",
       {"2:3 W ZorvelLang has no comments: zorvel reads the words of this line as tokens, and "
        "skips them; remove the line"}},
      {"a comment line running two statements",
       title + "// nputs(\"x\") then gotoxy(1,2)\n",
       {"2:1 W ZorvelLang has no comments: zorvel reads the words of this line as tokens, and "
        "compiles its nputs and gotoxy statements"}},
      {"a division sign is no comment",
       title + "clrscr() / /\n",
       {"2:10 W '/' starts no statement and is skipped, with the 1 token after it"}},
  });
}

// Each form, against the parser: the right records build the statement, and
// a record of another type at any place makes the builder stop there, where
// the note stands.
TEST(CheckerNotes, FormsAreTheParsersOwn) {
  const struct {
    int16_t type;
    std::string text;
  } tokens[] = {{keywordToken, "clrscr"}, {identifierToken, "B_ON_W"}, {realToken, "2.5"},
                {integerToken, "1"},      {stringToken, "\"s\""},      {specialToken, ","}};
  auto tokenOf = [&tokens](int16_t type) {
    for (const auto& t : tokens)
      if (t.type == type) return t.text;
    return std::string("?");
  };
  for (int16_t statement = 0; statement < numberOfKeywords; ++statement) {
    const check::statementForm& form = check::formOf(statement);
    ASSERT_EQ(statement, form.statementType);
    std::string keyword = keywordText(statement);
    std::vector<std::string> right;
    for (int i = 0; i < form.count; ++i) right.push_back(tokenOf(form.arguments[i].type));
    auto line = [&keyword](const std::vector<std::string>& arguments) {
      std::string text = keyword;
      for (const std::string& a : arguments) text += " " + a;
      return text;
    };
    auto failures = [](const std::vector<std::string>& found) {
      std::vector<std::string> built;
      for (const std::string& f : found)
        if (f.find("Unable to build") != std::string::npos || isNote(f)) built.push_back(f);
      return built;
    };
    EXPECT_EQ(std::vector<std::string>{}, failures(checked(title + line(right) + "\n"))) << keyword;
    for (int i = 0; i < form.count; ++i) {
      for (const auto& wrong : tokens) {
        if (wrong.type == form.arguments[i].type) continue;
        std::vector<std::string> arguments = right;
        arguments[static_cast<size_t>(i)] = wrong.text;
        std::string source = line(arguments);
        int column = static_cast<int>(
                         line(std::vector<std::string>(right.begin(), right.begin() + i)).size()) +
                     2;
        std::vector<std::string> found = failures(checked(title + source + "\n"));
        ASSERT_LE(2u, found.size()) << source;
        EXPECT_EQ(0u, found[0].find("2:1 E Unable to build")) << source;
        EXPECT_EQ("2:" + std::to_string(column) + " N ", found[1].substr(0, found[1].find('N') + 2))
            << source;
        EXPECT_NE(std::string::npos,
                  found[1].find(std::string("where ") + form.arguments[i].place + " belongs"))
            << source << "\n"
            << found[1];
      }
    }
  }
  // Any special character separates the coordinates.
  EXPECT_EQ(std::vector<std::string>{}, checked(title + "gotoxy(1=2)\n"));
}

// Every style of the table compiles; a slip of one is the generator's error.
TEST(CheckerNotes, StylesAreTheGeneratorsOwn) {
  for (const char* style : check::textStyles) {
    EXPECT_EQ(std::vector<std::string>{},
              checked(title + "settextstyle(" + std::string(style) + ") settextstyle(B_ON_W)\n"))
        << style;
    std::string slip = std::string(style).substr(1);
    EXPECT_NE(std::vector<std::string>{}, checked(title + "settextstyle(" + slip + ")\n")) << slip;
  }
}

// Each warning and note at the edge of what draws it, the rows whole: a
// warning or a clause too many is a fault as much as one too few.
TEST(CheckerWarnings, AtTheirEdges) {
  const std::string scrolls =
      "W this text runs past the end of the last row (row 7) and scrolls the screen up a row; "
      "start it higher with gotoxy, or shorten it";
  const std::string skipped =
      "starts no statement and is skipped, with the 1 token after it; remove it, or begin the "
      "statement it belongs to with its keyword";
  const std::string stops =
      "zorvel stops here: complr.out holds the code of the statements before this one only, and "
      "nothing after it is compiled";
  const struct {
    const char* label;
    std::string source;
    std::vector<std::string> expected;
  } cases[] = {
      // From the last cell the second character scrolls, and the 23rd again.
      {"one scroll warning a text, however many characters scroll",
       title + "gotoxy(20,7) nputs(\"abcdefghijklmnopqrstuvwxyz0\")\n",
       {"2:22 " + scrolls}},
      {"a second main on the very next line",
       "main(\"A\")\nmain(\"B\")\n",
       {"2:1 W another main statement: it writes a second title and origin and switches the "
        "indentation of the lines after it, so the program is not runnable as a calculator "
        "program; keep one main, at the start"}},
      {"an unknown symbol of 29 characters is not too long",
       title + "?" + std::string(28, 'a') + "\n",
       {"2:1 E Unknow Symbol"}},
      {"one of 30 is",
       title + "?" + std::string(29, 'a') + "\n",
       {"2:1 E Token too long",
        "2:1 N this token is 30 characters long, and a token holds at most 29 (a string counts "
        "both its quotes)"}},
      {"a '-' apart from the number is no negative number",
       title + "gotoxy(- 5,1)\n",
       {"2:1 E Unable to build (gotoxy) statement",
        "2:8 N gotoxy wants a column, ',' and a row; found '-' where the column belongs"}},
      {"a number kept as written is not 'read as' another",
       title + "gotoxy(300,1)\n",
       {"2:1 E Cursor position out of range",
        "2:8 N coordinates are 0 to 255, and the column given is 300", "2:1 E Compiler Error",
        "2:1 N " + stops}},
      {"slashes apart are no comment line", title + "/ / clrscr()\n", {"2:1 W '/' " + skipped}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, checked(c.source)) << c.label;
}

// zorvel reads a line piece only up to a NUL byte: the warning stands at
// the first of a piece and names what is dropped.
TEST(CheckerWarnings, NulBytes) {
  const std::string warning = "W NUL byte: zorvel reads the line only up to it";
  const std::string remove = "; remove the NUL byte";
  const struct {
    const char* label;
    std::string source;
    std::vector<std::string> expected;
  } cases[] = {
      {"statements after it",
       title + "gotoxy(1,1)" + std::string(1, '\0') + " clrscr() junk\n",
       {"2:12 " + warning + ", so it drops the 14 bytes after it ('clrscr() junk')" + remove}},
      {"nothing after it",
       title + "clrscr()" + std::string(1, '\0') + "\n",
       {"2:9 " + warning + ", and nothing follows it" + remove}},
      {"blanks after it",
       title + std::string(1, '\0') + "  \n",
       {"2:1 " + warning + ", so it drops the 2 bytes after it, blanks only" + remove}},
      {"one byte after it, then the next line read whole",
       title + "clrscr()" + std::string(1, '\0') + "x\n?\n",
       {"2:9 " + warning + ", so it drops the 1 byte after it ('x')" + remove,
        "3:1 E Unknow Symbol"}},
      {"one warning a piece, at the first",
       title + std::string(2, '\0') + "\n",
       {"2:1 " + warning + ", so it drops the 1 byte after it" + remove}},
      {"a long text named by its beginning",
       title + std::string(1, '\0') + std::string(50, 'b') + "\n",
       {"2:1 " + warning + ", so it drops the 50 bytes after it ('" + std::string(40, 'b') +
        "...')" + remove}},
      {"inside a string, which is then unclosed",
       title + "nputs(\"a" + std::string(1, '\0') + "b\")\n",
       {"2:1 E Unable to build (nputs) statement",
        "2:7 N nputs wants a string; the string that begins here has no closing double quote, so "
        "zorvel drops it with the rest of the line, and nputs finds the end of the line where "
        "the string belongs",
        "2:9 " + warning + ", so it drops the 3 bytes after it ('b\")')" + remove}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, checked(c.source)) << c.label;
}

// The first line of each error: zorvel's text, then its cause after a
// colon; where one mistake makes two errors, the second names the first.
TEST(CheckerErrors, FirstLinesSayWhatIsWrong) {
  const struct {
    const char* label;
    std::string source;
    std::vector<std::string> expected;  // each error's headline, in source order
  } cases[] = {
      {"an unclosed string",
       title + "nputs(\"abc\n",
       {"Unable to build (nputs) statement: the string at column 7 has no closing double quote"}},
      {"a single-quoted text: the statement's error follows from the symbol's",
       title + "nputs('Hi')\n",
       {"Unable to build (nputs) statement: nputs finds the end of the line where the string "
        "belongs, because of the token at 2:7",
        "Unknow Symbol: ' is no quote in ZorvelLang; a text is written in double quotes"}},
      {"a text too long: the statement's error follows from the token's",
       title + "nputs(\"" + std::string(35, 'a') + "\")\n",
       {"Unable to build (nputs) statement: nputs finds the end of the line where the string "
        "belongs, because of the token at 2:7",
        "Token too long: 35 characters of text, at most 27"}},
      {"a word too long",
       title + std::string(31, 'a') + "\n",
       {"Token too long: 31 characters, at most 29"}},
      {"an unknown symbol",
       title + "?\n",
       {"Unknow Symbol: '?' is no word, number or string of ZorvelLang"}},
      {"a tab",
       title + "\tclrscr()\n",
       {"Unknow Symbol: a tab does not separate tokens, so it is part of this one"}},
      {"a missing comma",
       title + "gotoxy(3 4)\n",
       {"Unable to build (gotoxy) statement: found the integer '4' where ',' belongs"}},
      {"variables",
       title + "gotoxy(x,y)\n",
       {"Unable to build (gotoxy) statement: found the word 'x' where the column belongs; there "
        "are no variables, only whole numbers"}},
      {"a negative number",
       title + "gotoxy(-1,0)\n",
       {"Unable to build (gotoxy) statement: found '-' where the column belongs; coordinates are "
        "0 to 255"}},
      {"a real number",
       title + "gotoxy(1.5,0)\n",
       {"Unable to build (gotoxy) statement: found the real number '1.5' where the column "
        "belongs; coordinates are whole numbers"}},
      {"a bare text",
       title + "nputs(Try again)\n",
       {"Unable to build (nputs) statement: found the word 'Try' where the string belongs; write "
        "it in double quotes"}},
      {"a style in quotes",
       title + "settextstyle(\"W_ON_B\")\n",
       {"Unable to build (settextstyle) statement: found the string '\"W_ON_B\"' where the style "
        "belongs; write it without quotes"}},
      {"a coordinate out of range, and the error that follows from it",
       title + "gotoxy(300,1)\n",
       {"Cursor position out of range: the column 300 is not within 0 to 255",
        "Compiler Error: the statement's code cannot be written, because of the error at 2:1"}},
      {"a coordinate read in 16 bits",
       title + "gotoxy(1,40000)\n",
       {"Cursor position out of range: the row 40000, read as -25536, is not within 0 to 255",
        "Compiler Error: the statement's code cannot be written, because of the error at 2:1"}},
      {"a style the generator does not know",
       title + "settextstyle(RED)\n",
       {"Incorrect Paramater in call to SetTextStyle: 'RED' is neither B_ON_W nor W_ON_B",
        "Compiler Error: the statement's code cannot be written, because of the error at 2:1"}},
      {"nothing to parse",
       "",
       {"Unable to parse program: no statement in the file could be built"}},
  };
  for (const auto& c : cases) {
    test::InScratchDir scratch;
    test::writeFile("t.zv", c.source);
    check::fileReport report = check::checkFile("t.zv");
    std::vector<std::string> found;
    for (const check::diagnostic* d : check::sourceOrder(report))
      if (d->kind == check::severity::error) found.push_back(check::headline(*d));
    EXPECT_EQ(c.expected, found) << c.label;
  }
}

// Each mend: "LINE:COLUMN+LENGTH REPLACEMENT", the diagnostic's and its
// notes', in source order.
TEST(CheckerErrors, FixIts) {
  const struct {
    const char* label;
    std::string source;
    std::vector<std::string> expected;
  } cases[] = {
      {"the whole bare text, up to the parenthesis",
       title + "nputs(Try again)\n",
       {"2:7+9 \"Try again\""}},
      {"a bare text to the end of the line",
       title + "nputs(Hello world  \n",
       {"2:7+11 \"Hello world\""}},
      {"a bare text too long for a string is named by its first word",
       title + "nputs(" + repeatedWord("word ", 6) + ")\n",
       {"2:7+4 \"word\""}},
      {"a single-quoted text", title + "nputs('Hi')\n", {"2:7+4 \"Hi\""}},
      {"a style in quotes", title + "settextstyle(\"W_ON_B\")\n", {"2:14+8 W_ON_B"}},
      {"a misspelt style", title + "settextstyle(W_ONB)\n", {"2:14+5 W_ON_B"}},
      {"a misspelt keyword", title + "nptus(\"x\")\n", {"2:1+5 nputs"}},
      {"no mend for a missing comma", title + "gotoxy(3 4)\n", {}},
  };
  for (const auto& c : cases) {
    test::InScratchDir scratch;
    test::writeFile("t.zv", c.source);
    check::fileReport report = check::checkFile("t.zv");
    std::vector<std::string> found;
    auto add = [&found](const std::vector<check::fixIt>& fixes) {
      for (const check::fixIt& f : fixes)
        found.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + "+" +
                        std::to_string(f.length) + " " + f.replacement);
    };
    for (const check::diagnostic* d : check::sourceOrder(report)) {
      add(d->fixes);
      for (const check::note& n : d->notes) add(n.fixes);
    }
    EXPECT_EQ(c.expected, found) << c.label;
  }
}

// Errors keep zorvel's order, the lexer's before the parser's, whatever
// their lines; printing puts them in source order.
TEST(CheckerErrors, ReportedInZorvelsOrderPrintedInSourceOrder) {
  test::InScratchDir scratch;
  test::writeFile("t.zv", title + "nputs(1)\n?\n");
  check::fileReport report = check::checkFile("t.zv");
  ASSERT_EQ(2u, report.diagnostics.size());
  EXPECT_EQ("3:1 E Unknow Symbol", shown(report.diagnostics[0]));
  EXPECT_EQ("2:1 E Unable to build (nputs) statement", shown(report.diagnostics[1]));
  EXPECT_EQ("2:1 E Unable to build (nputs) statement", shown(*check::sourceOrder(report)[0]));
}

// Source order against a stable sort by line (the whole file's last),
// column and kind, on reports of runs in order, of shuffled diagnostics,
// and of both, with many ties.
TEST(CheckerErrors, SourceOrderIsAStableSortByPlace) {
  auto before = [](const check::diagnostic* a, const check::diagnostic* b) {
    if ((a->line == 0) != (b->line == 0)) return b->line == 0;
    if (a->line != b->line) return a->line < b->line;
    if (a->column != b->column) return a->column < b->column;
    return a->kind == check::severity::error && b->kind == check::severity::warning;
  };
  uint32_t state = 12345;
  auto next = [&state](uint32_t range) {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>((state >> 8) % range);
  };
  for (int runs : {1, 2, 3, 17, 1000}) {
    check::fileReport report;
    for (int i = 0; i < 1000; ++i) {
      bool newRun = runs > 1 && next(1000) < runs;
      int32_t line = newRun || report.diagnostics.empty()
                         ? next(50)
                         : report.diagnostics.back().line + next(2);
      report.diagnostics.push_back(
          check::diagnostic{next(2) == 0 ? check::severity::error : check::severity::warning,
                            line,
                            next(4),
                            std::to_string(i),
                            nullptr,
                            {}});
    }
    std::vector<const check::diagnostic*> expected;
    for (const check::diagnostic& d : report.diagnostics) expected.push_back(&d);
    std::stable_sort(expected.begin(), expected.end(), before);
    EXPECT_EQ(expected, check::sourceOrder(report)) << runs << " runs";
  }
}

// ---- quoted source lines --------------------------------------------------

// What zorvel-check prints for the source, source lines and carets included.
std::string printed(const std::string& source) {
  test::InScratchDir scratch;
  test::writeFile("t.zv", source);
  check::fileReport report = check::checkFile("t.zv");
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  check::printReport(out, "t.zv", report, check::printSettings{false, false, false});
  fclose(out);
  std::string result(text, size);
  free(text);
  return result;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// What printSettings and silenced kinds make of a report, printed.
std::string printedReport(const check::fileReport& report, const check::printSettings& settings) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  check::printReport(out, "t.zv", report, settings);
  fclose(out);
  std::string result(text, size);
  free(text);
  return result;
}

// zorvel-check prints from the held warnings, a warning made whole at a
// time; the report others use makes them whole at once. Both print the
// same, in the same order, and the counts tell what was printed.
TEST(CheckerQuotes, HeldWarningsPrintAsTheWholeReport) {
  const struct {
    const char* label;
    std::string source;
  } sources[] = {
      {"off the screen, then the generator's error",
       "main(\"T\")\ngotoxy(30,2)\ngotoxy(300,2)\nnputs(\"x\")\n"},
      {"a build error, then the generator's", "main(\"T\")\nnputs(x)\ngotoxy(300,2)\n"},
      {"mains, inverse text, a long token and a bad style",
       "gotoxy(3,9)\nmain(\"T\")\nmain(\"U\")\nsettextstyle(W_ON_B)\n"
       "nputs(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\")\nsettextstyle(W_ON_X)\n"},
      {"wrap, scroll, tab, unclosed string and comments",
       "main(\"T\")\ngotoxy(20,7)\nnputs(\"abcdefgh\")\n\tnputs(\"a\")\nnputs(\"unclosed\n"
       "gotoxy(1,2) // c\n// nputs(\"a\")\nsettextstyle(W_ON_B)\n"},
      {"a warning before and after each statement",
       "gotoxy(30,9) main(\"T\") gotoxy(9,30) nputs(\"\xc3\xa9\\\\\") ?\n"
       "gotoxy(21,0) nputs(\"abcdefghijklmnopqrstuvwxyz\") x y\n"},
      {"no statement", "x y z\n"},
  };
  const std::vector<std::vector<std::string>> silencedSets = {
      {}, {"off-screen"}, {"scroll", "wrap"}, {"before-main", "extra-main", "unknown-word"}};
  const check::printSettings settingsSets[] = {
      {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}};
  for (const auto& c : sources) {
    test::InScratchDir scratch;
    test::writeFile("t.zv", c.source);
    for (const auto& silenced : silencedSets) {
      for (const check::printSettings& settings : settingsSets) {
        check::fileReport report = check::checkFile("t.zv");
        check::silenceWarnings(report, silenced);
        size_t errors = 0;
        for (const check::diagnostic& d : report.diagnostics)
          errors += d.kind == check::severity::error || settings.werror ? 1 : 0;
        check::checkedSource held = check::checkHeld("t.zv", false);
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        check::printedCounts counted = check::printChecked(out, "t.zv", held, silenced, settings);
        fclose(out);
        std::string printed(text, size);
        free(text);
        std::string label = std::string(c.label) + ", " + std::to_string(silenced.size()) +
                            " kinds silenced, brief " + std::to_string(settings.brief) +
                            ", werror " + std::to_string(settings.werror);
        EXPECT_EQ(printedReport(report, settings), printed) << label;
        EXPECT_EQ(errors, counted.errors) << label;
        EXPECT_EQ(report.diagnostics.size() - errors, counted.warnings) << label;
      }
    }
  }
}

TEST(CheckerQuotes, LongLinesAreCutAroundTheCaret) {
  const std::string seven = repeated("clrscr(); ", 7);  // 70 characters
  const std::string fifteen = repeated("clrscr(); ", 15);
  const std::string quoted = "  2 | ";
  const std::string under = "    | ";
  const struct {
    const char* label;
    std::string line;
    std::string expected;  // after the diagnostic's own line
  } cases[] = {
      {"72 characters are quoted whole", seven + " ?",
       quoted + seven + " ?\n" + under + std::string(71, ' ') + "^\n"},
      {"one more is cut before the caret", seven + "  ?",
       quoted + "..." + seven.substr(4) + "  ?\n" + under + std::string(71, ' ') + "^\n"},
      {"cut on both sides", fifteen + "?" + repeated(" clrscr();", 10),
       quoted + "...); clrscr(); clrscr(); clrscr(); ? clrscr(); clrscr(); clrscr(); c...\n" +
           under + std::string(36, ' ') + "^\n"},
      {"cut after the caret", "?" + repeated(" clrscr();", 10),
       quoted + "? clrscr(); clrscr(); clrscr(); clrscr(); clrscr(); clrscr(); clrscr(...\n" +
           under + "^\n"},
  };
  for (const auto& c : cases) {
    std::string output = printed(title + c.line + "\n");
    size_t quote = output.rfind(": error: Unknow Symbol");
    ASSERT_NE(std::string::npos, quote) << c.label << "\n" << output;
    quote = output.find('\n', quote) + 1;
    EXPECT_EQ(c.expected, output.substr(quote, c.expected.size())) << c.label;
  }
}

// What stands under a diagnostic's own line: the gutter with the line
// number (three places at least), the underline over the token (within the
// part of the line shown), and the fix-it's replacement where it begins.
TEST(CheckerQuotes, GutterUnderlineAndFixIt) {
  const struct {
    const char* label;
    std::string source;
    std::string expected;  // the first diagnostic's lines, its own line left out
  } cases[] = {
      {"a word underlined whole, its keyword under it", title + "nptus(\"x\")\n",
       "  2 | nptus(\"x\")\n    | ^~~~~\n    | nputs\n"},
      {"a one-character token is a caret alone", title + "  ?\n", "  2 |   ?\n    |   ^\n"},
      {"a line number of four digits widens the gutter", title + std::string(998, '\n') + "?\n",
       "1000 | ?\n     | ^\n"},
      {"a bare text's fix-it reaches past the token it stands under", title + "nputs(Try again)\n",
       "  2 | nputs(Try again)\n    | ^~~~~\n"},
      {"an underline stops where the quote is cut",
       title + std::string(80, ' ') + std::string(40, 'a') + "\n",
       "  2 | ..." + std::string(33, ' ') + std::string(33, 'a') + "...\n    |    " +
           std::string(33, ' ') + "^" + std::string(32, '~') + "\n"},
  };
  for (const auto& c : cases) {
    std::string output = printed(c.source);
    size_t first = output.find('\n') + 1;
    size_t next = output.find("\nt.zv:", first);
    std::string under =
        output.substr(first, next == std::string::npos ? std::string::npos : next + 1 - first);
    EXPECT_EQ(c.expected, under) << c.label << "\n" << output;
  }
  std::string notes = printed(title + "nputs(Try again)\n");
  EXPECT_NE(std::string::npos,
            notes.find("  2 | nputs(Try again)\n    |       ^~~\n    |       \"Try again\"\n"))
      << notes;
}

bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

size_t characters(const std::string& text) {
  size_t count = 0;
  for (char c : text) count += startsCharacter(c) ? 1 : 0;
  return count;
}

// The byte where the character numbered index (from 0) begins, or the end.
size_t characterAt(const std::string& text, size_t index) {
  size_t at = 0;
  for (; at < text.size(); ++at)
    if (startsCharacter(text[at]) && index-- == 0) break;
  return at;
}

std::string characterOf(const std::string& text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && !startsCharacter(text[end])) ++end;
  return at < text.size() ? text.substr(at, end - at) : "";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Every diagnostic on lines of two-byte characters, tabs and errors at many
// columns: the quote holds at most 72 characters (73 with a caret behind the
// last), is the line itself when the line fits, else a part of it that cuts
// no character in two, and the caret stands under the diagnostic's column.
TEST(CheckerQuotes, TheCaretStandsUnderItsCharacter) {
  const std::string unit = "nputs(\"\xc3\xa9t\xc3\xa9\") clrscr();\t";
  std::string source = title;
  for (int before : {0, 1, 2, 3, 5, 8, 13, 21})
    for (int after : {0, 1, 4, 9})
      source += repeated(unit, before) + " ?" + repeated(unit, after) + "\n";
  std::vector<std::string> sourceLines = linesOf(source);
  std::vector<std::string> out = linesOf(printed(source));
  // What follows the gutter ("  8 | ", "    | ").
  auto afterGutter = [](const std::string& text) {
    size_t bar = text.find(" | ");
    return bar == std::string::npos ? "no gutter: " + text : text.substr(bar + 3);
  };
  size_t cuts = 0;
  for (size_t i = 0; i + 2 < out.size(); ++i) {
    // A fix-it's line follows some: only a diagnostic's own line starts a group.
    if (out[i].compare(0, 5, "t.zv:") != 0) continue;
    const std::string quote = afterGutter(out[i + 1]);
    std::string caret = afterGutter(out[i + 2]);
    int line = 0, column = 0;
    ASSERT_EQ(2, sscanf(out[i].c_str(), "t.zv:%d:%d:", &line, &column)) << out[i];
    const std::string& whole = sourceLines[static_cast<size_t>(line) - 1];
    std::string at = out[i] + "\n" + quote + "\n" + caret;
    // The underline after the caret goes: the caret alone places the column.
    size_t caretAt = caret.find('^');
    ASSERT_NE(std::string::npos, caretAt) << at;
    ASSERT_EQ(std::string::npos, caret.find_first_not_of("~\t", caretAt + 1)) << at;
    caret.erase(caretAt + 1);
    // A column inside a character, where a piece of the line ends, is that
    // character's.
    size_t byte = static_cast<size_t>(column) - 1;
    while (byte > 0 && byte < whole.size() && !startsCharacter(whole[byte])) --byte;
    std::string expected = characterOf(whole, byte);
    EXPECT_EQ(expected, characterOf(quote, characterAt(quote, caret.size() - 1))) << at;
    EXPECT_LE(characters(quote) + (expected.empty() ? 1 : 0), 72u) << at;
    if (characters(whole) <= 72) {
      EXPECT_EQ(whole, quote) << at;
      continue;
    }
    ++cuts;
    std::string shown = quote;
    if (shown.compare(0, 3, "...") == 0) shown.erase(0, 3);
    if (shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0)
      shown.erase(shown.size() - 3);
    EXPECT_NE(std::string::npos, whole.find(shown)) << at;
    EXPECT_TRUE(startsCharacter(shown[0])) << at;
  }
  EXPECT_GT(cuts, 20u);
}

// A line of 64 KiB draws a warning at every 254th character; each quotes
// its part of the line, so the output grows with the line, not with its
// square (16 MB, were each to quote the line whole).
TEST(CheckerQuotes, OutputGrowsWithTheLine) {
  const size_t length = size_t{64} << 10;
  std::string output = printed(title + std::string(length, ' ') + "?\n");
  EXPECT_EQ(length / 254, static_cast<size_t>(std::count(output.begin(), output.end(), '^')) - 1);
  EXPECT_LT(output.size(), length * 3);
}

// A lead byte followed by 64 KiB of continuation bytes is one "character"
// to a count of character starts: each diagnostic on it still quotes at
// most 72 characters of at most 4 bytes, not the whole line.
TEST(CheckerQuotes, ARunOfContinuationBytesIsQuotedInPart) {
  const size_t length = size_t{64} << 10;
  std::string output = printed(title + "\xC3" + std::string(length, '\x80') + "\n");
  size_t diagnostics = static_cast<size_t>(std::count(output.begin(), output.end(), '^'));
  EXPECT_LT(length / 254, diagnostics);
  EXPECT_LT(output.size(), diagnostics * 600) << diagnostics;
}

TEST(CheckerWarnings, CleanProgramsGiveNone) {
  for (const char* example : {"hello.zv", "menu.zv", "corners.zv"})
    EXPECT_EQ(std::vector<std::string>{},
              checked(test::readFile(std::string(EXAMPLES_DIR) + "/" + example)))
        << example;
  EXPECT_EQ(std::vector<std::string>{},
            checked("MAIN(\"All\")\r\n{\r\n  ClrScr();\r\n  settextstyle(w_on_b);\r\n"
                    "  gotoxy(0,0); nputs(\"a b;c,d(e) f=g+h\");\r\n"
                    "  settextstyle{B_ON_W}; gotoxy(20,7); nputs(\"z\");\r\n}\r\n"));
}

// Each diagnostic and note spans the token it names: "LINE:COLUMN+LENGTH"
// for the diagnostic, then its notes, in source order.
std::vector<std::string> spans(const check::fileReport& report) {
  auto span = [](int32_t line, int32_t column, int32_t length) {
    return std::to_string(line) + ":" + std::to_string(column) + "+" + std::to_string(length);
  };
  std::vector<std::string> found;
  for (const check::diagnostic* d : check::sourceOrder(report)) {
    found.push_back(span(d->line, d->column, d->length));
    for (const check::note& n : d->notes) found.push_back(" " + span(n.line, n.column, n.length));
  }
  return found;
}

TEST(CheckerSpans, EachCoversTheTokenItNames) {
  const std::vector<Case> cases = {
      {"a skipped word", title + "clrsrc()\n", {"2:1+6"}},
      {"a statement that fails, and what it found", title + "gotoxy(3 4)\n", {"2:1+6", " 2:10+1"}},
      {"a style in quotes", title + "settextstyle(\"W_ON_B\")\n", {"2:1+12", " 2:14+8"}},
      {"a bare text", title + "nputs(Try again)\n", {"2:1+5", " 2:7+3"}},
      {"an unknown symbol", title + "  ?\n", {"2:3+1"}},
      {"a token too long", title + "abcdefghijklmnopqrstuvwxyzABCD\n", {"2:1+30", " 2:1+30"}},
      {"an unclosed string", title + "x \"abc\n", {"2:1+1", "2:3+4"}},
      {"a coordinate out of range",
       title + "gotoxy(300,1)\n",
       {"2:1+6", " 2:8+3", "2:1+6", " 2:1+6"}},
      {"the cursor off the screen", title + "gotoxy(30,1)\n", {"2:8+2"}},
      {"a comment line", title + "// clrscr\n", {"2:1+2"}},
      {"a byte past 127 and a backslash", title + "nputs(\"a\xC3\xA9\\\")\n", {"2:9+1", "2:11+1"}},
      {"text that scrolls",
       title + "gotoxy(0,7) nputs(\"" + std::string(25, 'x') + "\")\n",
       {"2:41+4"}},
      {"no main", "clrscr()\n", {"1:1+6"}},
      {"the whole file", "", {"0:0+0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, spans(check::checkText(c.source))) << c.label;
}

// A source held in memory gives what the same source in a file gives, and
// no file appears.
TEST(CheckerSpans, TextInMemoryIsCheckedAsAFile) {
  const std::vector<std::string> sources = {title + "clrsrc()\ngotoxy(3 4)\n",
                                            "main(\"T\")\r\nnputs(1)\r\n ?\r\n", "", "\xFF\xFE?\n"};
  for (const std::string& source : sources) {
    std::vector<std::string> fromFile = checked(source);
    test::InScratchDir scratch;
    check::fileReport report = check::checkText(source);
    std::vector<std::string> fromMemory;
    for (const check::diagnostic* d : check::sourceOrder(report)) {
      fromMemory.push_back(shown(*d));
      for (const check::note& n : d->notes)
        fromMemory.push_back(std::to_string(n.line) + ":" + std::to_string(n.column) + " N " +
                             n.text);
    }
    EXPECT_EQ(fromFile, fromMemory) << source;
    EXPECT_EQ(std::vector<std::string>{}, test::namesIn(".")) << source;
  }
}

}  // namespace

// The server's parts in-process: positions in UTF-16 code units, the
// framing, each quick fix applied and the result checked again by the
// engine, and formatting, whose result must compile to the same complr.out.
#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checker.h"
#include "exchange.h"
#include "framing.h"
#include "process.h"
#include "server.h"

namespace {

using lsptest::json;

TEST(Positions, CodeUnitsAndBytes) {
  struct Case {
    const char* label;
    std::string line;
    size_t bytes;
    size_t units;
  };
  const std::vector<Case> cases = {
      {"ASCII", "gotoxy(1,2)", 7, 7},
      {"a two-byte character", "\"\xC3\xA9\" ?", 4, 3},
      {"a four-byte character: two units", "\"\xF0\x9F\x98\x80\" ?", 6, 4},
      {"a byte that starts no character", "\xFF\xFE x", 3, 3},
      {"a character cut short", "\xE2\x82 x", 3, 3},
      {"an overlong form", "\xC0\xAF x", 3, 3},
      {"a surrogate in UTF-8", "\xED\xA0\x80 x", 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.units, lsp::utf16Length(c.line, c.bytes)) << c.label;
    EXPECT_EQ(c.bytes, lsp::byteOffset(c.line, c.units)) << c.label;
  }
  // A unit inside a pair leads past the character, one past the line to its end.
  EXPECT_EQ(5u, lsp::byteOffset("\"\xF0\x9F\x98\x80\"", 2));
  EXPECT_EQ(6u, lsp::byteOffset("\"\xF0\x9F\x98\x80\"", 40));
}

// Bytes that are no UTF-8 stand for characters while the message is read,
// and come back in the text; a text of UTF-8 alone is left as it is.
TEST(Positions, BytesThatAreNoUtf8ComeBack) {
  struct Case {
    std::string text;
    bool changed;
  };
  const std::vector<Case> cases = {{"a\xE9"
                                    "b\x80\xFF\xC3",
                                    true},
                                   {"\xF0\x9F\x98", true},
                                   {"ok \xC3\xA9 \xEF\x9E\x80", false}};
  for (const Case& c : cases) {
    bool changed = false;
    std::string read = lsp::bytesAsCharacters(c.text, changed);
    EXPECT_EQ(c.changed, changed) << c.text;
    EXPECT_TRUE(json::accept(json(read).dump())) << c.text;
    if (changed) lsp::charactersAsBytes(read);
    EXPECT_EQ(c.text, read);
  }
}

TEST(Positions, LinesAndChanges) {
  lsp::document doc("main(\"T\")\r\nclrscr()\r\n");
  ASSERT_EQ(3u, doc.lineCount());
  EXPECT_EQ("clrscr()", doc.line(1));
  EXPECT_TRUE(doc.replace({{1, 0}, {1, 6}}, "gotoxy"));
  EXPECT_EQ("main(\"T\")\r\ngotoxy()\r\n", doc.text());
  EXPECT_TRUE(doc.replace({{1, 6}, {1, 99}}, "(1,2)"));  // past the end: to the line's end
  EXPECT_EQ("main(\"T\")\r\ngotoxy(1,2)\r\n", doc.text());
  for (lsp::range outside :
       {lsp::range{{3, 0}, {3, 0}}, lsp::range{{1, 4}, {1, 2}}, lsp::range{{0, 0}, {7, 0}}})
    EXPECT_FALSE(doc.replace(outside, "x"));
  EXPECT_EQ("main(\"T\")\r\ngotoxy(1,2)\r\n", doc.text());
}

TEST(Framing, FramesWholeSplitAndBroken) {
  struct Case {
    const char* label;
    std::string input;
    std::vector<std::string> read;  // each body, or "!" for a frame refused
  };
  const std::string good = "Content-Length: 2\r\n\r\n{}";
  const std::vector<Case> cases = {
      {"two frames, another header, any case",
       good + "content-length: 3\r\nContent-Type: x\r\n\r\n[1]",
       {"{}", "[1]"}},
      {"no Content-Length", "Content-Type: x\r\n\r\n{}" + good, {"!", "{}"}},
      {"not a number", "Content-Length: 2x\r\n\r\n{}" + good, {"!", "{}"}},
      {"negative", "Content-Length: -2\r\n\r\n{}" + good, {"!", "{}"}},
      {"past the limit", "Content-Length: 67108865\r\n\r\n" + good, {"!", "{}"}},
      {"at the limit, not all there", "Content-Length: 67108864\r\n\r\n{}", {}},
      {"a header without end", std::string(9000, 'x') + good, {"!", "{}"}},
      {"an empty body", "Content-Length: 0\r\n\r\n", {""}},
  };
  for (const Case& c : cases) {
    // Fed byte by byte, as a pipe may give it.
    lsp::frameReader reader;
    std::vector<std::string> read;
    for (char byte : c.input) {
      reader.feed(&byte, 1);
      std::string body;
      std::string why;
      for (lsp::frameReader::result r;
           (r = reader.next(body, why)) != lsp::frameReader::result::needMore;)
        read.push_back(r == lsp::frameReader::result::message ? body : "!");
    }
    EXPECT_EQ(c.read, read) << c.label;
    EXPECT_LE(reader.held(), lsp::maxHeaderBytes + 64) << c.label;
  }
}

// A server in this process, its messages parsed.
struct session {
  lsp::server server;
  std::vector<json> sent;
  json call(const std::string& method, const json& params) {
    std::vector<std::string> out;
    server.handle(
        json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump(), out);
    for (const std::string& m : out) sent.push_back(json::parse(m));
    return sent.back();
  }
  void tell(const std::string& method, const json& params) {
    std::vector<std::string> out;
    server.handle(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump(), out);
    for (const std::string& m : out) sent.push_back(json::parse(m));
  }
  session() { call("initialize", json::object()); }
};

const std::string uri = "file:///home/ti/a.zv";

// The text with the edits applied, last first, as they do not overlap.
std::string applied(const std::string& text, json edits) {
  lsp::document doc(text);
  std::sort(edits.begin(), edits.end(), [](const json& a, const json& b) {
    return lsp::rangeFrom(a["range"]).start.line > lsp::rangeFrom(b["range"]).start.line ||
           (lsp::rangeFrom(a["range"]).start.line == lsp::rangeFrom(b["range"]).start.line &&
            lsp::rangeFrom(a["range"]).start.character >
                lsp::rangeFrom(b["range"]).start.character);
  });
  for (const json& e : edits) EXPECT_TRUE(doc.replace(lsp::rangeFrom(e["range"]), e["newText"]));
  return doc.text();
}

TEST(QuickFixes, EachLeavesAProgramZorvelCheckAccepts) {
  struct Case {
    const char* label;
    std::string source;
    std::string title;
    std::string fixed;
  };
  const std::string t = "main(\"T\")\n";
  const std::vector<Case> cases = {
      {"did you mean", t + "clrsrc();\n", "Replace with 'clrscr'", t + "clrscr();\n"},
      {"a bare text", t + "nputs(Try again);\n", "Put the text in double quotes",
       t + "nputs(\"Try again\");\n"},
      {"a bare text with blanks before the parenthesis", t + "nputs( Try  again  )\n",
       "Put the text in double quotes", t + "nputs( \"Try  again\"  )\n"},
      {"a quoted style", t + "settextstyle(\"B_ON_W\");\n", "Write the style without quotes",
       t + "settextstyle(B_ON_W);\n"},
      {"a comma", t + "gotoxy(3 4);\n", "Put a comma between the column and the row",
       t + "gotoxy(3,4);\n"},
      {"a comment line", t + "// says hello\nclrscr();\n", "Remove the line", t + "clrscr();\n"},
      {"a comment as the last line", t + "// the end", "Remove the line", t},
  };
  for (const Case& c : cases) {
    session s;
    s.tell("textDocument/didOpen", lsptest::openParams(uri, c.source));
    json actions = s.call(
        "textDocument/codeAction",
        {{"textDocument", {{"uri", uri}}},
         {"range",
          {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 9}, {"character", 0}}}}},
         {"context", {{"diagnostics", json::array()}}}})["result"];
    ASSERT_EQ(1u, actions.size()) << c.label << actions.dump();
    EXPECT_EQ(c.title, actions[0]["title"]) << c.label;
    std::string fixed = applied(c.source, actions[0]["edit"]["changes"][uri]);
    EXPECT_EQ(c.fixed, fixed) << c.label;
    EXPECT_TRUE(check::checkText(fixed).diagnostics.empty()) << c.label;
  }
}

std::string compiled(const proc::scratchDir& dir, const std::string& name,
                     const std::string& source) {
  EXPECT_TRUE(proc::writeFile(dir.file(name + ".zv"), source));
  check::compileFile(dir.file(name + ".zv").c_str(), dir.file(name + ".out").c_str());
  std::string assembly;
  EXPECT_TRUE(proc::readFile(dir.file(name + ".out"), assembly));
  return assembly;
}

// The generator numbers a text's label by its record in the token file,
// which counts the line ends before it: statements that shared a line take
// lines of their own, so their labels move on. Such a case compares the
// assembly with each label numbered by its first appearance.
std::string labelsInOrder(const std::string& assembly) {
  static const std::regex label("LB[0-9]+");
  std::map<std::string, int> numbers;
  std::string out;
  auto from = assembly.cbegin();
  for (std::sregex_iterator i(assembly.begin(), assembly.end(), label), end; i != end; ++i) {
    out.append(from, assembly.cbegin() + i->position());
    auto found = numbers.emplace(i->str(), static_cast<int>(numbers.size()) + 1).first;
    out += "LB" + std::to_string(found->second);
    from = assembly.cbegin() + i->position() + i->length();
  }
  return out.append(from, assembly.cend());
}

TEST(Formatting, OneStatementALineThatCompilesTheSame) {
  struct Case {
    const char* label;
    std::string source;
    std::string formatted;  // empty: left as it is
    bool sameLabels;
  };
  const std::vector<Case> cases = {
      {"blanks, case and semicolons, a line each",
       "main(\"T\")\n\n  CLRSCR ( )\nnputs(\"a  ;b\") ;\ngotoxy( 1 , 2 )\n\nnputs(\"b\")\n",
       "main(\"T\");\n\nclrscr();\nnputs(\"a  ;b\");\ngotoxy(1,2);\n\nnputs(\"b\");\n", true},
      {"statements on one line", "main(\"Hi\") clrscr() gotoxy( 1 , 2 ) nputs(\"a  ;b\")\n",
       "main(\"Hi\");\nclrscr();\ngotoxy(1,2);\nnputs(\"a  ;b\");\n", false},
      {"the file's case, CR LF and braces",
       "MAIN(\"X\")\r\n{\r\nCLRSCR; settextstyle(w_on_b)\r\n  NPUTS(\"q\") }\r\n",
       "MAIN(\"X\");\r\n{\r\n  CLRSCR();\r\n  SETTEXTSTYLE(w_on_b);\r\n  NPUTS(\"q\");\r\n}\r\n",
       false},
      {"already formatted", "main(\"T\");\nclrscr();\n", "", true},
      {"an error: a statement over two lines", "main(\"T\")\ngotoxy(1,\n2)\n", "", true},
      {"an error", "main(\"T\")\ngotoxy(1 2)\n", "", true},
      {"a word zorvel skips", "main(\"T\")\nhello clrscr()\n", "", true},
  };
  proc::scratchDir dir;
  for (const Case& c : cases) {
    session s;
    s.tell("textDocument/didOpen", lsptest::openParams(uri, c.source));
    json edits = s.call("textDocument/formatting",
                        {{"textDocument", {{"uri", uri}}},
                         {"options", {{"tabSize", 2}, {"insertSpaces", true}}}})["result"];
    if (c.formatted.empty()) {
      EXPECT_EQ(json::array(), edits) << c.label;
      continue;
    }
    std::string formatted = applied(c.source, edits);
    EXPECT_EQ(c.formatted, formatted) << c.label;
    std::string before = compiled(dir, "before", c.source);
    std::string after = compiled(dir, "after", formatted);
    EXPECT_NE(std::string::npos, before.find("Main Program")) << c.label;
    if (c.sameLabels)
      EXPECT_EQ(before, after) << c.label;
    else
      EXPECT_EQ(labelsInOrder(before), labelsInOrder(after)) << c.label;
  }
}

TEST(Documents, SymbolsAndMemoryHeld) {
  session s;
  s.tell("textDocument/didOpen",
         lsptest::openParams(uri, "clrscr()\nmain(\"T\")\ngotoxy(1,2)\nnputs(\"x\")\n"));
  json symbols = s.call("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
  std::string why;
  EXPECT_TRUE(lsptest::matches(
      {{"result",
        {{{"name", "clrscr()"}, {"kind", 12}},
         {{"name", "main(\"T\")"},
          {"kind", 2},
          {"range", {{"end", {{"line", 3}, {"character", 9}}}}},
          {"children", {{{"name", "gotoxy(1,2)"}}, {{"name", "nputs(\"x\")"}}}}}}}},
      symbols, why))
      << why;
  // Documents opened and closed leave nothing held.
  for (int i = 0; i < 100; ++i) {
    std::string name = "file:///home/ti/" + std::to_string(i) + ".zv";
    s.tell("textDocument/didOpen", lsptest::openParams(name, std::string(10000, 'x')));
    s.tell("textDocument/didClose", {{"textDocument", {{"uri", name}}}});
  }
  EXPECT_EQ(1u, s.server.documents().size());
}

}  // namespace

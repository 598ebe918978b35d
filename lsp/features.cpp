// Hover, completion, signature help, code actions, document symbols and
// formatting. The statements' forms are the engine's (formOf, textStyles),
// the screen's size its rules (screen.h); the quick fixes start from the
// engine's diagnostics and notes, found by what they say and where.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "records.h"
#include "server.h"

namespace lsp {

namespace {

// One line of meaning for each statement, by its type.
const char* const meanings[numberOfKeywords] = {
    "Begins the program: its title, shown by the shell, and its origin. One main, first.",
    "Clears the screen.", "Writes the text at the cursor, which moves on past it.",
    "Moves the cursor to a column and a row.", "Chooses the style of the text written after it."};
// What each of textStyles shows.
const char* const styleMeanings[2] = {"normal text: black on white",
                                      "inverse text: white on black"};

// The characters between a string's quotes: a token holds at most
// maxTokenText, both quotes counted.
constexpr int maxTextLength = maxTokenText - 2;

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string uppered(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string keywordName(int type) { return lowered(keywordText(static_cast<int16_t>(type))); }

// "the column" -> "column".
std::string argumentName(const check::argumentForm& argument) {
  std::string name = argument.place;
  return name.compare(0, 4, "the ") == 0 ? name.substr(4) : name;
}

bool isComma(const check::argumentForm& argument) { return argument.type == specialToken; }

tokenKind kindFor(int16_t recordType) {
  switch (recordType) {
    case integerToken: return tokenKind::integer;
    case stringToken: return tokenKind::string;
    case specialToken: return tokenKind::special;
    default: return tokenKind::word;
  }
}

// gotoxy(column,row), nputs("string"); with snippet, the editor's tab stops
// in place of each name, settextstyle's a choice of the styles.
std::string formText(int type, bool snippet) {
  const check::statementForm& form = check::formOf(static_cast<int16_t>(type));
  std::string text = keywordName(type) + "(";
  int stop = 0;
  for (int i = 0; i < form.count; ++i) {
    const check::argumentForm& argument = form.arguments[i];
    if (isComma(argument)) {
      text += ",";
      continue;
    }
    std::string name = argumentName(argument);
    if (snippet) {
      ++stop;
      std::string stopName = "${" + std::to_string(stop);
      if (argument.type == identifierToken)
        stopName.append("|")
            .append(check::textStyles[0])
            .append(",")
            .append(check::textStyles[1])
            .append("|}");
      else
        stopName.append(":").append(name).append("}");
      name = std::move(stopName);
    }
    text += argument.type == stringToken ? "\"" + name + "\"" : name;
  }
  return text + (snippet ? ");" : ")");
}

std::string formHover(int type) {
  return "```zorvel\n" + formText(type, false) + "\n```\n" + meanings[type];
}

// A statement as the parser reads it: its keyword, and as many of its
// form's tokens after it as fit, braces passed over as the lexer drops them.
struct statement {
  int type;
  size_t keyword;                 // index in the tokens
  std::vector<size_t> arguments;  // indexes of the tokens of its form that fit
  bool complete;
};

std::vector<statement> statementsOf(const std::vector<token>& tokens) {
  std::vector<statement> all;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != tokenKind::keyword) continue;
    statement s{tokens[i].keyword, i, {}, false};
    const check::statementForm& form = check::formOf(static_cast<int16_t>(s.type));
    size_t next = i + 1;
    for (int a = 0; a < form.count; ++a, ++next) {
      while (next < tokens.size() && tokens[next].kind == tokenKind::brace) ++next;
      if (next >= tokens.size() || tokens[next].kind != kindFor(form.arguments[a].type)) break;
      s.arguments.push_back(next);
    }
    s.complete = s.arguments.size() == static_cast<size_t>(form.count);
    if (!s.arguments.empty()) i = s.arguments.back();
    all.push_back(std::move(s));
  }
  return all;
}

// The token the position is in or just behind.
const token* tokenAt(const std::vector<token>& tokens, const document& doc, position at,
                     size_t& index) {
  if (at.line >= doc.lineCount()) return nullptr;
  size_t byte = byteOffset(doc.line(at.line), at.character);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const token& t = tokens[i];
    if (t.line == at.line && byte >= t.start && byte <= t.start + t.length) {
      index = i;
      return &t;
    }
  }
  return nullptr;
}

// A decimal token's value, held at the first value past the largest
// coordinate so that a long one cannot overflow.
long valueOf(std::string_view digits) {
  long value = 0;
  for (char c : digits) value = std::min<long>(value * 10 + (c - '0'), maxCursorCoordinate + 1L);
  return value;
}

std::string coordinateHover(const check::argumentForm& argument, long value, int onScreen) {
  std::string name = argumentName(argument);
  std::string text = "The " + name + ": " + name + "s 0 to " + std::to_string(onScreen - 1) +
                     " are on the screen, 0 to " + std::to_string(maxCursorCoordinate) +
                     " accepted; ";
  if (value < onScreen) return text + "this one is on the screen.";
  if (value <= maxCursorCoordinate) return text + "this one is off the screen.";
  return text + "this one is out of range.";
}

// Where the cursor stands when statement number upTo starts: gotoxy moves
// it, each character of an nputs steps it as the calculator does.
screenRules::textCursor cursorBefore(const std::vector<statement>& all, size_t upTo,
                                     const std::vector<token>& tokens, const document& doc) {
  screenRules::textCursor cursor{0, 0};
  for (size_t i = 0; i < upTo; ++i) {
    const statement& s = all[i];
    if (!s.complete) continue;
    if (s.type == gotoxyStatement) {
      long x = valueOf(textOf(doc, tokens[s.arguments.front()]));
      long y = valueOf(textOf(doc, tokens[s.arguments.back()]));
      if (x <= maxCursorCoordinate && y <= maxCursorCoordinate)
        cursor = {static_cast<uint8_t>(y), static_cast<uint8_t>(x)};
    } else if (s.type == nputsStatement) {
      size_t length = tokens[s.arguments.front()].length;
      for (size_t c = 2; c < length; ++c) screenRules::placeCharacter(cursor);
    }
  }
  return cursor;
}

std::string textHover(const std::vector<statement>& all, size_t which,
                      const std::vector<token>& tokens, const document& doc) {
  const token& t = tokens[all[which].arguments.front()];
  long length = static_cast<long>(t.length) - 2;
  std::string text = "A text of " + std::to_string(length) + " of at most " +
                     std::to_string(maxTextLength) + " characters";
  if (length > maxTextLength) text += ": too long";
  screenRules::textCursor cursor = cursorBefore(all, which, tokens, doc);
  if (length <= 0) return text + ".";
  std::string from =
      "row " + std::to_string(cursor.row) + ", column " + std::to_string(cursor.column);
  screenRules::characterPlace last{};
  int scrolled = 0;
  for (long c = 0; c < length; ++c) {
    last = screenRules::placeCharacter(cursor);
    scrolled += last.scrolledRows;
  }
  text += "; from " + from + " of the " + std::to_string(screenRules::columns) +
          "-column rows it ends at row " + std::to_string(last.row) + ", column " +
          std::to_string(last.column);
  if (scrolled > 0) text += ", the screen scrolled up " + std::to_string(scrolled) + " rows";
  return text + ".";
}

json markdown(const std::string& text, const document& doc, const token& t) {
  return {{"contents", {{"kind", "markdown"}, {"value", text}}},
          {"range", toJson({doc.at(t.line, t.start), doc.at(t.line, t.start + t.length)})}};
}

// The text before the position on its line, and the word being typed there.
std::string_view before(const document& doc, position at, std::string_view& word) {
  std::string_view line = doc.line(at.line);
  std::string_view head = line.substr(0, byteOffset(line, at.character));
  size_t start = head.size();
  while (start > 0 &&
         (std::isalnum(static_cast<unsigned char>(head[start - 1])) != 0 || head[start - 1] == '_'))
    --start;
  word = head.substr(start);
  return head.substr(0, start);
}

std::string_view trimmedEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool endsWithKeywordCall(std::string_view head, int type) {
  head = trimmedEnd(head);
  if (head.empty() || head.back() != '(') return false;
  head = trimmedEnd(head.substr(0, head.size() - 1));
  std::string keyword = keywordText(static_cast<int16_t>(type));
  return head.size() >= keyword.size() &&
         uppered(head.substr(head.size() - keyword.size())) == keyword;
}

json edit(const range& r, const std::string& text) {
  return {{"range", toJson(r)}, {"newText", text}};
}

json quickFix(const std::string& title, const std::string& uri, const json& diagnostic,
              json edits) {
  return {{"title", title},
          {"kind", "quickfix"},
          {"diagnostics", json::array({diagnostic})},
          {"edit", {{"changes", {{uri, std::move(edits)}}}}}};
}

// The text after marker in text, up to the first of ends; empty when
// marker is not there.
std::string after(const std::string& text, const std::string& marker, const char* ends) {
  size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  at += marker.size();
  return text.substr(at, text.find_first_of(ends, at) - at);
}

}  // namespace

json hoverAt(const openDocument& doc, position at) {
  std::vector<token> tokens = tokensOf(doc.text);
  size_t index = 0;
  const token* t = tokenAt(tokens, doc.text, at, index);
  if (t == nullptr) return nullptr;
  if (t->kind == tokenKind::keyword) return markdown(formHover(t->keyword), doc.text, *t);
  std::string word = uppered(textOf(doc.text, *t));
  for (int i = 0; i < 2; ++i)
    if (t->kind == tokenKind::word && word == check::textStyles[i])
      return markdown("```zorvel\n" + formText(settextstyleStatement, false) + "\n```\n" +
                          check::textStyles[i] + ": " + styleMeanings[i],
                      doc.text, *t);
  std::vector<statement> all = statementsOf(tokens);
  for (size_t s = 0; s < all.size(); ++s) {
    const std::vector<size_t>& arguments = all[s].arguments;
    auto argument = std::find(arguments.begin(), arguments.end(), index);
    if (argument == arguments.end()) continue;
    const check::argumentForm& form =
        check::formOf(static_cast<int16_t>(all[s].type)).arguments[argument - arguments.begin()];
    if (all[s].type == gotoxyStatement && t->kind == tokenKind::integer) {
      bool column = argument == arguments.begin();
      return markdown(coordinateHover(form, valueOf(textOf(doc.text, *t)),
                                      column ? screenRules::columns : screenRules::rows),
                      doc.text, *t);
    }
    if (all[s].type == nputsStatement && t->kind == tokenKind::string)
      return markdown(textHover(all, s, tokens, doc.text), doc.text, *t);
  }
  return nullptr;
}

json completionAt(const openDocument& doc, position at) {
  json items = json::array();
  if (at.line >= doc.text.lineCount()) return items;
  std::string_view word;
  std::string_view head = before(doc.text, at, word);
  if (endsWithKeywordCall(head, settextstyleStatement)) {
    for (int i = 0; i < 2; ++i)
      items.push_back(
          {{"label", check::textStyles[i]}, {"kind", 20}, {"detail", styleMeanings[i]}});
    return items;
  }
  std::string_view rest = trimmedEnd(head);
  if (!rest.empty() && strchr(";){}", rest.back()) == nullptr) return items;
  for (int type = 0; type < numberOfKeywords; ++type)
    items.push_back({{"label", keywordName(type)},
                     {"kind", 15},
                     {"detail", formText(type, false)},
                     {"documentation", meanings[type]},
                     {"insertTextFormat", 2},
                     {"insertText", formText(type, true)}});
  return items;
}

json signatureAt(const openDocument& doc, position at) {
  if (at.line >= doc.text.lineCount()) return nullptr;
  std::string_view line = doc.text.line(at.line);
  std::string_view head = line.substr(0, byteOffset(line, at.character));
  size_t open = head.rfind('(');
  if (open == std::string_view::npos || head.find(')', open) != std::string_view::npos)
    return nullptr;
  if (!endsWithKeywordCall(head.substr(0, open + 1), gotoxyStatement)) return nullptr;
  size_t commas = static_cast<size_t>(std::count(head.begin() + open, head.end(), ','));
  const check::statementForm& form = check::formOf(gotoxyStatement);
  json parameters = json::array();
  for (int i = 0; i < form.count; ++i)
    if (!isComma(form.arguments[i]))
      parameters.push_back({{"label", argumentName(form.arguments[i])},
                            {"documentation", std::string(form.arguments[i].wanted)}});
  return {{"signatures",
           {{{"label", formText(gotoxyStatement, false)},
             {"documentation", meanings[gotoxyStatement]},
             {"parameters", parameters}}}},
          {"activeSignature", 0},
          {"activeParameter", std::min<size_t>(commas, parameters.size() - 1)}};
}

json codeActions(const std::string& uri, const openDocument& doc, const range& wanted) {
  json actions = json::array();
  const document& text = doc.text;
  for (const check::diagnostic& d : doc.diagnostics) {
    if (d.line < 1) continue;
    size_t line = static_cast<size_t>(d.line) - 1;
    bool touches = line >= wanted.start.line && line <= wanted.end.line;
    for (const check::note& n : d.notes)
      touches = touches || (static_cast<size_t>(n.line) - 1 >= wanted.start.line &&
                            static_cast<size_t>(n.line) - 1 <= wanted.end.line);
    if (!touches) continue;
    range where = rangeOf(text, d.line, d.column, d.length);
    json diagnostic = {{"range", toJson(where)}, {"message", check::headline(d)}};
    std::string keyword = after(d.text, "did you mean '", "'");
    if (d.warningKind != nullptr && strcmp(d.warningKind, "unknown-word") == 0 && !keyword.empty())
      actions.push_back(quickFix("Replace with '" + keyword + "'", uri, diagnostic,
                                 json::array({edit(where, keyword)})));
    if (d.warningKind != nullptr && strcmp(d.warningKind, "comment") == 0) {
      position end = line + 1 < text.lineCount() ? position{line + 1, 0}
                                                 : text.at(line, text.line(line).size());
      actions.push_back(
          quickFix("Remove the line", uri, diagnostic, json::array({edit({{line, 0}, end}, "")})));
    }
    for (const check::note& n : d.notes) {
      if (n.line < 1 || static_cast<size_t>(n.line) > text.lineCount()) continue;
      size_t noteLine = static_cast<size_t>(n.line) - 1;
      std::string_view lineText = text.line(noteLine);
      size_t from = std::min(static_cast<size_t>(n.column) - 1, lineText.size());
      range token = rangeOf(text, n.line, n.column, n.length);
      std::string style = after(n.text, "a style is written without quotes: ", ";");
      if (!style.empty())
        actions.push_back(quickFix("Write the style without quotes", uri, diagnostic,
                                   json::array({edit(token, style)})));
      if (n.text.find("a text is written in double quotes: \"") != std::string::npos) {
        // The whole text up to the closing parenthesis, blanks at its end left out.
        size_t close = lineText.find(')', from);
        std::string_view bare = trimmedEnd(lineText.substr(
            from, (close == std::string_view::npos ? lineText.size() : close) - from));
        if (bare.find('"') == std::string_view::npos)
          actions.push_back(quickFix(
              "Put the text in double quotes", uri, diagnostic,
              json::array({edit({text.at(noteLine, from), text.at(noteLine, from + bare.size())},
                                "\"" + std::string(bare) + "\"")})));
      }
      if (n.text.find("found the integer '") != std::string::npos &&
          n.text.find("where ',' belongs") != std::string::npos) {
        size_t blanks = from;
        while (blanks > 0 && (lineText[blanks - 1] == ' ' || lineText[blanks - 1] == '\t'))
          --blanks;
        actions.push_back(quickFix(
            "Put a comma between the column and the row", uri, diagnostic,
            json::array({edit({text.at(noteLine, blanks), text.at(noteLine, from)}, ",")})));
      }
    }
  }
  return actions;
}

json documentSymbols(const openDocument& doc) {
  std::vector<token> tokens = tokensOf(doc.text);
  std::vector<statement> all = statementsOf(tokens);
  json top = json::array();
  json* program = nullptr;
  for (const statement& s : all) {
    const token& keyword = tokens[s.keyword];
    const token& last = s.arguments.empty() ? keyword : tokens[s.arguments.back()];
    range selection{doc.text.at(keyword.line, keyword.start),
                    doc.text.at(keyword.line, keyword.start + keyword.length)};
    range whole{selection.start, doc.text.at(last.line, last.start + last.length)};
    std::string name = keywordName(s.type);
    std::string detail;
    for (size_t a : s.arguments) detail += std::string(textOf(doc.text, tokens[a]));
    name.append("(").append(detail).append(")");
    json symbol = {{"name", name},
                   {"kind", s.type == mainStatement ? 2 : 12},
                   {"range", toJson(whole)},
                   {"selectionRange", toJson(selection)}};
    if (s.type == mainStatement) {
      symbol["children"] = json::array();
      top.push_back(std::move(symbol));
      program = &top.back();
    } else if (program != nullptr) {
      (*program)["range"]["end"] = toJson(whole)["end"];
      (*program)["children"].push_back(std::move(symbol));
    } else {
      top.push_back(std::move(symbol));
    }
  }
  return top;
}

namespace {

// Warnings after which the text is not what a formatter may rebuild: words
// the parser passes over, lines cut into pieces, tabs inside tokens, strings
// that run to the line's end, comment lines.
bool formattable(const openDocument& doc) {
  for (const check::diagnostic& d : doc.diagnostics) {
    if (d.kind == check::severity::error) return false;
    for (const char* kind : {"unknown-word", "long-line", "tab", "unclosed-string", "comment"})
      if (strcmp(d.warningKind, kind) == 0) return false;
  }
  return true;
}

}  // namespace

json formatting(const openDocument& doc) {
  json edits = json::array();
  if (!formattable(doc)) return edits;
  std::vector<token> tokens = tokensOf(doc.text);
  std::vector<statement> all = statementsOf(tokens);
  int upper = 0;
  int lower = 0;
  for (const statement& s : all) {
    std::string_view word = textOf(doc.text, tokens[s.keyword]);
    upper += uppered(word) == word ? 1 : 0;
    lower += lowered(std::string(word)) == word ? 1 : 0;
  }
  const std::string& source = doc.text.text();
  std::string lineBreak =
      source.find("\r\n") != std::string::npos && source.find("\r\n") + 1 == source.find('\n')
          ? "\r\n"
          : "\n";
  std::string out;
  int depth = 0;
  size_t lines = 0;  // written
  auto indent = [&depth]() {
    return std::string(static_cast<size_t>(std::max(depth, 0)) * 2, ' ');
  };
  size_t next = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const token& t = tokens[i];
    if (t.kind == tokenKind::brace) {
      if (textOf(doc.text, t) == "}") --depth;
      out += indent() + std::string(textOf(doc.text, t)) + lineBreak;
      ++lines;
      if (textOf(doc.text, t) == "{") ++depth;
      continue;
    }
    // Every other token belongs to a whole statement.
    if (next >= all.size() || all[next].keyword != i || !all[next].complete) return json::array();
    const statement& s = all[next++];
    // The generator names a text's label by the number of its record in the
    // token file, which counts the line ends before it: blank lines keep
    // that number where the statements came on more lines than they take.
    size_t last = s.arguments.empty() ? s.keyword : s.arguments.back();
    while (lines < tokens[last].line) {
      out += lineBreak;
      ++lines;
    }
    std::string keyword = keywordText(static_cast<int16_t>(s.type));
    std::string line = indent() + (upper > lower ? keyword : lowered(keyword)) + "(";
    for (size_t a : s.arguments) line += std::string(textOf(doc.text, tokens[a]));
    out.append(line).append(");").append(lineBreak);
    ++lines;
    // Braces among a statement's tokens come after it.
    size_t end = s.arguments.empty() ? i : s.arguments.back();
    for (size_t a = i + 1; a <= end; ++a)
      if (tokens[a].kind == tokenKind::brace) {
        if (textOf(doc.text, tokens[a]) == "}") --depth;
        out += indent() + std::string(textOf(doc.text, tokens[a])) + lineBreak;
        ++lines;
        if (textOf(doc.text, tokens[a]) == "{") ++depth;
      }
    i = end;
  }
  if (out == source) return edits;
  size_t last = doc.text.lineCount() - 1;
  edits.push_back(edit({{0, 0}, doc.text.at(last, doc.text.line(last).size())}, out));
  return edits;
}

}  // namespace lsp

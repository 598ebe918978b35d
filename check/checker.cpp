// The stages run as zorvel runs them, with an observer that keeps the
// position of every source line piece, token and record, follows the parser
// through the records it builds statements from and the records it passes
// over, and takes each error text as it is reported. Positions come from
// where the stages were when they reported, so nothing here repeats a rule
// of the language. The warnings are made from what the stages handed over:
// the records passed over, the statements built, and the tokens cut.
#include "checker.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <new>

#include "observer.h"
#include "process.h"
#include "records.h"

namespace check {

const char outOfMemory[] = "Could not allocate memory";

namespace {

// The kinds of warning, as -Wno-KIND names them.
const char skippedKind[] = "unknown-word";
const char missingMainKind[] = "missing-main";
const char beforeMainKind[] = "before-main";
const char extraMainKind[] = "extra-main";
const char offScreenKind[] = "off-screen";
const char scrollKind[] = "scroll";
const char unclosedKind[] = "unclosed-string";
const char highByteKind[] = "non-ascii";
const char longLineKind[] = "long-line";
const char tabKind[] = "tab";
const char commentKind[] = "comment";
const char backslashKind[] = "backslash";
const char nulKind[] = "nul";
const char wrapKind[] = "wrap";
const char inverseKind[] = "inverse-at-exit";

}  // namespace

const char* const warningKinds[] = {skippedKind,   missingMainKind, beforeMainKind, extraMainKind,
                                    offScreenKind, scrollKind,      unclosedKind,   highByteKind,
                                    longLineKind,  tabKind,         commentKind,    backslashKind,
                                    nulKind,       wrapKind,        inverseKind};
const size_t numberOfWarningKinds = sizeof warningKinds / sizeof warningKinds[0];

bool isWarningKind(const std::string& kind) {
  for (const char* known : warningKinds)
    if (kind == known) return true;
  return false;
}

// The builders' record sequences, as parser.cpp's builders read them.
const char* const textStyles[2] = {"B_ON_W", "W_ON_B"};

namespace {

const statementForm forms[numberOfKeywords] = {
    {mainStatement, 1, {{stringToken, "a string, its title", "the title"}}},
    {clrscrStatement, 0, {}},
    {nputsStatement, 1, {{stringToken, "a string", "the string"}}},
    {gotoxyStatement,
     3,
     {{integerToken, "a column", "the column"},
      {specialToken, "','", "','"},
      {integerToken, "a row", "the row"}}},
    {settextstyleStatement, 1, {{identifierToken, "a style, B_ON_W or W_ON_B", "the style"}}},
};

}  // namespace

const statementForm& formOf(int16_t statementType) {
  return forms[statementType >= 0 && statementType < numberOfKeywords ? statementType : 0];
}

namespace {

// The longest text a warning quotes whole.
constexpr size_t maxNamedText = 40;
// Words further from every keyword than this get no suggestion.
constexpr int maxSuggestionDistance = 2;

// An index into the diagnostics that names none.
constexpr size_t noDiagnostic = SIZE_MAX;

// zorvel's errors after which the stages end the process at once.
const char* const fatalErrors[] = {outOfMemory, "Unable to open output file"};

// Thrown by the observer at a fatal error, so that the stages unwind to
// checkFile instead of ending the process before anything is printed.
struct fatalError {
  const char* text;  // one of fatalErrors
};

// Where a record's text stands in the source, in 8 bytes: a source of a
// million lines has several million records. Its line and column follow
// from the offset and the starts of the lines (lineOf, columnOf).
struct recordPlace {
  // In fileReport::source, which the size limit keeps far below 4 GiB (a file
  // that grows past it while it is read gets wrong places, read in bounds).
  uint32_t offset;
  uint8_t length;  // a token lies within a piece of at most 254 characters
  int8_t type;
  bool endOfLine;
  int8_t keyword;  // a keyword record's index in the lexer's table
};

// A token the lexer cut and wrote no record for: an unclosed string, a
// token too long or an unknown symbol. It may be why a builder found what
// it found.
enum class rejection { unclosedString, tooLong, unknownSymbol };
struct rejectedToken {
  int32_t line;
  int32_t column;
  size_t recordsBefore;  // the records written before it
  rejection why;
  size_t warning;  // its unclosed-string warning, or noDiagnostic
  int32_t length;  // its bytes
};

// A line that begins as a comment does in other languages ("//"), and the
// place of its first record.
struct commentLine {
  int32_t line;
  recordPlace first;
};

// The records of a statement kept once the parser has read past them: its
// keyword and the records after it that its builder read, up to this many.
constexpr uint32_t maxKeptRecords = 4;

// A statement the parser built: its node, read while it lives (up to the
// generator's release of it once written; a failed one stays), where its
// keyword stands, and where its kept records are in watch::kept. 16 bytes,
// for a million statements.
struct statementPlace {
  const programNode* node;
  int32_t keywordRecord;
  uint32_t firstKept : 29;
  uint32_t keptCount : 3;
  int16_t type() const { return node->statementType; }
  int32_t x() const { return node->x; }
  int16_t y() const { return node->y; }
  const char* text() const { return node->text; }
};
static_assert(sizeof(statementPlace) == 16, "a statement's place is kept for every statement");
static_assert(sizeof(recordPlace) == 8, "a record's place is kept for every record");

// A token cut from a piece, while the lexer is at it.
struct cutPlace {
  int start;
  int length;
  bool whole;
  bool special;  // its record was written as a special character
};

enum class stage { lexing, parsing, generating };

// What the observer keeps of one run of the stages.
struct watch {
  fileReport* report;
  checkedSource* checked;  // holds report, and the program's warnings
  stage at;
  // The piece being cut: its line, its offset in that line, its length, its
  // text in report->source, and whether it ends its line.
  int32_t line;
  int32_t pieceOffset;
  int32_t pieceLength;
  size_t pieceSource;
  bool pieceEndsLine;
  bool firstPiece;
  // The last token cut, and whether an error the lexer reports now is its.
  cutPlace lastCut;
  bool cutOpen;
  // The line whose first tab was warned about, and the warning when it is
  // about the token being cut.
  int32_t tabLine;
  size_t cutTabWarning;
  // A cut of an over-long line waiting for the first token of the new piece.
  bool cutPending;
  int32_t cutColumn;
  cutPlace tailBeforeCut;  // the last token of the piece before, if any
  bool tailAtCut;          // it ends at the cut
  size_t tailSource;
  int32_t tailPieceLength;
  // The records from number dropped + 1 on: those before the statement
  // being parsed are let go, but for the statements' kept ones.
  std::deque<recordPlace> records;
  size_t dropped;
  std::deque<recordPlace> kept;
  // Where each line starts in report->source, 4 bytes a line while the
  // stages run; fileReport::lineStarts is filled from it at the end.
  std::deque<uint32_t> lineStarts;
  // The number of the first record of the line being cut.
  size_t lineFirstRecord;
  std::deque<rejectedToken> rejected;
  std::vector<commentLine> comments;
  // Warnings that became notes of an error, left out at the end.
  std::vector<size_t> absorbed;
  // Parsing: the statement being built (its keyword record, 0 for none), a
  // run of passed-over records (its first and last, 0 for none), and
  // whether the records after a failed statement are its remains.
  int32_t statementRecord;
  int32_t runFirst;
  int32_t runLast;
  bool remains;
  // The error of the statement being built; the first record of what a
  // statement lost to a tab leaves on its line.
  size_t statementError;
  int32_t lostFrom;
  std::deque<statementPlace> statements;
  // Generating: the errors not yet placed, from this index on; and the
  // statement whose code failed, once known.
  size_t unplacedFrom;
  const statementPlace* failedStatement;
  // The line (from 0) of the place asked for last (lineOf).
  mutable size_t lineHint;
};

// The program's warnings are held (heldWarning), in the order found.
void hold(watch& w, const heldWarning& held) { w.checked->held.push_back(held); }

void holdWhole(watch& w, const char* kind, int32_t line, int32_t column, std::string text,
               int32_t length) {
  std::vector<diagnostic>& whole = w.checked->whole;
  hold(w, heldWarning{line, column, static_cast<int32_t>(whole.size()), 0, 0, heldForm::whole});
  whole.push_back(diagnostic{severity::warning, line, column, std::move(text), kind, {}, length});
}

const char* const scrollText =
    "this text runs past the end of the last row (row 7) and scrolls the screen up a row; start "
    "it higher with gotoxy, or shorten it";

// A scroll warning spans the rest of a string, no more than a token holds.
void holdScroll(watch& w, int32_t line, int32_t column, size_t length) {
  if (length > UINT8_MAX)
    holdWhole(w, scrollKind, line, column, scrollText, static_cast<int32_t>(length));
  else
    hold(w, heldWarning{line, column, 0, 0, static_cast<uint8_t>(length), heldForm::scroll});
}

watch* watchOf(void* context) { return static_cast<watch*>(context); }

void add(watch& w, severity kind, const char* warningKind, int32_t line, int32_t column,
         std::string text, int32_t length = 0) {
  w.report->diagnostics.push_back(
      diagnostic{kind, line, column, std::move(text), warningKind, {}, length});
}

void warn(watch& w, const char* kind, int32_t line, int32_t column, std::string text,
          int32_t length = 0) {
  add(w, severity::warning, kind, line, column, std::move(text), length);
}

note& addNote(watch& w, size_t to, int32_t line, int32_t column, std::string text,
              int32_t length = 0) {
  std::vector<note>& notes = w.report->diagnostics[to].notes;
  notes.push_back(note{line, column, std::move(text), length});
  return notes.back();
}

std::string placeName(int32_t line, int32_t column) {
  return std::to_string(line) + ":" + std::to_string(column);
}

const char* sourceText(const watch& w, size_t offset) { return w.report->source.data() + offset; }

std::string textAt(const watch& w, size_t offset, int32_t length) {
  return std::string(sourceText(w, offset), static_cast<size_t>(length));
}

// The line a record stands on. The places asked for mostly go forward
// through the source, so the lines after the one asked for last are tried
// first; a place further on, or before it, is searched for.
int32_t lineOf(const watch& w, const recordPlace& place) {
  const std::deque<uint32_t>& starts = w.lineStarts;
  constexpr size_t tries = 4;
  size_t line = w.lineHint;
  if (line < starts.size() && starts[line] <= place.offset) {
    for (size_t tried = 0; tried < tries; ++tried, ++line) {
      if (line + 1 == starts.size() || starts[line + 1] > place.offset) {
        w.lineHint = line;
        return static_cast<int32_t>(line) + 1;
      }
    }
  }
  auto after = std::upper_bound(starts.begin(), starts.end(), place.offset);
  line = after == starts.begin() ? 0 : static_cast<size_t>(after - starts.begin()) - 1;
  w.lineHint = line;
  return static_cast<int32_t>(line) + 1;
}

int32_t columnOf(const watch& w, const recordPlace& place) {
  return static_cast<int32_t>(place.offset -
                              w.lineStarts[static_cast<size_t>(lineOf(w, place)) - 1]) +
         1;
}

const recordPlace* recordAt(const watch& w, int32_t record) {
  if (record < 1 || static_cast<size_t>(record) <= w.dropped ||
      static_cast<size_t>(record) > w.dropped + w.records.size())
    return nullptr;
  return &w.records[static_cast<size_t>(record) - 1 - w.dropped];
}

// A record of a built statement, from its kept ones; null for any other.
const recordPlace* statementRecord(const watch& w, const statementPlace& s, int32_t record) {
  if (record < s.keywordRecord || record - s.keywordRecord >= static_cast<int32_t>(s.keptCount))
    return nullptr;
  return &w.kept[s.firstKept + static_cast<size_t>(record - s.keywordRecord)];
}

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The edit distance between a word and a keyword, letter case aside.
int editDistance(const std::string& word, const char* keyword) {
  size_t n = strlen(keyword);
  std::vector<int> row(n + 1);
  for (size_t j = 0; j <= n; ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= word.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= n; ++j) {
      int above = row[j];
      int change = diagonal + (lowerCase(word[i - 1]) == lowerCase(keyword[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[n];
}

// The keyword a word is a slip of, in lower case as programs write it, or
// empty.
std::string suggestion(const std::string& word) {
  const char* best = nullptr;
  int bestDistance = maxSuggestionDistance + 1;
  for (int16_t index = 0; index < numberOfKeywords; ++index) {
    const char* keyword = keywordText(index);
    // A word much longer or shorter than a keyword cannot come close to it.
    if (word.size() > strlen(keyword) + maxSuggestionDistance) continue;
    int distance = editDistance(word, keyword);
    if (distance < bestDistance) {
      best = keyword;
      bestDistance = distance;
    }
  }
  std::string lowered = best != nullptr ? best : "";
  for (char& c : lowered) c = lowerCase(c);
  return lowered;
}

// ---- lexing -------------------------------------------------------------

// A token cut at the end of a piece, followed by one at the start of the
// next, was one token of the whole line when neither is a special character
// and the first is no closed string; an unclosed string runs on regardless.
void finishCut(watch& w, const cutPlace* first) {
  w.cutPending = false;
  std::string text =
      "this line is longer than 254 characters and is read in pieces: a new piece begins "
      "here, read as if it began a line of its own";
  const cutPlace& tail = w.tailBeforeCut;
  bool tailJoins = w.tailAtCut && tail.whole && !tail.special &&
                   sourceText(w, w.tailSource + static_cast<size_t>(tail.start))[0] != '"';
  if (w.tailAtCut && !tail.whole) {
    text += "; the cut splits the string that begins at column " +
            std::to_string(w.cutColumn - w.tailPieceLength + tail.start) +
            ", which is dropped as unclosed";
  } else if (tailJoins && first != nullptr && first->start == 0 && !first->special) {
    std::string token = textAt(w, w.tailSource + static_cast<size_t>(tail.start), tail.length) +
                        textAt(w, w.pieceSource, first->length);
    // A token too long for any use is named by its beginning.
    if (token.size() > maxNamedText) token = token.substr(0, maxNamedText) + "...";
    text += "; the cut splits the token '" + token + "' in two";
  } else {
    text += "; no token is split";
  }
  warn(w, longLineKind, w.line, w.cutColumn,
       text + "; break the line into lines of at most 254 characters");
}

// zorvel reads a piece only up to its first NUL byte: one warning at it,
// naming what is dropped after it.
void warnNul(watch& w, const char* piece, size_t length) {
  const void* found = memchr(piece, '\0', length);
  if (found == nullptr) return;
  size_t at = static_cast<size_t>(static_cast<const char*>(found) - piece);
  size_t dropped = length - at - 1;
  std::string text = "NUL byte: zorvel reads the line only up to it";
  if (dropped == 0) {
    text += ", and nothing follows it";
  } else {
    text += ", so it drops the " + std::to_string(dropped) +
            (dropped == 1 ? " byte after it" : " bytes after it");
    std::string rest(piece + at + 1, dropped);
    size_t first = rest.find_first_not_of(" \t");
    size_t last = rest.find_last_not_of(" \t");
    rest = first == std::string::npos ? "" : rest.substr(first, last - first + 1);
    bool printable = std::all_of(rest.begin(), rest.end(), [](char c) {
      return static_cast<unsigned char>(c) >= ' ' && static_cast<unsigned char>(c) < 127;
    });
    if (rest.empty()) {
      text += ", blanks only";
    } else if (printable) {
      if (rest.size() > maxNamedText) rest = rest.substr(0, maxNamedText) + "...";
      text += " ('" + rest + "')";
    }
  }
  warn(w, nulKind, w.line, w.pieceOffset + static_cast<int32_t>(at) + 1,
       text + "; remove the NUL byte", 1);
}

void onLinePiece(void* context, const char* piece, size_t length, bool lineEnds) {
  watch& w = *watchOf(context);
  if (w.cutPending) finishCut(w, nullptr);
  fileReport& report = *w.report;
  bool continues = !w.firstPiece && !w.pieceEndsLine;
  if (continues) {
    w.pieceOffset += w.pieceLength;
    // A line of exactly 254 characters ends with an empty piece: nothing is cut.
    if (length != 0 || !lineEnds) {
      w.cutPending = true;
      w.cutColumn = w.pieceOffset + 1;
      w.tailAtCut = w.lastCut.length != 0 && w.lastCut.start + w.lastCut.length == w.pieceLength;
      w.tailBeforeCut = w.lastCut;
      w.tailSource = w.pieceSource;
      w.tailPieceLength = w.pieceLength;
    }
  } else {
    if (!w.firstPiece) ++w.line;
    w.pieceOffset = 0;
    w.lineFirstRecord = w.records.size() + 1;
    w.lineStarts.push_back(static_cast<uint32_t>(report.source.size()));
  }
  w.firstPiece = false;
  w.pieceSource = report.source.size();
  report.source.append(piece, length);
  if (lineEnds) report.source.push_back('\n');
  w.pieceLength = static_cast<int32_t>(length);
  w.pieceEndsLine = lineEnds;
  warnNul(w, piece, length);
  w.lastCut = cutPlace{0, 0, true, false};
  w.cutOpen = false;
}

void warnTab(watch& w, const cutPlace& cut) {
  if (w.tabLine == w.line) return;
  const char* token = sourceText(w, w.pieceSource + static_cast<size_t>(cut.start));
  const void* tab = memchr(token, '\t', static_cast<size_t>(cut.length));
  if (tab == nullptr) return;
  w.tabLine = w.line;
  int32_t column =
      w.pieceOffset + cut.start + static_cast<int32_t>(static_cast<const char*>(tab) - token) + 1;
  w.cutTabWarning = w.report->diagnostics.size();
  warn(w, tabKind, w.line, column,
       "tab: zorvel does not separate tokens at a tab, so it becomes part of the word beside "
       "it; separate and indent with blanks",
       1);
}

void onTokenCut(void* context, int start, int length, bool whole) {
  watch& w = *watchOf(context);
  w.lastCut = cutPlace{start, length, whole, false};
  w.cutOpen = true;
  w.cutTabWarning = noDiagnostic;
  int32_t column = w.pieceOffset + start + 1;
  if (!whole) {
    w.rejected.push_back(rejectedToken{w.line, column, w.records.size(), rejection::unclosedString,
                                       w.report->diagnostics.size(), length});
    warn(w, unclosedKind, w.line, column,
         "unclosed string: zorvel drops it together with the rest of the line; end it with a "
         "double quote",
         length);
  } else if (sourceText(w, w.pieceSource + static_cast<size_t>(start))[0] != '"') {
    warnTab(w, w.lastCut);
  }
  if (w.cutPending) {
    if (start != 0 || !whole) finishCut(w, &w.lastCut);
  }
}

// One warning per string, at its first byte outside the 7-bit set.
void warnHighByte(watch& w, const recordPlace& place) {
  const char* text = sourceText(w, place.offset);
  for (int32_t i = 0; i < place.length; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 128) continue;
    char hex[8];
    snprintf(hex, sizeof hex, "0x%02X", byte);
    warn(w, highByteKind, w.line, columnOf(w, place) + i,
         std::string("byte ") + hex + " (" + std::to_string(byte) +
             ") in a string: the calculator's characters end at 127, so it shows another sign; "
             "write the text in 7-bit ASCII",
         1);
    return;
  }
}

// One warning per string, at its first backslash: TASM, the assembler ZShell
// programs were built with, reads a backslash in a string as the start of an
// escape, so such a string may reach the calculator changed.
void warnBackslash(watch& w, const recordPlace& place) {
  const char* text = sourceText(w, place.offset);
  const void* found = memchr(text, '\\', static_cast<size_t>(place.length));
  if (found == nullptr) return;
  warn(w, backslashKind, w.line,
       columnOf(w, place) + static_cast<int32_t>(static_cast<const char*>(found) - text),
       "backslash in a string: zorvel-preview and zorvel-pack keep it as one byte, but TASM "
       "reads it as the start of an escape (\\n, \\\\, \\\", ...), so a program assembled with "
       "TASM may show other characters; leave it out if you assemble with TASM",
       1);
}

bool isSpecial(const watch& w, const recordPlace& place, char c) {
  return place.type == specialToken && !place.endOfLine && *sourceText(w, place.offset) == c;
}

// A line whose first two tokens are "//" or "/*", side by side, reads as a
// comment to anyone who knows other languages.
void findCommentStart(watch& w) {
  const recordPlace& first = w.records[w.records.size() - 2];
  const recordPlace& second = w.records.back();
  bool rejectedBefore = !w.rejected.empty() && w.rejected.back().line == w.line;
  if (!rejectedBefore && isSpecial(w, first, '/') &&
      (isSpecial(w, second, '/') || isSpecial(w, second, '*')) && second.offset == first.offset + 1)
    w.comments.push_back(commentLine{w.line, first});
}

void onRecordWritten(void* context, int16_t type, const tokenValueRecord& value) {
  watch& w = *watchOf(context);
  bool endOfLine = type == specialToken && value.cval == endOfLineMarker;
  recordPlace place{static_cast<uint32_t>(w.pieceSource + static_cast<size_t>(w.pieceLength)), 0,
                    static_cast<int8_t>(type), endOfLine,
                    static_cast<int8_t>(type == keywordToken ? value.ival : -1)};
  if (!endOfLine) {
    place.offset = static_cast<uint32_t>(w.pieceSource + static_cast<size_t>(w.lastCut.start));
    place.length = static_cast<uint8_t>(w.lastCut.length);
    w.lastCut.special = type == specialToken;
    if (type == stringToken) {
      warnHighByte(w, place);
      warnBackslash(w, place);
    }
    if (w.cutPending) finishCut(w, &w.lastCut);
  }
  w.cutOpen = false;
  w.records.push_back(place);
  if (w.records.size() == w.lineFirstRecord + 1) findCommentStart(w);
}

// ---- parsing ------------------------------------------------------------

bool isCommentLine(const watch& w, int32_t line) {
  auto at = std::lower_bound(w.comments.begin(), w.comments.end(), line,
                             [](const commentLine& c, int32_t l) { return c.line < l; });
  return at != w.comments.end() && at->line == line;
}

void closeRun(watch& w) {
  if (w.runFirst == 0) return;
  int32_t record = w.runFirst;
  const recordPlace* first = recordAt(w, record);
  std::string word = textAt(w, first->offset, first->length);
  std::string text = "'" + word + "' starts no statement and is skipped";
  int32_t after = w.runLast - w.runFirst;
  if (after > 0)
    text +=
        ", with the " + std::to_string(after) + (after == 1 ? " token" : " tokens") + " after it";
  std::string keyword = first->type == identifierToken ? suggestion(word) : "";
  if (!keyword.empty())
    text += "; did you mean '" + keyword + "'?";
  else
    text += "; remove it, or begin the statement it belongs to with its keyword";
  w.runFirst = w.runLast = 0;
  // What a lost statement leaves, and the words of a comment line, are told
  // of by the diagnostic of their line.
  if (record == w.lostFrom || isCommentLine(w, lineOf(w, *first))) return;
  warn(w, skippedKind, lineOf(w, *first), columnOf(w, *first), text, first->length);
  if (!keyword.empty())
    w.report->diagnostics.back().fixes.push_back(
        fixIt{lineOf(w, *first), columnOf(w, *first), first->length, keyword});
}

void onRecordSkipped(void* context, int32_t record) {
  watch& w = *watchOf(context);
  const recordPlace* place = recordAt(w, record);
  if (place == nullptr) return;
  if (place->endOfLine) {
    closeRun(w);
    w.remains = false;
    return;
  }
  if (w.remains) return;
  if (w.runFirst != 0 && record == w.runLast + 1) {
    w.runLast = record;
    return;
  }
  closeRun(w);
  w.runFirst = w.runLast = record;
}

// ---- notes: what a builder wanted and found ------------------------------

std::string keywordName(int16_t index) {
  std::string name = keywordText(index);
  for (char& c : name) c = lowerCase(c);
  return name;
}

// What a record is, as a note names what a builder found there.
std::string describe(const watch& w, const recordPlace* place) {
  if (place == nullptr) return "the end of the file";
  if (place->endOfLine) return "the end of the line";
  std::string text = "'" + textAt(w, place->offset, place->length) + "'";
  switch (place->type) {
    case keywordToken: return "the keyword " + text;
    case identifierToken: return "the word " + text;
    case realToken: return "the real number " + text;
    case integerToken: return "the integer " + text;
    case stringToken: return "the string " + text;
    default: return text;
  }
}

std::string wantedList(const statementForm& form) {
  std::string list;
  for (int i = 0; i < form.count; ++i) {
    if (i > 0) list += i + 1 == form.count ? " and " : ", ";
    list += form.arguments[i].wanted;
  }
  return list;
}

std::string coordinateRange() { return "0 to " + std::to_string(maxCursorCoordinate); }

// How to write what the builder found so that it takes it: the words the
// note ends with, the few the error's cause ends with, and the mend.
struct advice {
  std::string text;
  std::string cause;
  fixIt fix;
};

// A bare text runs up to the statement's closing parenthesis, or to the end
// of its line; its length, or 0 when it is no text a string can hold.
size_t bareTextLength(const watch& w, const recordPlace& found) {
  const std::string& s = w.report->source;
  size_t end = s.find_first_of(")\n", found.offset);
  if (end == std::string::npos) end = s.size();
  while (end > found.offset && s[end - 1] == ' ') --end;
  size_t length = end - found.offset;
  bool fits = length + 2 <= static_cast<size_t>(maxTokenText);
  for (size_t i = 0; fits && i < length; ++i) {
    auto c = static_cast<unsigned char>(s[found.offset + i]);
    fits = c != '"' && c != '\t' && c >= ' ';
  }
  return fits ? length : 0;
}

advice hint(const watch& w, const argumentForm& wanted, int32_t stop) {
  const recordPlace* found = recordAt(w, stop);
  if (found == nullptr || found->endOfLine) return {};
  std::string text = textAt(w, found->offset, found->length);
  int32_t column = columnOf(w, *found);
  if (wanted.type == integerToken) {
    const recordPlace* next = recordAt(w, stop + 1);
    if (isSpecial(w, *found, '-') && next != nullptr && next->type == integerToken &&
        next->offset == found->offset + 1)
      return {"; a negative number is two tokens, '-' and '" +
                  textAt(w, next->offset, next->length) + "', and coordinates are " +
                  coordinateRange(),
              "; coordinates are " + coordinateRange(),
              {}};
    if (found->type == realToken)
      return {"; coordinates are whole numbers, " + coordinateRange(),
              "; coordinates are whole numbers",
              {}};
    if (found->type == identifierToken || found->type == keywordToken)
      return {"; ZorvelLang has no variables: a coordinate is a whole number, " + coordinateRange(),
              "; there are no variables, only whole numbers",
              {}};
  }
  bool bare = found->type == identifierToken || found->type == integerToken ||
              found->type == realToken || found->type == keywordToken;
  if (wanted.type == stringToken && bare) {
    size_t length = bareTextLength(w, *found);
    std::string quoted =
        "\"" + (length != 0 ? textAt(w, found->offset, static_cast<int32_t>(length)) : text) + "\"";
    fixIt fix{lineOf(w, *found), column, length != 0 ? static_cast<int32_t>(length) : found->length,
              quoted};
    return {"; a text is written in double quotes: " + quoted, "; write it in double quotes", fix};
  }
  if (wanted.type == identifierToken && found->type == stringToken && text.size() >= 2) {
    std::string style = text.substr(1, text.size() - 2);
    return {"; a style is written without quotes: " + style, "; write it without quotes",
            fixIt{lineOf(w, *found), column, found->length, style}};
  }
  return {};
}

// The first token the lexer rejected between the records stop - 1 and stop.
const rejectedToken* rejectedBefore(const watch& w, int32_t stop) {
  size_t before = static_cast<size_t>(stop) - 1;
  auto at = std::lower_bound(w.rejected.begin(), w.rejected.end(), before,
                             [](const rejectedToken& r, size_t b) { return r.recordsBefore < b; });
  return at != w.rejected.end() && at->recordsBefore == before ? &*at : nullptr;
}

std::string rejectedBecause(watch& w, const rejectedToken& cause) {
  switch (cause.why) {
    case rejection::unclosedString:
      // The note tells it; the warning would say it again.
      if (cause.warning != noDiagnostic) w.absorbed.push_back(cause.warning);
      return "the string that begins here has no closing double quote, so zorvel drops it with "
             "the rest of the line";
    case rejection::tooLong: return "the token here is rejected as too long";
    case rejection::unknownSymbol: return "the token here is rejected as an unknown symbol";
  }
  return "";
}

// The builder of the failed statement took the records of its form up to
// the first that does not fit, or up to the end of the file: the note stands
// there, or at the rejected token that left the builder what it found.
void noteBuildFailure(watch& w, int32_t lastRecord) {
  const recordPlace* keyword = recordAt(w, w.statementRecord);
  if (w.statementError == noDiagnostic || keyword == nullptr || keyword->keyword < 0) return;
  const statementForm& form = formOf(keyword->keyword);
  int i = 0;
  int32_t stop = w.statementRecord + 1;
  for (; i < form.count; ++i, ++stop) {
    const recordPlace* taken = recordAt(w, stop);
    if (stop > lastRecord || taken == nullptr || taken->type != form.arguments[i].type) break;
  }
  if (i == form.count) return;
  const argumentForm& wanted = form.arguments[i];
  std::string name = keywordName(keyword->keyword);
  std::string wants = name + " wants " + wantedList(form) + "; ";
  const recordPlace* found = stop <= lastRecord ? recordAt(w, stop) : nullptr;
  std::string finds = describe(w, found) + " where " + wanted.place + " belongs";
  diagnostic& error = w.report->diagnostics[w.statementError];
  if (const rejectedToken* cause = rejectedBefore(w, stop)) {
    error.cause = cause->why == rejection::unclosedString
                      ? "the string at column " + std::to_string(cause->column) +
                            " has no closing double quote"
                      : name + " finds " + finds + ", because of the token at " +
                            placeName(cause->line, cause->column);
    addNote(w, w.statementError, cause->line, cause->column,
            wants + rejectedBecause(w, *cause) + ", and " + name + " finds " + finds,
            cause->length);
    return;
  }
  const recordPlace* place = found != nullptr ? found : recordAt(w, lastRecord);
  if (place == nullptr) place = keyword;
  advice mend = hint(w, wanted, stop);
  error.cause = "found " + finds + mend.cause;
  addNote(w, w.statementError, lineOf(w, *place), columnOf(w, *place),
          wants + "found " + finds + mend.text, place->length);
  if (mend.fix.line != 0) error.notes.back().fixes.push_back(mend.fix);
}

// The keyword a token rejected for a tab holds, in lower case, or empty.
std::string keywordBesideTab(const char* token, size_t length) {
  for (size_t start = 0; start <= length;) {
    const void* tab = memchr(token + start, '\t', length - start);
    size_t end =
        tab != nullptr ? static_cast<size_t>(static_cast<const char*>(tab) - token) : length;
    for (int16_t index = 0; index < numberOfKeywords; ++index)
      if (editDistance(std::string(token + start, end - start), keywordText(index)) == 0 &&
          end - start == strlen(keywordText(index)))
        return keywordName(index);
    start = end + 1;
  }
  return "";
}

// The cause of the lexer's error for the token just cut: its length
// against the limit, or what makes it no token at all.
void explainRejected(watch& w, size_t error, bool tooLong) {
  const cutPlace& cut = w.lastCut;
  diagnostic& d = w.report->diagnostics[error];
  std::string token = textAt(w, w.pieceSource + static_cast<size_t>(cut.start), cut.length);
  if (token.empty()) return;
  bool string = token[0] == '"';
  if (tooLong) {
    // A string's quotes are no part of its text.
    int32_t quotes = string ? 2 : 0;
    d.cause = std::to_string(cut.length - quotes) + " characters" + (string ? " of text" : "") +
              ", at most " + std::to_string(maxTokenText - quotes);
    return;
  }
  if (token.find('\t') != std::string::npos) {
    d.cause = "a tab does not separate tokens, so it is part of this one";
  } else if (token[0] == '\'') {
    d.cause = "' is no quote in ZorvelLang; a text is written in double quotes";
    if (token.size() >= 2 && token.back() == '\'' && token.find('"') == std::string::npos)
      d.fixes.push_back(
          fixIt{d.line, d.column, cut.length, "\"" + token.substr(1, token.size() - 2) + "\""});
  } else if (token.size() <= maxNamedText) {
    d.cause = "'" + token + "' is no word, number or string of ZorvelLang";
  } else {
    d.cause = "this token is no word, number or string of ZorvelLang";
  }
}

// A token the lexer rejects: its length when too long, the tab that made it
// when it holds one (and the statement lost with it).
void noteRejectedToken(watch& w, size_t error) {
  const cutPlace& cut = w.lastCut;
  const diagnostic& d = w.report->diagnostics[error];
  bool tooLong = cut.length > maxTokenText;
  w.rejected.push_back(rejectedToken{d.line, d.column, w.records.size(),
                                     tooLong ? rejection::tooLong : rejection::unknownSymbol,
                                     noDiagnostic, cut.length});
  explainRejected(w, error, tooLong);
  if (tooLong)
    addNote(w, error, d.line, d.column,
            "this token is " + std::to_string(cut.length) +
                " characters long, and a token holds "
                "at most " +
                std::to_string(maxTokenText) + " (a string counts both its quotes)",
            cut.length);
  const char* token = sourceText(w, w.pieceSource + static_cast<size_t>(cut.start));
  const void* tab = memchr(token, '\t', static_cast<size_t>(cut.length));
  if (tab == nullptr) return;
  int32_t column = d.column + static_cast<int32_t>(static_cast<const char*>(tab) - token);
  if (w.cutTabWarning != noDiagnostic) w.absorbed.push_back(w.cutTabWarning);
  std::string text = "a tab does not separate tokens, so the tab here is part of this token";
  std::string lost = keywordBesideTab(token, static_cast<size_t>(cut.length));
  if (!lost.empty()) {
    text += ", and the " + lost + " statement in it is lost, its arguments skipped";
    w.lostFrom = static_cast<int32_t>(w.records.size()) + 1;
  }
  addNote(w, error, d.line, column, text + "; separate and indent with blanks", 1);
}

void onStatementStarted(void* context, int32_t record) {
  watch& w = *watchOf(context);
  closeRun(w);
  w.remains = false;
  w.statementRecord = record;
  w.statementError = noDiagnostic;
  // Nothing before the statement is read again: the parser has passed it.
  while (!w.records.empty() && w.dropped + 1 < static_cast<size_t>(record)) {
    w.records.pop_front();
    ++w.dropped;
  }
}

void onStatementBuilt(void* context, const programNode* node, int32_t lastRecord) {
  watch& w = *watchOf(context);
  if (node != nullptr) {
    uint32_t count = 0;
    auto firstKept = static_cast<uint32_t>(w.kept.size());
    for (int32_t r = w.statementRecord; r <= lastRecord && count < maxKeptRecords; ++r, ++count) {
      const recordPlace* place = recordAt(w, r);
      if (place == nullptr) break;
      w.kept.push_back(*place);
    }
    w.statements.push_back(statementPlace{node, w.statementRecord, firstKept, count});
  } else {
    noteBuildFailure(w, lastRecord);
    // What the failed builder did not read of its line belongs to it.
    const recordPlace* last = recordAt(w, lastRecord);
    w.remains = last != nullptr && !last->endOfLine;
  }
  w.statementRecord = 0;
}

// ---- generating ---------------------------------------------------------

void placeAt(const watch& w, diagnostic& d, const recordPlace* place) {
  if (place == nullptr) return;
  d.line = lineOf(w, *place);
  d.column = columnOf(w, *place);
  d.length = place->length;
}

// The generator's own errors: a coordinate out of range, a style it does
// not know.
void noteGeneratorError(watch& w, size_t error, const statementPlace& s) {
  const statementForm& form = formOf(s.type());
  if (s.type() == gotoxyStatement) {
    int coordinate = 0;
    for (int i = 0; i < form.count; ++i) {
      if (form.arguments[i].type != integerToken) continue;
      int32_t value = coordinate++ == 0 ? s.x() : s.y();
      const recordPlace* place = statementRecord(w, s, s.keywordRecord + 1 + i);
      if (isCursorCoordinate(value) || place == nullptr) continue;
      std::string given = textAt(w, place->offset, place->length);
      std::string text = "coordinates are " + coordinateRange() + ", and " +
                         form.arguments[i].place + " given is " + given;
      std::string read = given;
      if (given != std::to_string(value)) {
        text += ", read as " + std::to_string(value) + " (integers are kept in 16 bits)";
        read += ", read as " + std::to_string(value) + ",";
      }
      diagnostic& d = w.report->diagnostics[error];
      if (d.cause.empty())
        d.cause = std::string(form.arguments[i].place) + " " + read + " is not within " +
                  coordinateRange();
      addNote(w, error, lineOf(w, *place), columnOf(w, *place), text, place->length);
    }
  } else if (s.type() == settextstyleStatement && s.text() != nullptr) {
    const recordPlace* place = statementRecord(w, s, s.keywordRecord + 1);
    if (place == nullptr) return;
    std::string text = std::string("the styles are ") + textStyles[0] + ", normal text, and " +
                       textStyles[1] + ", inverse text";
    w.report->diagnostics[error].cause = "'" + textAt(w, place->offset, place->length) +
                                         "' is neither " + textStyles[0] + " nor " + textStyles[1];
    for (const char* style : textStyles)
      if (editDistance(s.text(), style) <= maxSuggestionDistance) {
        addNote(w, error, lineOf(w, *place), columnOf(w, *place),
                text + "; did you mean '" + style + "'?", place->length)
            .fixes.push_back(fixIt{lineOf(w, *place), columnOf(w, *place), place->length, style});
        return;
      }
    addNote(w, error, lineOf(w, *place), columnOf(w, *place), text, place->length);
  }
}

void onStatementFailed(void* context, const programNode* node) {
  watch& w = *watchOf(context);
  for (const statementPlace& statement : w.statements)
    if (statement.node == node) w.failedStatement = &statement;
  if (w.failedStatement == nullptr) return;
  std::vector<diagnostic>& all = w.report->diagnostics;
  const recordPlace* place =
      statementRecord(w, *w.failedStatement, w.failedStatement->keywordRecord);
  for (size_t i = w.unplacedFrom; i < all.size(); ++i) {
    if (all[i].kind != severity::error) continue;
    placeAt(w, all[i], place);
    noteGeneratorError(w, i, *w.failedStatement);
  }
  w.unplacedFrom = all.size();
}

void onError(void* context, const char* text) {
  for (const char* fatal : fatalErrors)
    if (strcmp(text, fatal) == 0) throw fatalError{fatal};
  watch& w = *watchOf(context);
  add(w, severity::error, nullptr, 0, 0, text);
  size_t index = w.report->diagnostics.size() - 1;
  diagnostic& d = w.report->diagnostics.back();
  switch (w.at) {
    case stage::lexing:
      if (w.cutOpen) {
        d.line = w.line;
        d.column = w.pieceOffset + w.lastCut.start + 1;
        d.length = w.lastCut.length;
        w.cutOpen = false;
        noteRejectedToken(w, index);
        if (w.cutPending) finishCut(w, &w.lastCut);
      }
      break;
    case stage::parsing:
      if (w.statementRecord != 0) {
        placeAt(w, d, recordAt(w, w.statementRecord));
        w.statementError = index;
      }
      break;
    case stage::generating:
      if (w.failedStatement != nullptr) {
        // The error the generator reports for the statement whose code failed.
        placeAt(w, d, statementRecord(w, *w.failedStatement, w.failedStatement->keywordRecord));
        // The diagnostic before it is a held warning when the program has one.
        bool afterHeld = index == w.checked->heldAt && !w.checked->held.empty();
        if (index > 0 && !afterHeld && w.report->diagnostics[index - 1].kind == severity::error)
          d.cause = "the statement's code cannot be written, because of the error at " +
                    placeName(w.report->diagnostics[index - 1].line,
                              w.report->diagnostics[index - 1].column);
        addNote(w, index, d.line, d.column,
                "zorvel stops here: complr.out holds the code of the statements before this one "
                "only, and nothing after it is compiled",
                d.length);
      }
      break;
  }
}

// ---- the program as a whole ----------------------------------------------

void warnAtStatement(watch& w, const char* kind, const statementPlace& statement,
                     std::string text) {
  const recordPlace* place = statementRecord(w, statement, statement.keywordRecord);
  if (place != nullptr)
    holdWhole(w, kind, lineOf(w, *place), columnOf(w, *place), std::move(text), place->length);
}

void warnMains(watch& w) {
  const std::deque<statementPlace>& all = w.statements;
  auto firstMain = std::find_if(all.begin(), all.end(),
                                [](const statementPlace& s) { return s.type() == mainStatement; });
  if (firstMain == all.end()) {
    warnAtStatement(w, missingMainKind, all.front(),
                    "no main statement: the program has no title and no origin (.org 0), so a "
                    "calculator cannot run it; begin the program with main(\"TITLE\")");
    return;
  }
  if (firstMain != all.begin()) {
    const recordPlace* keyword = statementRecord(w, all.front(), all.front().keywordRecord);
    warnAtStatement(w, beforeMainKind, all.front(),
                    "'" + textAt(w, keyword->offset, keyword->length) +
                        "' comes before main: its code is written ahead of the title and origin, "
                        "without indentation, where a calculator cannot run it; put "
                        "main(\"TITLE\") first");
  }
  for (auto s = firstMain + 1; s != all.end(); ++s)
    if (s->type() == mainStatement)
      warnAtStatement(w, extraMainKind, *s,
                      "another main statement: it writes a second title and origin and switches "
                      "the indentation of the lines after it, so the program is not runnable as a "
                      "calculator program; keep one main, at the start");
}

// The text of an nputs statement, a byte a character, is followed over the
// screen: the first character written below the last row scrolls it (one
// warning a text), and the first that a full row sends onto the next row of
// the screen wraps (one warning a text; a cursor already past the edge is
// the off-screen warning's).
void warnScrolling(watch& w, const statementPlace& nputs, textCursor& c) {
  const recordPlace* string = statementRecord(w, nputs, nputs.x());
  size_t length = strlen(nputs.text());
  bool scrolled = false;
  bool wrapped = c.column >= screenRules::columns;
  int previousRow = -1;
  for (size_t i = 1; i + 1 < length; ++i) {
    screenRules::characterPlace place = screenRules::placeCharacter(c);
    if (string == nullptr) continue;
    if (place.scrolledRows > 0 && !scrolled) {
      scrolled = true;
      wrapped = true;
      holdScroll(w, lineOf(w, *string), columnOf(w, *string) + static_cast<int32_t>(i),
                 length - 1 - i);
    } else if (place.row != previousRow && previousRow >= 0 && !wrapped) {
      wrapped = true;
      std::string rest(nputs.text() + i, length - 1 - i);
      holdWhole(w, wrapKind, lineOf(w, *string), columnOf(w, *string),
                "this text reaches the right edge of the screen (column " +
                    std::to_string(screenRules::columns - 1) + ") after " + std::to_string(i - 1) +
                    (i == 2 ? " character" : " characters") + ", and \"" + rest +
                    "\" wraps onto row " + std::to_string(place.row) +
                    "; start it further left with gotoxy, or shorten it",
                string->length);
    }
    previousRow = place.row;
  }
}

// The coordinate of a gotoxy statement that lies off the screen: the column
// when it does, else the row.
const recordPlace* offScreenCoordinate(const watch& w, const statementPlace& s) {
  const recordPlace* column = statementRecord(w, s, s.keywordRecord + 1);
  const recordPlace* row = statementRecord(w, s, s.keywordRecord + 3);
  if (s.x() >= screenRules::columns && column != nullptr && column->type == integerToken)
    return column;
  if (s.x() < screenRules::columns && row != nullptr && row->type == integerToken) return row;
  return statementRecord(w, s, s.keywordRecord);
}

// Made in one piece, into text's room: a program of random coordinates has
// a warning on half of its lines.
void writeOffScreenText(std::string& text, int32_t x, int32_t y) {
  static const char rest[] =
      ") puts the cursor off the 21x8 screen (columns 0 to 20, rows 0 to 7), so the text after "
      "it wraps or scrolls; use a column of at most 20 and a row of at most 7";
  // Room for "gotoxy(", each number's 11 characters at most and the comma.
  char start[32] = "gotoxy(";
  char* end = std::to_chars(start + 7, start + 7 + 11, x).ptr;
  *end++ = ',';
  end = std::to_chars(end, start + sizeof start, y).ptr;
  text.clear();
  text.reserve(static_cast<size_t>(end - start) + sizeof rest - 1);
  text.append(start, end);
  text.append(rest, sizeof rest - 1);
}

void warnCursor(watch& w) {
  textCursor c{0, 0};
  for (const statementPlace& s : w.statements) {
    if (s.type() == gotoxyStatement && isCursorCoordinate(s.x()) && isCursorCoordinate(s.y())) {
      const recordPlace* place = offScreenCoordinate(w, s);
      if ((s.x() >= screenRules::columns || s.y() >= screenRules::rows) && place != nullptr)
        hold(w, heldWarning{lineOf(w, *place), columnOf(w, *place), s.x(), s.y(), place->length,
                            heldForm::offScreen});
      c = textCursor{static_cast<uint8_t>(s.y()), static_cast<uint8_t>(s.x())};
    } else if (s.type() == nputsStatement && s.text() != nullptr) {
      warnScrolling(w, s, c);
    }
  }
}

bool sameWord(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (lowerCase(*a) != lowerCase(*b)) return false;
  return *a == *b;
}

// The inverse flag that settextstyle(W_ON_B) sets stays set when the
// program returns: a warning at the last that no B_ON_W follows.
void warnInverseAtExit(watch& w) {
  const statementPlace* inverse = nullptr;
  for (const statementPlace& s : w.statements) {
    if (s.type() != settextstyleStatement || s.text() == nullptr) continue;
    if (sameWord(s.text(), textStyles[1]))
      inverse = &s;
    else if (sameWord(s.text(), textStyles[0]))
      inverse = nullptr;
  }
  if (inverse != nullptr)
    warnAtStatement(w, inverseKind, *inverse,
                    "the program ends in inverse text: the calculator's inverse flag is still set "
                    "when it returns, so the calculator's own screens may then draw inverse text; "
                    "end the program with settextstyle(B_ON_W)");
}

// A comment line: one warning, naming the statements it runs, instead of
// one for each run of its words.
void warnComments(watch& w) {
  auto s = w.statements.begin();
  auto lineOfStatement = [&w](const statementPlace& p) {
    return lineOf(w, *statementRecord(w, p, p.keywordRecord));
  };
  for (const commentLine& c : w.comments) {
    while (s != w.statements.end() && lineOfStatement(*s) < c.line) ++s;
    std::vector<std::string> names;
    for (; s != w.statements.end() && lineOfStatement(*s) == c.line; ++s) {
      const recordPlace* keyword = statementRecord(w, *s, s->keywordRecord);
      names.push_back(textAt(w, keyword->offset, keyword->length));
    }
    std::string text = "ZorvelLang has no comments: zorvel reads the words of this line as tokens";
    if (names.empty()) {
      text += ", and skips them";
    } else {
      text += ", and compiles its ";
      for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
      text += names.size() == 1 ? " statement" : " statements";
    }
    const recordPlace* first = &c.first;
    warn(w, commentKind, lineOf(w, *first), columnOf(w, *first),
         text + "; remove the line, or keep the note outside the source", 2);
  }
}

void warnProgram(watch& w) {
  if (w.statements.empty()) return;
  // Room for a warning a statement, at once: held warnings that grew by
  // doubling would hold their old and their new room at the peak, and room
  // reserved but never filled costs no memory (more warnings than that grow
  // it as ever).
  w.checked->held.reserve(w.statements.size() + 2);
  warnMains(w);
  warnCursor(w);
  warnInverseAtExit(w);
}

// A file in memory (the token file, a copy of a pipe's source): the stages
// open it by this name.
struct memoryFile {
  int descriptor;
  char name[40];
};

bool openMemoryFile(memoryFile& file, const char* purpose) {
  file.descriptor = memfd_create(purpose, MFD_CLOEXEC);
  if (file.descriptor < 0) return false;
  snprintf(file.name, sizeof file.name, "/proc/self/fd/%d", file.descriptor);
  return true;
}

// Copies what a pipe or a device gives into copy, up to its end or one byte
// past maxSourceBytes, whichever comes first (a device such as /dev/zero has
// no end); false when the copy cannot be written.
bool copyBounded(int from, int copy, size_t& copied) {
  char block[65536];
  copied = 0;
  while (copied <= maxSourceBytes) {
    size_t wanted = std::min(sizeof block, maxSourceBytes + 1 - copied);
    ssize_t got = read(from, block, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (!proc::writeAll(copy, block, static_cast<size_t>(got))) return false;
    copied += static_cast<size_t>(got);
  }
  return true;
}

// Leaves out the warnings that became notes, in one pass over all: a source
// of random bytes has hundreds of thousands of them.
void dropAbsorbed(std::vector<diagnostic>& all, std::vector<size_t>& absorbed) {
  if (absorbed.empty()) return;
  std::sort(absorbed.begin(), absorbed.end());
  auto next = absorbed.begin();
  size_t kept = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    while (next != absorbed.end() && *next < i) ++next;
    if (next != absorbed.end() && *next == i) continue;
    if (kept != i) all[kept] = std::move(all[i]);
    ++kept;
  }
  all.erase(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end());
  absorbed.clear();
}

// The stages in zorvel's order, each starting only when the one before it
// succeeded.
void runStages(watch& w, const char* path, const char* assemblyPath) {
  w.at = stage::lexing;
  if (!LexicalAnalyzer(path)) return;
  if (w.cutPending) finishCut(w, nullptr);
  w.at = stage::parsing;
  programNode* head = ZorvelLangParser(program);
  closeRun(w);
  // The statements' kept records serve from here on.
  w.records = {};
  warnComments(w);
  if (head == nullptr) {
    std::vector<diagnostic>& all = w.report->diagnostics;
    if (!all.empty() && all.back().kind == severity::error && all.back().line == 0)
      all.back().cause = "no statement in the file could be built";
    return;
  }
  // Nothing is absorbed after parsing: the held warnings stand at a place
  // that no longer moves.
  dropAbsorbed(w.report->diagnostics, w.absorbed);
  w.checked->heldAt = w.report->diagnostics.size();
  warnProgram(w);
  w.at = stage::generating;
  w.unplacedFrom = w.report->diagnostics.size();
  CompileZorvelLang(head, assemblyPath);
}

// Runs the stages on the source at path under an observer that fills checked.
// A fatal error of the stages, or memory running out, leaves through an
// exception, the stages as they were when it came.
void observeStages(checkedSource& checked, const char* path, const char* tokenFile,
                   const char* assemblyPath) {
  watch w{};
  w.checked = &checked;
  w.report = &checked.report;
  w.firstPiece = true;
  w.line = 1;
  stageObserver watcher{&w,
                        onLinePiece,
                        onTokenCut,
                        onRecordWritten,
                        onStatementStarted,
                        onStatementBuilt,
                        onRecordSkipped,
                        onStatementFailed,
                        onError};
  observer = &watcher;
  stageFiles = {tokenFile, false};
  w.cutTabWarning = noDiagnostic;
  w.statementError = noDiagnostic;
  w.lineFirstRecord = 1;
  runStages(w, path, assemblyPath);
  observer = nullptr;
  // The records and statements are let go first, and their pages given
  // back, to leave room for these.
  w.records = {};
  w.kept = {};
  w.statements = {};
  malloc_trim(0);
  checked.report.lineStarts.assign(w.lineStarts.begin(), w.lineStarts.end());
  dropAbsorbed(checked.report.diagnostics, w.absorbed);
}

checkedSource fileError(std::string text) {
  checkedSource checked;
  checked.report.diagnostics.push_back(
      diagnostic{severity::error, 0, 0, std::move(text), nullptr, {}});
  return checked;
}

checkedSource tooLarge() {
  return fileError("source larger than zorvel-check's limit of " +
                   std::to_string(maxSourceBytes >> 20) + " MiB (" +
                   std::to_string(maxSourceBytes) + " bytes)");
}

// Checks the source the stages open by path. Only what it found stands in
// the report of a run stopped early: zorvel's fatal error, or its error for
// memory running out; the stages are reset either way.
// size is what the source is known to hold, 0 when unknown: its copy is
// given that room at once, rather than grown by doubling.
checkedSource checkPath(const char* path, const char* assemblyPath, size_t size = 0) {
  memoryFile tokens{};
  if (!openMemoryFile(tokens, "zorvel-check-tokens"))
    return fileError("cannot make the token file in memory");
  checkedSource checked;
  const char* stopped = nullptr;
  const stageFileSettings zorvelFiles = stageFiles;
  resetStages();
  try {
    // A line break may be added at the end, and nothing else.
    if (size != 0) checked.report.source.reserve(size + 1);
    observeStages(checked, path, tokens.name, assemblyPath);
  } catch (const fatalError& stop) {
    stopped = stop.text;
  } catch (const std::bad_alloc&) {
    stopped = outOfMemory;
  }
  observer = nullptr;
  stageFiles = zorvelFiles;
  resetStages();
  close(tokens.descriptor);
  if (stopped != nullptr) {
    // The partial report is let go first, to leave room for this one.
    checked = checkedSource{};
    checked = fileError(stopped);
  }
  return checked;
}

// Checks what a pipe or a device gives (it cannot be read twice, and may
// never end) from a copy in memory, read no further than one byte past the
// limit.
checkedSource checkCopy(int descriptor, const char* assemblyPath) {
  memoryFile copy{};
  size_t copied = 0;
  if (!openMemoryFile(copy, "zorvel-check-source") ||
      !copyBounded(descriptor, copy.descriptor, copied)) {
    if (copy.descriptor >= 0) close(copy.descriptor);
    return checkPath("", assemblyPath);
  }
  checkedSource checked =
      copied > maxSourceBytes ? tooLarge() : checkPath(copy.name, assemblyPath, copied);
  close(copy.descriptor);
  return checked;
}

// A regular file is read by the stages themselves, once its size is known to
// be within the limit; what cannot be found or opened is theirs to report.
// The generator writes its assembly text to assemblyPath.
checkedSource checkSource(const char* path, const char* assemblyPath) {
  struct stat info;
  if (stat(path, &info) != 0 || S_ISDIR(info.st_mode)) return checkPath(path, assemblyPath);
  if (S_ISREG(info.st_mode))
    return static_cast<uintmax_t>(info.st_size) > maxSourceBytes
               ? tooLarge()
               : checkPath(path, assemblyPath, static_cast<size_t>(info.st_size));
  int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return checkPath(path, assemblyPath);
  checkedSource checked = checkCopy(descriptor, assemblyPath);
  close(descriptor);
  return checked;
}

}  // namespace

checkedSource checkHeld(const char* path, bool standardInput) {
  return standardInput ? checkCopy(0, "/dev/null") : checkSource(path, "/dev/null");
}

namespace {

// An off-screen or scroll warning made in made, whose text keeps its room
// from one to the next.
void makeCompact(diagnostic& made, const heldWarning& held) {
  made.kind = severity::warning;
  made.line = held.line;
  made.column = held.column;
  made.length = held.length;
  if (held.form == heldForm::offScreen) {
    writeOffScreenText(made.text, held.value, held.row);
    made.warningKind = offScreenKind;
  } else {
    made.text.assign(scrollText);
    made.warningKind = scrollKind;
  }
}

}  // namespace

diagnostic madeWhole(const checkedSource& checked, const heldWarning& held) {
  if (held.form == heldForm::whole) return checked.whole[static_cast<size_t>(held.value)];
  diagnostic made{};
  makeCompact(made, held);
  return made;
}

fileReport wholeReport(checkedSource&& checked) {
  if (checked.held.empty()) return std::move(checked.report);
  std::vector<diagnostic>& found = checked.report.diagnostics;
  std::vector<diagnostic> all;
  all.reserve(found.size() + checked.held.size());
  auto heldAt = found.begin() + static_cast<std::ptrdiff_t>(checked.heldAt);
  std::move(found.begin(), heldAt, std::back_inserter(all));
  for (const heldWarning& held : checked.held) all.push_back(madeWhole(checked, held));
  std::move(heldAt, found.end(), std::back_inserter(all));
  found = std::vector<diagnostic>{};
  checked.held = std::vector<heldWarning>{};
  fileReport report = std::move(checked.report);
  report.diagnostics = std::move(all);
  return report;
}

fileReport checkFile(const char* path) { return wholeReport(checkHeld(path, false)); }

fileReport compileFile(const char* path, const char* assemblyPath) {
  return wholeReport(checkSource(path, assemblyPath));
}

fileReport checkStandardInput() { return wholeReport(checkHeld("-", true)); }

fileReport checkText(const std::string& source) {
  if (source.size() > maxSourceBytes) return wholeReport(tooLarge());
  memoryFile copy{};
  if (!openMemoryFile(copy, "zorvel-check-source")) return wholeReport(checkPath("", "/dev/null"));
  checkedSource checked = proc::writeAll(copy.descriptor, source.data(), source.size())
                              ? checkPath(copy.name, "/dev/null", source.size())
                              : fileError("cannot hold the source in memory");
  close(copy.descriptor);
  return wholeReport(std::move(checked));
}

bool putCharacter(textCursor& c) { return screenRules::placeCharacter(c).scrolledRows > 0; }

std::string headline(const diagnostic& d) {
  return d.cause.empty() ? d.text : d.text + ": " + d.cause;
}

bool hasErrors(const fileReport& report) {
  for (const diagnostic& d : report.diagnostics)
    if (d.kind == severity::error) return true;
  return false;
}

bool hasWarnings(const fileReport& report) {
  for (const diagnostic& d : report.diagnostics)
    if (d.kind == severity::warning) return true;
  return false;
}

namespace {

bool isSilenced(const char* warningKind, const std::vector<std::string>& kinds) {
  return warningKind != nullptr &&
         std::find(kinds.begin(), kinds.end(), warningKind) != kinds.end();
}

}  // namespace

void silenceWarnings(fileReport& report, const std::vector<std::string>& kinds) {
  std::vector<diagnostic>& all = report.diagnostics;
  all.erase(
      std::remove_if(all.begin(), all.end(),
                     [&kinds](const diagnostic& d) { return isSilenced(d.warningKind, kinds); }),
      all.end());
}

namespace {

// A diagnostic's place as one sortable key: its line and column in 64 bits
// (the whole file's, line 0, after every other), then an error before a
// warning, then the order of the report, which keeps the sort stable.
struct orderKey {
  uint64_t place;
  uint64_t rank;
  bool operator<(const orderKey& other) const {
    return place != other.place ? place < other.place : rank < other.rank;
  }
};

constexpr uint64_t warningRank = uint64_t{1} << 63;

orderKey keyOf(int32_t line, int32_t column, severity kind, size_t index) {
  uint64_t row = line == 0 ? UINT32_MAX : static_cast<uint32_t>(line);
  return orderKey{row << 32 | static_cast<uint32_t>(column),
                  (kind == severity::warning ? warningRank : 0) | index};
}

size_t indexOf(const orderKey& key) { return static_cast<size_t>(key.rank & ~warningRank); }

const char* kindOf(const checkedSource& checked, const heldWarning& held) {
  switch (held.form) {
    case heldForm::offScreen: return offScreenKind;
    case heldForm::scroll: return scrollKind;
    case heldForm::whole: break;
  }
  return checked.whole[static_cast<size_t>(held.value)].warningKind;
}

// The report is made of a few runs already in order (the lexer's, the
// parser's, the program's warnings): the runs are merged a pair at a time,
// so that a report in order costs one pass.
void mergeRuns(std::vector<orderKey>& keys) {
  std::vector<size_t> starts{0};
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i] < keys[i - 1]) starts.push_back(i);
  std::vector<orderKey> merged(keys.size());
  while (starts.size() > 1) {
    std::vector<size_t> next;
    for (size_t r = 0; r < starts.size(); r += 2) {
      size_t begin = starts[r];
      size_t middle = r + 1 < starts.size() ? starts[r + 1] : keys.size();
      size_t end = r + 2 < starts.size() ? starts[r + 2] : keys.size();
      std::merge(keys.begin() + static_cast<std::ptrdiff_t>(begin),
                 keys.begin() + static_cast<std::ptrdiff_t>(middle),
                 keys.begin() + static_cast<std::ptrdiff_t>(middle),
                 keys.begin() + static_cast<std::ptrdiff_t>(end),
                 merged.begin() + static_cast<std::ptrdiff_t>(begin));
      next.push_back(begin);
    }
    keys.swap(merged);
    starts.swap(next);
  }
}

}  // namespace

std::vector<const diagnostic*> sourceOrder(const fileReport& report) {
  std::vector<orderKey> keys;
  keys.reserve(report.diagnostics.size());
  for (size_t i = 0; i < report.diagnostics.size(); ++i) {
    const diagnostic& d = report.diagnostics[i];
    keys.push_back(keyOf(d.line, d.column, d.kind, i));
  }
  mergeRuns(keys);
  std::vector<const diagnostic*> order;
  order.reserve(keys.size());
  for (const orderKey& k : keys) order.push_back(&report.diagnostics[indexOf(k)]);
  return order;
}

// The diagnostics are numbered as in the whole report: those found before
// the held ones, the held ones, then the rest.
void visitInOrder(const checkedSource& checked, const std::vector<std::string>& silenced,
                  const std::function<void(const diagnostic&)>& visit) {
  const std::vector<diagnostic>& found = checked.report.diagnostics;
  const size_t heldCount = checked.held.size();
  std::vector<orderKey> keys;
  keys.reserve(found.size() + heldCount);
  auto keyFound = [&](size_t from, size_t to, size_t shift) {
    for (size_t i = from; i < to; ++i) {
      const diagnostic& d = found[i];
      if (!isSilenced(d.warningKind, silenced))
        keys.push_back(keyOf(d.line, d.column, d.kind, i + shift));
    }
  };
  keyFound(0, checked.heldAt, 0);
  for (size_t i = 0; i < heldCount; ++i) {
    const heldWarning& held = checked.held[i];
    if (!isSilenced(kindOf(checked, held), silenced))
      keys.push_back(keyOf(held.line, held.column, severity::warning, checked.heldAt + i));
  }
  keyFound(checked.heldAt, found.size(), heldCount);
  mergeRuns(keys);
  diagnostic made{};
  for (const orderKey& k : keys) {
    size_t index = indexOf(k);
    if (index < checked.heldAt) {
      visit(found[index]);
    } else if (index >= checked.heldAt + heldCount) {
      visit(found[index - heldCount]);
    } else {
      const heldWarning& held = checked.held[index - checked.heldAt];
      if (held.form == heldForm::whole) {
        visit(checked.whole[static_cast<size_t>(held.value)]);
      } else {
        makeCompact(made, held);
        visit(made);
      }
    }
  }
}

}  // namespace check
